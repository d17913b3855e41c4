// Opening documents and changing their slots.
#include <atomic>

#include "slot_json.h"
#include "vexlo/lottie/document.h"
#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

// Serials start at 1 and differ across all threads; relaxed order is enough because only
// uniqueness matters, not the order of other memory.
std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Call this after every change of an override. The new serial makes render_lottie_frame drop the
// animation it has attached and load one with the new slots; under the old serial the canvas would
// go on drawing the old ones.
void rebuild_slot_json(LottieDocument& document) {
  document.serial = next_serial();
  if (document.text_overrides.empty() && document.colour_overrides.empty()) {
    document.slot_json.reset();
    return;
  }
  // A new string replaces the old one instead of editing it, so a copy of the document that shares
  // the earlier string keeps its own slots.
  document.slot_json = std::make_shared<const std::string>(build_slot_json(document));
}

std::string normalise_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR LF pair becomes a single CR and the LF is skipped, otherwise it would count as a second
    // break: "a\r\nb\nc" becomes "a\rb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else {
      out += text[i] == '\n' ? '\r' : text[i];
    }
  }
  return out;
}

}  // namespace

Result<LottieDocument> open_lottie_document(std::string_view json, const LottieAssetResolver& resolver) {
  return open_lottie_document_with_limits(json, resolver, LottieLimits{});
}

Result<LottieDocument> open_lottie_document_with_limits(std::string_view json,
                                                              const LottieAssetResolver& resolver,
                                                              const LottieLimits& limits) {
  VX_ASSIGN_OR_RETURN(SanitizedLottie sanitized, sanitize_lottie_document(json, resolver, limits));
  for (const std::string& font : sanitized.required_fonts) {
    // Stops at the first unregistered name, before anything is loaded into the engine.
    if (!lottie_font_is_registered(font)) return LottieError::font_not_registered(font);
  }
  LottieDocument document;
  document.serial = next_serial();
  document.json = std::make_shared<const std::string>(std::move(sanitized.json));
  document.text_slots = std::make_shared<const std::vector<LottieTextSlot>>(std::move(sanitized.text_slots));
  document.colour_slots = std::make_shared<const std::vector<LottieColourSlot>>(std::move(sanitized.colour_slots));
  document.required_fonts = std::make_shared<const std::vector<std::string>>(std::move(sanitized.required_fonts));
  // Kept with the document so that set_lottie_text applies the limit it was opened with, not the
  // default.
  document.max_text_slot_bytes = limits.max_text_slot_bytes;
  document.width = sanitized.width;
  document.height = sanitized.height;
  document.frame_rate = sanitized.frame_rate;
  // The engine counts one frame short of the out point; the timeline is
  // taken from the document itself.
  const double count = sanitized.out_point - sanitized.in_point;
  // Written as a negation so that a NaN count is refused too. In point 10 and out point 70 give 60
  // frames, which last 2 seconds at 30 frames per second.
  if (!(count >= 1)) return LottieError::invalid_document("composition has no frames");
  document.frame_count = static_cast<float>(count);
  document.duration = static_cast<float>(count / sanitized.frame_rate);
  // The probe: a document the engine cannot load fails here, not at the
  // first frame.
  VX_TRY(instantiate_lottie_animation(document));
  // The probe's animation is already gone; render_lottie_frame makes its own for each canvas.
  return document;
}

// All checks come before the first change, so a refused text leaves the overrides, the slot JSON
// and the serial as they were.
Status set_lottie_text(LottieDocument& document, std::string_view slot_id, std::string_view text) {
  bool found = false;
  for (const LottieTextSlot& slot : *document.text_slots) found = found || slot.sid == slot_id;
  if (!found) return LottieError::no_text_slot(std::string(slot_id));
  // Counts the bytes as given, before line breaks are joined, so a CR LF pair counts as two.
  if (text.size() > document.max_text_slot_bytes) {
    return LottieError::limit_exceeded("text slot bytes", document.max_text_slot_bytes, text.size());
  }
  if (text.find('\0') != std::string_view::npos) return LottieError::invalid_text("text must not contain NUL");
  // A later text for the same slot replaces the earlier one.
  document.text_overrides[std::string(slot_id)] = normalise_line_breaks(text);
  rebuild_slot_json(document);
  return {};
}

// Follows the same order as set_lottie_text: an unknown slot changes nothing, and a known one gets
// a new serial even if the colour is the same as before, which costs a reload at the next render.
Status set_lottie_colour(LottieDocument& document, std::string_view slot_id, std::uint8_t red,
                               std::uint8_t green, std::uint8_t blue) {
  bool found = false;
  for (const LottieColourSlot& slot : *document.colour_slots) found = found || slot.sid == slot_id;
  if (!found) return LottieError::no_colour_slot(std::string(slot_id));
  document.colour_overrides[std::string(slot_id)] = Rgb8{red, green, blue};
  rebuild_slot_json(document);
  return {};
}

}  // namespace vexlo::lottie
