// A capture start: the windows hidden, every monitor frozen into a frame,
// the smart targets and the admission, one overlay window per monitor.
#include <unistd.h>

#include <chrono>
#include <limits>

#include "capture_session_internal.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/core/error_text.h"
#include "vexlo/capture/capture_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::capture {
namespace {

constexpr LocalizedText kNoDisplayList{"Не удалось получить список экранов", "Не вдалося отримати список екранів",
                                       "Could not get the display list"};
constexpr LocalizedText kCannotCaptureDisplay{"Не удалось захватить экран", "Не вдалося захопити екран",
                                              "Could not capture the display"};
constexpr LocalizedText kInvalidCaptureFormat{"Некорректный формат снимка экрана", "Некоректний формат знімка екрана",
                                              "Invalid screen-capture format"};

// Failures are dropped, except the main loop's: it did not answer, so the
// capture start ends rather than wait for it again.
Status hide_main_window_for_capture(CaptureState& state, const settings::Settings& settings, CaptureDesktop& desktop) {
  state.set_main_window_hidden(false);
  if (!settings.hideAppDuringCapture) return {};
  VX_ASSIGN_OR_RETURN(const bool exists, desktop.window_exists("main"));
  if (!exists) return {};
  VX_ASSIGN_OR_RETURN(const bool visible, desktop.window_visible("main"));
  if (!visible) return {};
  // A minimised window is off the screen already; hiding it would bring it
  // back restored and raised once the capture or recording ends.
  VX_ASSIGN_OR_RETURN(const bool minimised, desktop.window_minimized("main"));
  if (minimised) return {};
  state.set_main_window_hidden(true);
  (void)desktop.prepare_native_window("main");
  return main_loop_failure(desktop.hide_window("main"));
}

// What the capture is for; a recognition without its models ends here.
Status set_capture_modes(commands::App& app, CaptureMode mode, bool flag, CaptureState& state,
                         CaptureDesktop& desktop, CaptureServices& services, Language language) {
  switch (mode) {
    case CaptureMode::Screenshot:
      state.set_screenshot_modes(true, flag);
      break;
    case CaptureMode::Recognize: {
      if (!services.ocr_models_present(app)) {
        desktop.show_main_window(std::nullopt);
        return message_error(std::string(kOcrModelsMissing.in(language)));
      }
      state.set_screenshot_modes(false, false);
      state.set_ocr_binding(services.bind_ocr_capture_group(app, flag));
      break;
    }
    case CaptureMode::VideoSelection:
      state.set_screenshot_modes(false, false);
      break;
  }
  return {};
}

struct GrabbedScreens {
  std::vector<CapturedFrame> frames;
  std::vector<MonitorGeometry> geometry;
  std::vector<platform::DesktopWindow> windows;
};

// The grab runs under the screen lock: the display connection serves one
// caller at a time. `windows_hidden`: a window of ours left the screen just
// now, so what it covered may not have been repainted yet.
Status grab_screens(CaptureState& state, Language language, bool windows_hidden, GrabbedScreens& out) {
  return state.with_screen([&](std::unique_ptr<platform::ScreenCapture>& slot) -> Status {
    auto screen = open_screen(slot);
    if (!screen) return message_error(prefixed(kNoDisplayList, language, screen.error().message));
    if (Status flushed = (*screen)->flush(windows_hidden); !flushed.ok())
      return message_error(prefixed(kNoDisplayList, language, flushed.error().message));
    auto monitors = (*screen)->monitors();
    if (!monitors) return message_error(prefixed(kNoDisplayList, language, monitors.error().message));
    for (const platform::CaptureMonitor& m : *monitors) {
      auto grabbed = (*screen)->grab(m);
      if (!grabbed) return message_error(prefixed(kCannotCaptureDisplay, language, grabbed.error().message));
      const std::uint64_t w = grabbed->width, h = grabbed->height;
      if (w == 0 || h == 0 || w > std::numeric_limits<std::uint64_t>::max() / 4 / h || !grabbed->data)
        return message_error(std::string(kInvalidCaptureFormat.in(language)));
      auto image = std::make_shared<SharedRgba>();
      image->width = grabbed->width;
      image->height = grabbed->height;
      image->data = std::move(grabbed->data);
      out.frames.push_back(CapturedFrame{image, m.x, m.y, static_cast<float>(m.scale)});
      out.geometry.push_back(MonitorGeometry{m.x, m.y, image->width, image->height, static_cast<float>(m.scale)});
    }
    // A window list that cannot be read only costs the smart targets.
    if (auto listed = (*screen)->windows()) out.windows = std::move(listed).value();
    return {};
  });
}

// The admission that lets one of the `count` overlays finish the capture.
Status admit_capture(commands::App& app, CaptureMode mode, bool flag, CaptureState& state, CaptureServices& services,
                     std::uint64_t count) {
  if (mode == CaptureMode::Recognize) {
    auto nonce = new_guid();
    if (!nonce) return code_error(kOcrNonceUnavailable);
    const OcrCaptureBinding binding = state.ocr_binding();
    auto held = state.lock_capture();
    VX_TRY(issue_ocr_admission(held.ocr_admission(), count, std::move(nonce).value(), binding));
  } else if (mode == CaptureMode::Screenshot) {
    // The group's generation comes from its own service, outside every lock.
    ScreenshotAdmissionMode admitted;
    if (flag) {
      VX_ASSIGN_OR_RETURN(admitted.generation, services.begin_screenshot_group_mutation(app));
      admitted.kind = ScreenshotAdmissionMode::Kind::Group;
    }
    VX_TRY(state.with_screenshot_admission([&](std::optional<ScreenshotAdmission>& admission) -> Status {
      if (count == 0 || admission) return code_error(kCaptureAdmissionInvalid);
      admission = ScreenshotAdmission{count, admitted};
      return {};
    }));
  }
  return {};
}

Status begin_capture_overlays_once(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states, CaptureMode mode, bool flag) {
  VX_ASSIGN_OR_RETURN(OverlayAdmission admission, reserve_overlay_window(app, capture_states));
  auto state = capture_states.capture;
  auto desktop = capture_states.capture_desktop;
  if (!state || !desktop) return code_error("CAPTURE_NOT_CONFIGURED");
  auto services = capture_services(app, capture_states);
  const settings::Settings settings = settings_snapshot(app, settings_states);
  const Language language = resolve_interface_language(settings.interfaceLanguage);

  if (!state->begin_capture()) return {};
  SessionGuard guard(app, capture_states, mode);

  // The capture's lease first; a video selection is then refused while a
  // recording worker is active, before the recording state moves.
  VX_TRY(reserve_capture_work(app, safety_states, *state));
  VX_TRY(set_capture_modes(app, mode, flag, *state, *desktop, *services, language));
  if (mode == CaptureMode::VideoSelection) VX_TRY(services->begin_video_selection(app, flag));

  bool quick_overlay_hid = false;
  VX_TRY(unanswered(hide_quick_overlay_for_capture(app, capture_states, &quick_overlay_hid), language));
  VX_TRY(unanswered(hide_main_window_for_capture(*state, settings, *desktop), language));
  VX_TRY(unanswered(main_loop_failure(desktop->flush_windows()), language));

  GrabbedScreens grabbed;
  VX_TRY(grab_screens(*state, language, quick_overlay_hid || state->main_window_hidden(), grabbed));
  {
    auto candidates = smart_target_walk(grabbed.windows, static_cast<std::uint32_t>(::getpid()), language);
    state->set_smart_targets(collect_smart_capture_targets(candidates, grabbed.geometry, language));
  }
  const std::uint64_t count = grabbed.frames.size();
  state->set_frames(std::move(grabbed.frames));
  VX_TRY(admit_capture(app, mode, flag, *state, *services, count));

  const std::vector<MonitorGeometry>& geometry = grabbed.geometry;
  for (std::size_t n = 0; n < geometry.size(); ++n) VX_TRY(prepare_overlay_window(*desktop, n, geometry[n], language, app, capture_states));

  guard.disarm();
  return {};
}

}  // namespace

Status begin_capture_overlays(commands::App& app, settings::SettingsStates& settings_states, update_safety::UpdateSafetyStates& safety_states, CaptureStates& capture_states, CaptureMode mode, bool flag) {
  const auto started = std::chrono::steady_clock::now();
  Status s = begin_capture_overlays_once(app, settings_states, safety_states, capture_states, mode, flag);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // The time to a frozen screen behind placed overlays is what the user
  // feels first; a refusal is recorded with its text.
  nlohmann::json data = {{"mode", static_cast<int>(mode)}, {"flag", flag}, {"elapsedMs", ms}};
  if (!s.ok()) data["error"] = text_of_error(s.error());
  runtime::record_diagnostic_event("capture", s.ok() ? "capture-start" : "capture-start-refused", std::move(data));
  return s;
}

}  // namespace vexlo::capture
