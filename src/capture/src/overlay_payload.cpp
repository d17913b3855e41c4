// The overlay page's payload (its settings, admission nonce, smart targets
// and the user's own assets) and its frozen frame.
#include "capture_internal.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/core/text.h"
#include "vexlo/image_editor/editor_assets.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::capture {
namespace {

constexpr LocalizedText kInvalidSelectionWindow{"Некорректное окно выделения", "Некоректне вікно виділення",
                                                "Invalid selection window"};
constexpr LocalizedText kReimportAssets{"Загрузите пользовательский шрифт или элемент заново в настройках редактора",
                                        "Завантажте власний шрифт або елемент знову в налаштуваннях редактора",
                                        "Import your custom font or element again in Editor settings"};

}  // namespace

// The window's label decides everything specific to one overlay: its number selects the frame, the
// smart targets and the nonce, and is passed on when the asset copies are read.
Result<std::string> get_overlay_payload(commands::App& app, settings::SettingsStates& settings_states, CaptureStates& capture_states, const commands::Window& window) {
  auto state = capture_states.capture;
  if (!state) return code_error("CAPTURE_NOT_CONFIGURED");
  auto services = capture_services(app, capture_states);
  const settings::Settings settings = settings_snapshot(app, settings_states);
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  // The number is zero-based and indexes the frame list directly. A label that yields none is
  // refused before any capture record is read.
  const auto n = overlay_monitor_number(window.label);
  if (!n) return message_error(std::string(kInvalidSelectionWindow.in(language)));

  // Everything the payload needs is read first, each record under its own
  // lock; the reply is written with no lock held.
  std::optional<std::string> nonce;
  CapturedFrame frame;
  {
    // Frame and nonce are read under one capture lock. end_capture takes the same lock before it
    // drops them, so the pair cannot be split by a capture ending in between.
    auto held = state->lock_capture();
    const bool present = state->with_frames([&](const std::optional<std::vector<CapturedFrame>>& frames) {
      if (!frames || *n >= frames->size()) return false;
      // Copies the frame record, not the pixels: the image is a shared pointer, which also keeps
      // it alive if the capture ends while the reply is being written.
      frame = (*frames)[*n];
      return true;
    });
    if (!present) return message_error(std::string(kCaptureNoLongerAvailable.in(language)));
    // With an overlay_count of 2, windows 0 and 1 can receive the nonce and window 2 gets null. A
    // label that is not the canonical one for its number gets null as well, but still receives the
    // rest of the payload.
    const auto& admission = held.ocr_admission();
    if (admission && *n < admission->overlay_count && is_canonical_overlay_label(window.label, *n))
      nonce = admission->nonce;
  }
  const bool screenshot = state->screenshot_mode();
  const bool group = state->screenshot_group_mode();
  const OcrCaptureBinding binding = state->ocr_binding();
  const std::optional<std::string> video_mode = services->video_selection_mode(app);
  std::vector<SmartTarget> targets;
  // A video selection gets targets whatever the setting says; a screenshot gets them only with
  // smart selection on. Otherwise the page receives an empty array, as it does when the screen has
  // no target list.
  if (video_mode || (screenshot && settings.screenshotSmartSelection)) targets = state->smart_targets(*n);

  // The user's own font and arrow reach the overlay as data URLs read from
  // their granted copies; a configured asset that cannot be read is left
  // out, and the main window is asked once to have it imported again.
  const std::optional<std::string> font_url = image_editor::read_editor_asset_data_url(
      window.label, *n, settings.editor.customFontPath, media::MediaKind::Font, image_editor::kCustomFontLimit);
  const std::optional<std::string> arrow_url = image_editor::read_editor_asset_data_url(
      window.label, *n, settings.editor.customArrowPath, media::MediaKind::Image, image_editor::kCustomArrowLimit);
  // A blank path means that nothing was configured, so the absent URL is not a fault. Only a path
  // that is set and yields no URL counts as missing.
  const bool missing_asset = (!font_url && !is_blank(settings.editor.customFontPath)) ||
                             (!arrow_url && !is_blank(settings.editor.customArrowPath));
  // The notice is asked for only when an asset is missing; calling it first would use it up on a
  // payload that has nothing to report.
  if (missing_asset && state->first_asset_reimport_notice())
    app.emit_to("main", "editor-asset-reimport-required", json::Value(std::string(kReimportAssets.in(language))));

  json::Writer w;
  // The pixel sizes are those of the captured image, not of the window. They differ for a group
  // item, whose window is fitted to the monitor while its picture keeps its own size.
  w.begin_object()
      .member("interfaceLanguage", std::string(language_code(language)))
      .member("interfaceTheme", settings.interfaceTheme)
      .member("pixelWidth", frame.image->width)
      .member("pixelHeight", frame.image->height)
      .member("screenNumber", *n)
      .key("ocrAdmissionNonce");
  // Optional values are written as null rather than left out, so the object has the same keys in
  // every reply.
  if (nonce) w.string(*nonce);
  else w.null();
  // Two separate group flags: groupMode comes from the OCR binding, screenshotGroupMode from the
  // screenshot state.
  w.member("groupMode", binding.append)
      .member("screenshotMode", screenshot)
      .member("screenshotGroupMode", group)
      .key("videoMode");
  if (video_mode) w.string(*video_mode);
  else w.null();
  w.key("smartTargets").begin_array();
  for (const SmartTarget& t : targets) write_smart_target_json(t, w);
  w.end_array()
      .member("screenshotFormat", settings.screenshotFormat)
      .member("screenshotQuality", settings.screenshotQuality)
      .member("screenshotMagnifier", settings.screenshotMagnifier)
      .member("screenshotCrosshair", settings.screenshotCrosshair)
      .key("editor");
  // Writes the editor settings as the value of the key just opened, so nothing may be written
  // between the two.
  settings::write_json(settings.editor, w);
  w.key("customFontDataUrl");
  if (font_url) w.string(*font_url);
  else w.null();
  w.key("customArrowDataUrl");
  if (arrow_url) w.string(*arrow_url);
  else w.null();
  w.end_object();
  return w.take();
}

// Replies with the bare image bytes and no header; the dimensions needed to read them travel in
// the payload as pixelWidth and pixelHeight.
Result<std::string> get_overlay_frame(commands::App&, CaptureStates& capture_states, const commands::Window& window) {
  auto state = capture_states.capture;
  if (!state) return code_error("CAPTURE_NOT_CONFIGURED");
  const auto n = overlay_monitor_number(window.label);
  if (!n) return message_error("Invalid selection window");
  // Only the shared pointer is taken under the frames lock. It keeps the pixels alive for the copy
  // below even if end_capture drops the frame list meanwhile. No frames and a number past their
  // end both come back as null.
  std::shared_ptr<const SharedRgba> image = state->with_frames(
      [&](const std::optional<std::vector<CapturedFrame>>& frames) -> std::shared_ptr<const SharedRgba> {
        if (!frames || *n >= frames->size()) return nullptr;
        return (*frames)[*n].image;
      });
  if (!image) return message_error("The screen capture is no longer available");
  // The one copy the reply needs, made outside every lock.
  return std::string(reinterpret_cast<const char*>(image->data.get()), image->size());
}

}  // namespace vexlo::capture
