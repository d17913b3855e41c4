// The neighbours the capture asks while they are not part of the program,
// the overlay labels and the admissions that decide which window may finish.
#include <charconv>
#include <cstring>
#include <filesystem>
#include <random>

#include "capture_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/capture_states.h"

namespace vexlo::capture {
namespace {

// Answers for capture services when none are registered, and decides which window may finish a
// capture. capture_services hands out the registered implementation or a default one that refuses
// group changes and video selection but still looks for the recognition models on disk. An
// admission is a one-time permit that carries the number of overlays. The check functions compare
// the calling window's label with it and clear it on success, so a second completion is refused. A
// refusal leaves the admission in place, and the right window can still finish.
bool default_ocr_models_present() {
  auto dir = resource_dir();
  if (!dir) return false;
  for (const char* name : {"det.onnx", "eslav-rec.onnx", "eslav-dict.txt"}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*dir / "models" / name, ec)) return false;
  }
  return true;
}

}  // namespace

// ---- the neighbours while they are not part of the program -----------------

std::shared_ptr<CaptureServices> capture_services(commands::App&, CaptureStates& capture_states) {
  if (auto services = capture_states.capture_services) return services;
  // The fallback is built anew on each call, so it must not be given state that has to last
  // between calls.
  return std::make_shared<UnbuiltCaptureServices>();
}

Result<std::uint64_t> UnbuiltCaptureServices::begin_screenshot_group_mutation(commands::App&) {
  return code_error(kCollageAdmissionRequired);
}

bool UnbuiltCaptureServices::ocr_models_present(commands::App&) { return default_ocr_models_present(); }

OcrCaptureBinding UnbuiltCaptureServices::bind_ocr_capture_group(commands::App&, bool into_group) {
  OcrCaptureBinding binding;
  binding.append = into_group;
  return binding;
}

Status UnbuiltCaptureServices::begin_video_selection(commands::App&, bool) {
  return message_error("a video recording worker is already active");
}

void UnbuiltCaptureServices::cancel_video_selection(commands::App&) {}

std::optional<std::string> UnbuiltCaptureServices::video_selection_mode(commands::App&) { return std::nullopt; }

// ---- labels and admissions -------------------------------------------------

std::optional<std::uint64_t> overlay_monitor_number(std::string_view label) {
  constexpr std::string_view kPrefix = "overlay-";
  // Nine characters are the prefix plus at least one more, which makes the front() below valid.
  if (label.size() < 9 || label.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = label.substr(kPrefix.size());
  if (rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t n = 0;
  // Parsing must reach the end of the label, so "overlay-3x" gives none, as does a number too
  // large for 64 bits.
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

bool is_canonical_overlay_label(std::string_view label, std::uint64_t n) {
  // Rebuilding the label rejects other spellings of the same number: "overlay-+3" and "overlay-03"
  // both parse as 3 but differ from "overlay-3".
  return label == "overlay-" + std::to_string(n);
}

Result<ScreenshotAdmissionMode> check_capture_caller(std::optional<ScreenshotAdmission>& admission,
                                                     std::string_view label) {
  if (!admission) return code_error(kCaptureAdmissionRequired);
  const auto n = overlay_monitor_number(label);
  // Monitor numbers start at 0, so with two overlays only "overlay-0" and "overlay-1" pass.
  if (!n || *n >= admission->overlay_count || !is_canonical_overlay_label(label, *n))
    return code_error(kCaptureCallerRejected);
  ScreenshotAdmissionMode mode = admission->mode;
  admission.reset();
  return mode;
}

Result<OcrCaptureBinding> check_ocr_caller(std::optional<OcrAdmission>& admission, std::string_view label,
                                           std::uint64_t screen, std::string_view nonce) {
  if (!admission) return code_error(kOcrAdmissionRequired);
  if (nonce != admission->nonce || screen >= admission->overlay_count || !is_canonical_overlay_label(label, screen))
    return code_error(kOcrCallerRejected);
  OcrCaptureBinding binding = admission->binding;
  admission.reset();
  return binding;
}

Status issue_ocr_admission(std::optional<OcrAdmission>& admission, std::uint64_t count, std::string nonce,
                           const OcrCaptureBinding& binding) {
  // An empty nonce is refused because a selection sent without one is compared as "" and would
  // match it. An admission still open is never overwritten.
  if (count == 0 || nonce.empty() || admission) return code_error(kOcrAdmissionInvalid);
  admission = OcrAdmission{std::move(nonce), count, binding};
  return {};
}

Result<std::string> new_guid() {
  std::random_device device;
  std::uint8_t b[16];
  try {
    for (int i = 0; i < 16; i += 4) {
      const std::uint32_t v = device();
      std::memcpy(b + i, &v, 4);
    }
  } catch (const std::exception& e) {
    return code_error(std::string("GUID: ") + e.what());
  }
  // The high four bits become 4 (version 4) and the top two bits of b[8] become 10 (the RFC
  // variant): 0xAB turns into 0x4B, and 0xFF into 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string(text, 36);
}

}  // namespace vexlo::capture
