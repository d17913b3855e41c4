// The ends of a capture that produce something: a screenshot (saved,
// copied or added to the screenshot group) and a selection for text
// recognition; and the last recognised text.
#include <cmath>

#include "capture_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/platform/clipboard.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"
#include "vexlo/update_safety/capture_admission.h"
#include "vexlo/core/error_text.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::capture {
namespace {

// Finishes a capture in two phases. Under the capture lock, the caller's admission is checked and
// used up, the work lease is taken and the session is ended. With the lock released, the overlays
// are hidden, the other windows are restored, and only then does the slow work run: saving,
// copying or recognising. The lease is given back after that work, whether or not it succeeded,
// and a failure to release it becomes the answer. The user is told the outcome through the desktop
// object, while the calling page gets JSON or an error.
constexpr LocalizedText kGroupNotice{"Группа снимков: {} фрагм. · {}×{} · скопировано",
                                     "Група знімків: {} фрагм. · {}×{} · скопійовано",
                                     "Capture group: {} items · {}×{} · copied"};
constexpr LocalizedText kCaptureWord{"Снимок", "Знімок", "Capture"};
constexpr LocalizedText kCopiedNotice{"Скопировано: {} символов", "Скопійовано: {} символів", "Copied: {} characters"};
constexpr LocalizedText kGroupCopiedNotice{"Группа: {} фрагм., {} символов", "Група: {} фрагм., {} символів",
                                           "Group: {} items, {} characters"};
constexpr LocalizedText kCopiedAgain{"Снова скопировано: {} символов", "Знову скопійовано: {} символів",
                                     "Copied again: {} characters"};
constexpr LocalizedText kNoResults{"Результатов пока нет", "Результатів поки немає", "There are no results yet"};

// "{}" placeholders filled in order.
std::string fill(std::string_view format, std::initializer_list<std::string> values) {
  std::string out;
  auto it = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Inserted values are not scanned again, so braces inside them are harmless. With too few
    // values the remaining "{}" stay as text, and surplus values are ignored. Filling "Group: {}
    // items, {} characters" with 2 and 57 gives "Group: 2 items, 57 characters".
    if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::uint64_t count_characters(std::string_view utf8) {
  std::uint64_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void notify(commands::App&, CaptureStates& capture_states, const std::string& text, bool group) {
  auto desktop = capture_states.capture_desktop;
  // Without a desktop object the message is dropped silently, so callers must still return their
  // result or error.
  if (desktop) desktop->show_notification(text, group);
}

void notify_failure(commands::App&, CaptureStates& capture_states, const std::string& text, bool group) {
  auto desktop = capture_states.capture_desktop;
  if (desktop) desktop->show_failure(text, group);
}

Status image_to_clipboard(const RgbaImage& image) {
  return platform::set_clipboard_image(image.pixels.data(), image.width, image.height);
}

// The blocking step of a screenshot completion; the lease is released on
// every path and its failure replaces the result.
Result<ScreenshotResult> run_screenshot_completion(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const ScreenshotSubmission& submission,
                                                   update_safety::UpdateLease work, const ScreenshotAdmissionMode& mode) {
  // The work runs in a lambda called on the spot, so that its early returns and caught exceptions
  // all arrive here as a value and the lease release further down is still reached. A return
  // placed outside the lambda would skip it.
  Result<ScreenshotResult> result = [&]() -> Result<ScreenshotResult> {
    try {
      auto services = capture_services(app, capture_states);
      switch (mode.kind) {
        case ScreenshotAdmissionMode::Kind::ReplaceItem:
          return services->replace_screenshot_group_item_from_capture(app, mode.item_id, mode.generation, submission);
        case ScreenshotAdmissionMode::Kind::Group:
          return services->add_capture_to_screenshot_group(app, mode.generation, submission);
        case ScreenshotAdmissionMode::Kind::Plain:
          break;
      }
      // Settings are read now, not when the capture began, so a folder or format changed in
      // between already applies.
      return save_or_copy_screenshot(settings_snapshot(app, settings_states), submission, image_to_clipboard,
                                     std::chrono::system_clock::now());
    } catch (const std::exception& e) {
      return message_error(std::string("The capture could not be completed: ") + e.what());
    }
  }();
  // Usage is counted before the lease is released, so a capture that was made still counts if the
  // release then fails. A saved file whose clipboard copy failed also counts, since that result is
  // ok.
  if (result.ok()) {
    if (auto settings_state = settings_states.settings)
      settings::record_usage(*settings_state, settings::UsageCount::Capture);
  }
  if (auto released = update_safety::release_capture_cleanup_lease(std::move(work)); !released)
    return message_error(text_of_error(released.error()));
  return result;
}

}  // namespace

std::string write_selection_result_json(const SelectionResult& r) {
  json::Writer w;
  w.begin_object()
      .member("text", r.text)
      .member("characters", r.characters)
      .member("averageConfidence", r.averageConfidence)
      .member("groupItems", r.groupItems)
      .end_object();
  return w.take();
}

// The admission is used up before any saving starts, so a failed save cannot be retried by the
// same overlay; a new capture is needed.
Result<std::string> complete_screenshot(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const commands::Window& window,
                                        const ScreenshotSubmission& submission) {
  auto state = capture_states.capture;
  if (!state) return code_error("CAPTURE_NOT_CONFIGURED");
  ScreenshotAdmissionMode mode;
  std::optional<update_safety::UpdateLease> work;
  std::optional<update_safety::UpdateLease> left;
  {
    // One lock covers the check, the taking of the lease and the end of the session, so two
    // overlays finishing together cannot both pass. A refused caller returns from inside this
    // block, before anything is taken or hidden, and the capture stays open for the right window.
    auto held = state->lock_capture();
    VX_ASSIGN_OR_RETURN(mode, state->with_screenshot_admission([&](std::optional<ScreenshotAdmission>& admission) {
      return check_capture_caller(admission, window.label);
    }));
    // The lease must be taken before end_capture, because it has to outlive the session and cover
    // the saving below.
    work = state->take_work();
    state->set_group_item_marker(std::nullopt);
    // With no capture work the capture cannot be completed, but it must not
    // stay open either: it ends here like any other.
    left = state->end_capture(held);
  }
  // The lock is already released here, so hiding and restoring windows does not run under it.
  hide_capture_overlays(app, capture_states);
  restore_windows(app, capture_states, *state, std::move(left));
  // Checked only after the windows are back, so that this error does not leave the user behind the
  // overlays.
  if (!work) return code_error(kCaptureWorkRequired);

  // Replacing an item and adding one both count as group work, which selects the notice text and
  // the event sent below.
  const bool group = mode.kind != ScreenshotAdmissionMode::Kind::Plain;
  auto result = run_screenshot_completion(app, settings_states, capture_states, submission, std::move(*work), mode);
  if (!result) {
    const std::string text = text_of_error(result.error());
    // A lost save must be findable after the notification is gone.
    runtime::record_diagnostic_event("capture", "screenshot-failed", {{"code", result.error().code}, {"error", text}});
    runtime::record_native_stderr_line(text);
    runtime::write_stderr_line(text);
    notify_failure(app, capture_states, text, group);
    return result.error();
  }
  const Language language = resolve_interface_language(settings_snapshot(app, settings_states).interfaceLanguage);
  std::string notice;
  if (group) {
    // Three items of 800×600 give "Capture group: 3 items · 800×600 · copied" in English.
    notice = fill(kGroupNotice.in(language), {std::to_string(result->groupItems), std::to_string(result->width),
                                               std::to_string(result->height)});
  } else {
    notice = std::string(kCaptureWord.in(language)) + " " + std::to_string(result->width) + "×" +
             std::to_string(result->height);
    if (result->savedPath) notice += " · " + *result->savedPath;
  }
  if (result->copyFailure) notice = *result->copyFailure + " · " + result->savedPath.value_or("");
  notify(app, capture_states, notice, group);
  // Both events go out before the copy failure is returned, because the file or group item exists
  // by then. Returning first would leave open lists without it.
  if (result->savedPath) app.emit("recent-screenshots-changed", nullptr);
  if (group) app.emit("screenshot-group-changed", nullptr);
  // The file is saved, but the copy the user asked for is not on the
  // clipboard: that is the answer, with the file named in the notice.
  if (result->copyFailure) return message_error(*result->copyFailure);
  return write_screenshot_result_json(*result);
}

// Once the caller is accepted, the capture ends whatever becomes of the selection: an area that is
// too small closes the overlays too and does not offer another try.
Result<std::string> complete_selection(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const commands::Window& window, const Selection& selection) {
  auto state = capture_states.capture;
  if (!state) return code_error("CAPTURE_NOT_CONFIGURED");
  const Language language = resolve_interface_language(settings_snapshot(app, settings_states).interfaceLanguage);
  OcrCaptureBinding binding;
  // The empty image is only a starting value, and both branches below replace it. Errors are kept
  // in this variable instead of being returned at once, so that the session is still ended and the
  // windows restored.
  Result<RgbaImage> crop = RgbaImage{};
  std::optional<update_safety::UpdateLease> work;
  std::optional<update_safety::UpdateLease> left;
  {
    auto held = state->lock_capture();
    // A missing nonce is compared as "", which no issued admission carries, so it is refused.
    VX_ASSIGN_OR_RETURN(binding, check_ocr_caller(held.ocr_admission(), window.label, selection.screenNumber,
                                                  selection.ocrAdmissionNonce.value_or("")));
    // NaN has to be caught here, because each comparison with it is false and it would slip past
    // the minimum size test.
    const bool finite = std::isfinite(selection.x) && std::isfinite(selection.y) && std::isfinite(selection.width) &&
                        std::isfinite(selection.height);
    // The sizes are fractions of the frame: on a picture 1920 pixels wide, 0.003 is 5.76 pixels,
    // so a width of 5 pixels is refused and one of 6 is accepted.
    if (!finite || selection.width < 0.003 || selection.height < 0.003) {
      crop = message_error(std::string(kSelectionTooSmall.in(language)));
    } else {
      crop = state->with_frames([&](const std::optional<std::vector<CapturedFrame>>& frames) -> Result<RgbaImage> {
        // The admission limits the number to the overlay count, but the frames are a separate list
        // that may be absent, so the index is checked again before use.
        if (!frames || selection.screenNumber >= frames->size())
          return message_error(std::string(kCaptureNoLongerAvailable.in(language)));
        auto cropped = crop_selection(*(*frames)[selection.screenNumber].image, selection);
        // Whatever the reason, a failed crop is reported to the user as an area that is too small.
        if (!cropped) return message_error(std::string(kSelectionTooSmall.in(language)));
        return cropped;
      });
    }
    // The lease is taken only when there is a picture to recognise. Otherwise it stays in the
    // state when end_capture runs.
    if (crop) work = state->take_work();
    left = state->end_capture(held);
  }
  hide_capture_overlays(app, capture_states);
  restore_windows(app, capture_states, *state, std::move(left));
  // A failed crop is returned without a desktop notification; only the calling page learns of it.
  VX_TRY(crop);
  if (!work) return code_error(kCaptureWorkRequired);

  auto services = capture_services(app, capture_states);
  // Exceptions are turned into a result here so that the release below is reached after a failed
  // recognition as well.
  Result<SelectionResult> result = [&]() -> Result<SelectionResult> {
    try {
      return services->run_selection_ocr(app, settings_states, *crop, binding);
    } catch (const std::exception& e) {
      return message_error(std::string("Recognition error: ") + e.what());
    }
  }();
  if (auto released = update_safety::release_capture_cleanup_lease(std::move(*work)); !released)
    result = message_error(text_of_error(released.error()));
  // Sent on failure too, before the error return, so listeners must read the group again and not
  // assume that an item was added.
  services->emit_ocr_group_changed(app);
  if (!result) {
    notify_failure(app, capture_states, text_of_error(result.error()), false);
    return result.error();
  }
  const std::string notice =
      result->groupItems == 0
          ? fill(kCopiedNotice.in(language), {std::to_string(result->characters)})
          : fill(kGroupCopiedNotice.in(language), {std::to_string(result->groupItems), std::to_string(result->characters)});
  notify(app, capture_states, notice, false);
  return write_selection_result_json(*result);
}

// Until the recognition service is part of the program, a selection gets
// the same answer as a capture without models.
Result<SelectionResult> UnbuiltCaptureServices::run_selection_ocr(commands::App& app, settings::SettingsStates& settings_states, const RgbaImage&,
                                                                  const OcrCaptureBinding&) {
  const Language language = resolve_interface_language(settings_snapshot(app, settings_states).interfaceLanguage);
  return message_error(std::string(kOcrModelsMissing.in(language)));
}

Result<ScreenshotResult> UnbuiltCaptureServices::add_capture_to_screenshot_group(commands::App&, std::uint64_t,
                                                                                 const ScreenshotSubmission&) {
  return code_error(kCollageAdmissionRequired);
}

Result<ScreenshotResult> UnbuiltCaptureServices::replace_screenshot_group_item_from_capture(
    commands::App&, std::uint64_t, std::uint64_t, const ScreenshotSubmission&) {
  return code_error(kCollageAdmissionRequired);
}

Result<GroupItemPicture> UnbuiltCaptureServices::take_screenshot_group_item(commands::App&, std::uint64_t) {
  return code_error(kCollageAdmissionRequired);
}

void UnbuiltCaptureServices::emit_ocr_group_changed(commands::App&) {}

std::optional<std::string> get_last_result(commands::App& app, CaptureStates& capture_states) { return capture_services(app, capture_states)->last_result(app); }

std::optional<std::string> UnbuiltCaptureServices::last_result(commands::App&) { return std::nullopt; }

Result<std::uint64_t> copy_last_result(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states) {
  auto state = capture_states.capture;
  if (!state) return code_error("CAPTURE_NOT_CONFIGURED");
  const Language language = resolve_interface_language(settings_snapshot(app, settings_states).interfaceLanguage);
  const std::optional<std::string> last = capture_services(app, capture_states)->last_result(app);
  if (!last) return message_error(std::string(kNoResults.in(language)));
  const std::uint64_t characters = count_characters(*last);
  // Only the message of a clipboard error is passed on, not its code. No notice is shown in that
  // case, since the success notice follows this return.
  if (Status copied = platform::set_clipboard_text(*last); !copied.ok()) return message_error(copied.error().message);
  notify(app, capture_states, fill(kCopiedAgain.in(language), {std::to_string(characters)}), false);
  return characters;
}

Status play_screenshot_feedback_for(commands::App& app, settings::SettingsStates& settings_states) {
  const settings::Settings settings = settings_snapshot(app, settings_states);
  // "none" counts as success without a sound, while a value outside the sound table is an error,
  // so a damaged setting does not look like silence chosen by the user.
  if (settings.screenshotSound == "none") return {};
  if (!screenshot_sound_file_name(settings.screenshotSound)) return message_error("Unknown screenshot sound");
  auto dir = resource_dir();
  if (!dir) return message_error(dir.error().message);
  SoundFolders folders;
  folders.resource_dir = *dir;
#ifdef VEXLO_SOURCE_SOUNDS_DIR
  // The source folder is known only to builds that define this macro. In others the path stays
  // empty, and the resource folder is the only place searched.
  folders.source_dir = VEXLO_SOURCE_SOUNDS_DIR;
#endif
  return play_screenshot_feedback(settings.screenshotSound, settings.screenshotSoundVolume, folders);
}

}  // namespace vexlo::capture
