// Capture start, the overlay pages' payload and frame, and the end of a
// capture (cancel, restore).
#include "vexlo/capture/capture_session.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <limits>
#include <random>

#include "capture_internal.h"
#include "vexlo/capture/editor_monitor.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/core/text.h"
#include "vexlo/image_editor/editor_assets.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"
#include "vexlo/update_safety/capture_admission.h"

namespace vexlo::capture {
namespace {

constexpr LocalizedText kNoDisplayList{"Не удалось получить список экранов", "Не вдалося отримати список екранів",
                                       "Could not get the display list"};
constexpr LocalizedText kCannotCaptureDisplay{"Не удалось захватить экран", "Не вдалося захопити екран",
                                              "Could not capture the display"};
constexpr LocalizedText kInvalidCaptureFormat{"Некорректный формат снимка экрана", "Некоректний формат знімка екрана",
                                              "Invalid screen-capture format"};
constexpr LocalizedText kCannotOpenOverlay{"Не удалось открыть слой выделения", "Не вдалося відкрити шар виділення",
                                           "Could not open the selection overlay"};
constexpr LocalizedText kInvalidSelectionWindow{"Некорректное окно выделения", "Некоректне вікно виділення",
                                                "Invalid selection window"};
constexpr LocalizedText kReimportAssets{"Загрузите пользовательский шрифт или элемент заново в настройках редактора",
                                        "Завантажте власний шрифт або елемент знову в налаштуваннях редактора",
                                        "Import your custom font or element again in Editor settings"};

std::string prefixed(const LocalizedText& prefix, Language language, std::string_view detail) {
  return std::string(prefix.in(language)) + ": " + std::string(detail);
}

// The rollback of a capture start that did not reach its end.
class SessionGuard {
 public:
  SessionGuard(commands::App& app, CaptureMode mode) : app_(app), mode_(mode) {}
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;
  ~SessionGuard() {
    if (!armed_) return;
    hide_capture_overlays(app_);
    if (mode_ == CaptureMode::VideoSelection) capture_services(app_)->cancel_video_selection(app_);
    end_overlay_capture_session(app_);
  }
  void disarm() { armed_ = false; }

 private:
  commands::App& app_;
  CaptureMode mode_;
  bool armed_ = true;
};

Status reserve_capture_work(commands::App& app, CaptureState& state) {
  auto safety = app.states().get<update_safety::UpdateSafety>();
  if (!safety) return code_error("CAPTURE_UPDATE_ADMISSION: update safety is not configured");
  return state.reserve_work(code_error(kCaptureWorkAlreadyActive), [&]() -> Result<update_safety::UpdateLease> {
    auto lease = update_safety::begin_native_capture_lease(*safety);
    if (!lease) return code_error(lease.error());
    return std::move(lease).value();
  });
}

bool default_ocr_models_present() {
  auto dir = resource_dir();
  if (!dir) return false;
  for (const char* name : {"det.onnx", "eslav-rec.onnx", "eslav-dict.txt"}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*dir / "models" / name, ec)) return false;
  }
  return true;
}

// Caller holds the screen lock (the slot is given by `with_screen`).
Result<platform::ScreenCapture*> open_screen(std::unique_ptr<platform::ScreenCapture>& screen) {
  if (!screen) {
    auto opened = platform::open_screen_capture();
    if (!opened) return opened.error();
    screen = std::move(opened).value();
  }
  return screen.get();
}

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

// A capture start whose window calls the main loop did not answer ends with
// the overlay's failure text.
Status unanswered(Status s, Language language) {
  if (s.ok()) return {};
  return message_error(prefixed(kCannotOpenOverlay, language, s.error().message));
}

Status prepare_overlay_window(CaptureDesktop& desktop, std::size_t n, const MonitorGeometry& m, Language language,
                              commands::App& app) {
  const std::string label = "overlay-" + std::to_string(n);
  auto exists = desktop.window_exists(label);
  if (!exists) return unanswered(exists.error(), language);
  if (*exists) {
    VX_TRY(desktop.prepare_native_window(label));
    VX_TRY(desktop.move_resize_window(label, m.x, m.y, static_cast<int>(m.width), static_cast<int>(m.height)));
    VX_TRY(desktop.eval_script(label, "window.__VEXLO_RESET__?.()"));
    return {};
  }
  OverlayWindowSpec spec;
  spec.label = label;
  const double scale = m.scale > 0 ? m.scale : 1.0;
  spec.x = m.x / scale;
  spec.y = m.y / scale;
  spec.width = m.width / scale;
  spec.height = m.height / scale;
  spec.init_script = "window.__VEXLO_OVERLAY__ = " + std::to_string(n) + ";";
  if (Status built = desktop.create_overlay_window(spec); !built.ok()) {
    hide_capture_overlays(app);
    end_overlay_capture_session(app);
    return message_error(prefixed(kCannotOpenOverlay, language, built.error().message));
  }
  (void)desktop.prepare_native_window(label);
  return {};
}

}  // namespace

// ---- the neighbours while they are not part of the program -----------------

std::shared_ptr<CaptureServices> capture_services(commands::App& app) {
  if (auto services = app.states().get<CaptureServices>()) return services;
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
  if (label.size() < 9 || label.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = label.substr(kPrefix.size());
  if (rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

bool is_canonical_overlay_label(std::string_view label, std::uint64_t n) {
  return label == "overlay-" + std::to_string(n);
}

Result<ScreenshotAdmissionMode> check_capture_caller(std::optional<ScreenshotAdmission>& admission,
                                                     std::string_view label) {
  if (!admission) return code_error(kCaptureAdmissionRequired);
  const auto n = overlay_monitor_number(label);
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
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return std::string(text, 36);
}

// ---- the end of a capture ---------------------------------------------------

namespace {

// The quick overlay comes back first, then the main window.
void restore_hidden_windows(commands::App& app, CaptureState& state) {
  auto desktop = app.states().get<CaptureDesktop>();
  state.set_quick_overlay_hidden(false);
  if (desktop) desktop->refresh_quick_overlay();
  if (state.take_main_window_hidden() && desktop && desktop->window_exists("main").value_or(false))
    (void)desktop->show_window("main", true);
}

void release_capture_work(std::optional<update_safety::UpdateLease> work) {
  if (work) {
    auto released = update_safety::release_capture_cleanup_lease(std::move(*work));
    if (!released) {
      runtime::record_native_stderr_line(released.error());
      runtime::write_stderr_line(released.error());
    }
  }
}

}  // namespace

void restore_windows(commands::App& app, CaptureState& state, std::optional<update_safety::UpdateLease> work) {
  restore_hidden_windows(app, state);
  release_capture_work(std::move(work));
}

void end_overlay_capture_session(commands::App& app) {
  auto state = app.states().get<CaptureState>();
  if (!state) return;
  restore_windows(app, *state, state->end_capture());
}

void hand_overlay_capture_to_recording(commands::App& app) {
  auto state = app.states().get<CaptureState>();
  if (!state) return;
  release_capture_work(state->end_capture());
}

void restore_windows_after_recording(commands::App& app) {
  auto state = app.states().get<CaptureState>();
  if (!state) return;
  restore_hidden_windows(app, *state);
}

void hide_capture_overlays(commands::App& app) {
  auto desktop = app.states().get<CaptureDesktop>();
  if (!desktop) return;
  for (const std::string& label : overlay_window_labels(desktop->window_labels())) {
    (void)desktop->hide_window(label);
    // An end the page did not start itself: the page lets go of the capture
    // (its frame, canvases and listeners) all the same.
    (void)desktop->eval_script(label, "window.__VEXLO_END__?.()");
  }
}

namespace {
// Failures are dropped, except the main loop's (see above).
Status hide_quick_overlay_for_capture(commands::App& app) {
  auto state = app.states().get<CaptureState>();
  if (state) state->set_quick_overlay_hidden(true);
  auto desktop = app.states().get<CaptureDesktop>();
  if (!desktop) return {};
  VX_ASSIGN_OR_RETURN(const bool exists, desktop->window_exists("quick-overlay"));
  if (!exists) return {};
  VX_ASSIGN_OR_RETURN(const bool visible, desktop->window_visible("quick-overlay"));
  if (visible) (void)desktop->persist_quick_overlay_position();
  return main_loop_failure(desktop->hide_window("quick-overlay"));
}
}  // namespace

void hide_quick_overlay(commands::App& app) { (void)hide_quick_overlay_for_capture(app); }

void cancel_capture(commands::App& app) {
  hide_capture_overlays(app);
  capture_services(app)->cancel_video_selection(app);
  auto state = app.states().get<CaptureState>();
  if (!state) return;
  state->set_group_item_marker(std::nullopt);
  end_overlay_capture_session(app);
}

// ---- capture start ------------------------------------------------------------

namespace {
Status begin_capture_overlays_once(commands::App& app, CaptureMode mode, bool flag);
}

Status begin_capture_overlays(commands::App& app, CaptureMode mode, bool flag) {
  const auto started = std::chrono::steady_clock::now();
  Status s = begin_capture_overlays_once(app, mode, flag);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // The time to a frozen screen behind placed overlays is what the user
  // feels first; a refusal is recorded with its text.
  nlohmann::json data = {{"mode", static_cast<int>(mode)}, {"flag", flag}, {"elapsedMs", ms}};
  if (!s.ok()) data["error"] = s.error().message.empty() ? s.error().code : s.error().message;
  runtime::record_diagnostic_event("capture", s.ok() ? "capture-start" : "capture-start-refused", std::move(data));
  return s;
}

namespace {
Status begin_capture_overlays_once(commands::App& app, CaptureMode mode, bool flag) {
  VX_ASSIGN_OR_RETURN(OverlayAdmission admission, reserve_overlay_window(app));
  auto state = app.states().get<CaptureState>();
  auto desktop = app.states().get<CaptureDesktop>();
  if (!state || !desktop) return code_error("CAPTURE_NOT_CONFIGURED");
  auto services = capture_services(app);
  const settings::Settings settings = settings_snapshot(app);
  const Language language = resolve_interface_language(settings.interfaceLanguage);

  if (!state->begin_capture()) return {};
  SessionGuard guard(app, mode);

  // A recording is admitted before the capture takes its lease, so a held
  // recording refuses with its own reason rather than the lease's.
  if (mode == CaptureMode::VideoSelection) VX_TRY(services->begin_video_selection(app, flag));
  VX_TRY(reserve_capture_work(app, *state));

  switch (mode) {
    case CaptureMode::Screenshot:
      state->set_screenshot_modes(true, flag);
      break;
    case CaptureMode::Recognize: {
      if (!services->ocr_models_present(app)) {
        desktop->show_main_window(std::nullopt);
        return message_error(std::string(kOcrModelsMissing.in(language)));
      }
      state->set_screenshot_modes(false, false);
      state->set_ocr_binding(services->bind_ocr_capture_group(app, flag));
      break;
    }
    case CaptureMode::VideoSelection:
      state->set_screenshot_modes(false, false);
      break;
  }

  VX_TRY(unanswered(hide_quick_overlay_for_capture(app), language));
  VX_TRY(unanswered(hide_main_window_for_capture(*state, settings, *desktop), language));
  VX_TRY(unanswered(main_loop_failure(desktop->flush_windows()), language));

  std::vector<CapturedFrame> frames;
  std::vector<MonitorGeometry> geometry;
  std::vector<platform::DesktopWindow> windows;
  // The grab runs under the screen lock: the display connection serves one
  // caller at a time.
  Status grabbed_all = state->with_screen([&](std::unique_ptr<platform::ScreenCapture>& slot) -> Status {
    auto screen = open_screen(slot);
    if (!screen) return message_error(prefixed(kNoDisplayList, language, screen.error().message));
    if (Status flushed = (*screen)->flush(); !flushed.ok())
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
      frames.push_back(CapturedFrame{image, m.x, m.y, static_cast<float>(m.scale)});
      geometry.push_back(MonitorGeometry{m.x, m.y, image->width, image->height, static_cast<float>(m.scale)});
    }
    // A window list that cannot be read only costs the smart targets.
    if (auto listed = (*screen)->windows()) windows = std::move(listed).value();
    return {};
  });
  VX_TRY(grabbed_all);
  {
    auto candidates = smart_target_walk(windows, static_cast<std::uint32_t>(::getpid()), language);
    state->set_smart_targets(collect_smart_capture_targets(candidates, geometry, language));
  }
  const std::uint64_t count = frames.size();
  state->set_frames(std::move(frames));

  if (mode == CaptureMode::Recognize) {
    auto nonce = new_guid();
    if (!nonce) return code_error(kOcrNonceUnavailable);
    const OcrCaptureBinding binding = state->ocr_binding();
    auto held = state->lock_capture();
    VX_TRY(issue_ocr_admission(held.ocr_admission(), count, std::move(nonce).value(), binding));
  } else if (mode == CaptureMode::Screenshot) {
    // The group's generation comes from its own service, outside every lock.
    ScreenshotAdmissionMode admitted;
    if (flag) {
      VX_ASSIGN_OR_RETURN(admitted.generation, services->begin_screenshot_group_mutation(app));
      admitted.kind = ScreenshotAdmissionMode::Kind::Group;
    }
    VX_TRY(state->with_screenshot_admission([&](std::optional<ScreenshotAdmission>& admission) -> Status {
      if (count == 0 || admission) return code_error(kCaptureAdmissionInvalid);
      admission = ScreenshotAdmission{count, admitted};
      return {};
    }));
  }

  for (std::size_t n = 0; n < geometry.size(); ++n) VX_TRY(prepare_overlay_window(*desktop, n, geometry[n], language, app));

  guard.disarm();
  return {};
}
}  // namespace

namespace {

constexpr LocalizedText kFinishCaptureFirst{"Сначала завершите текущий захват", "Спочатку завершіть поточне захоплення",
                                            "Finish the current capture first"};
constexpr LocalizedText kFullImage{"Всё изображение", "Усе зображення", "Full image"};

struct FittedWindow {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// The item's picture scaled into 88 % x 84 % of the monitor (never below
// 5 %), at least 40 pixels short of its sides, centred.
FittedWindow fit_item_window(std::uint32_t iw, std::uint32_t ih, const platform::CaptureMonitor& m) {
  const double mw = std::max(m.width, 0), mh = std::max(m.height, 0);
  const double bw = std::round(mw * 0.88), bh = std::round(mh * 0.84);
  double s = std::min(bw / iw, bh / ih);
  if (std::isnan(s)) s = bw / iw;
  s = std::max(s, 0.05);
  const auto side = [](double v, double limit) {
    const double fitted = std::clamp(std::round(v), 1.0, 4294967295.0);
    return static_cast<std::uint32_t>(std::min(fitted, std::max(limit - 40, 0.0)));
  };
  FittedWindow w;
  w.width = side(iw * s, mw);
  w.height = side(ih * s, mh);
  w.x = m.x + static_cast<std::int32_t>(std::max(mw - w.width, 0.0) / 2);
  w.y = m.y + static_cast<std::int32_t>(std::max(mh - w.height, 0.0) / 2);
  return w;
}

Status open_group_item_once(commands::App& app, std::uint64_t item_id, CaptureState& state, CaptureDesktop& desktop) {
  auto services = capture_services(app);
  VX_ASSIGN_OR_RETURN(GroupItemPicture item, services->take_screenshot_group_item(app, item_id));
  VX_ASSIGN_OR_RETURN(OverlayAdmission admission, reserve_overlay_window(app));
  const settings::Settings settings = settings_snapshot(app);
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  if (!state.begin_capture()) return message_error(std::string(kFinishCaptureFirst.in(language)));
  SessionGuard guard(app, CaptureMode::Screenshot);
  VX_TRY(reserve_capture_work(app, state));
  state.set_group_item_marker(item_id);
  // A capture that did not open must not leave its item behind: the next
  // capture would otherwise replace that item.
  struct MarkerGuard {
    CaptureState& state;
    bool armed = true;
    ~MarkerGuard() {
      if (armed) state.set_group_item_marker(std::nullopt);
    }
  } marker{state};
  state.set_screenshot_modes(true, false);
  state.set_smart_targets({{SmartTarget{std::string(kFullImage.in(language)), 0, 0, 1, 1, 0, 0}}});
  VX_TRY(unanswered(hide_quick_overlay_for_capture(app), language));

  VX_ASSIGN_OR_RETURN(const bool main_exists, desktop.window_exists("main"));
  if (!main_exists) return message_error("main window is unavailable");
  const bool main_visible = desktop.window_visible("main").value_or(false);
  state.set_main_window_hidden(main_visible);

  // The editor opens on the main window's monitor, asked before it hides
  // (the primary when the window system cannot tell).
  const std::optional<MonitorArea> main_monitor = desktop.window_monitor("main");
  Result<platform::CaptureMonitor> monitor = state.with_screen(
      [&](std::unique_ptr<platform::ScreenCapture>& slot) -> Result<platform::CaptureMonitor> {
        auto screen = open_screen(slot);
        if (!screen) return message_error("no monitor is available");
        auto monitors = (*screen)->monitors();
        auto chosen = monitors ? editor_monitor(*monitors, main_monitor) : std::nullopt;
        if (!chosen) return message_error("no monitor is available");
        return *chosen;
      });
  VX_TRY(monitor);
  if (main_visible) {
    (void)desktop.prepare_native_window("main");
    VX_TRY(desktop.hide_window("main"));
  }
  const FittedWindow fitted = fit_item_window(item.image.width, item.image.height, *monitor);

  auto frame = std::make_shared<SharedRgba>();
  frame->width = item.image.width;
  frame->height = item.image.height;
  frame->data = std::make_unique<std::uint8_t[]>(frame->size());
  std::copy(item.image.pixels.begin(), item.image.pixels.end(), frame->data.get());
  state.set_frames({CapturedFrame{std::move(frame), fitted.x, fitted.y, static_cast<float>(monitor->scale)}});
  VX_TRY(state.with_screenshot_admission([&](std::optional<ScreenshotAdmission>& held) -> Status {
    if (held) return code_error(kCaptureAdmissionInvalid);
    held = ScreenshotAdmission{1, ScreenshotAdmissionMode{ScreenshotAdmissionMode::Kind::ReplaceItem, item.generation, item_id}};
    return {};
  }));
  VX_TRY(prepare_overlay_window(desktop, 0,
                                MonitorGeometry{fitted.x, fitted.y, fitted.width, fitted.height,
                                                static_cast<float>(monitor->scale)},
                                language, app));
  (void)admission;
  marker.armed = false;
  guard.disarm();
  return {};
}

}  // namespace

Status open_group_item_in_editor(commands::App& app, std::uint64_t item_id) {
  auto state = app.states().get<CaptureState>();
  auto desktop = app.states().get<CaptureDesktop>();
  if (!state || !desktop) return code_error("CAPTURE_NOT_CONFIGURED");
  return open_group_item_once(app, item_id, *state, *desktop);
}

Status create_capture_overlay_windows(commands::App& app) {
  VX_ASSIGN_OR_RETURN(OverlayAdmission admission, reserve_overlay_window(app));
  auto state = app.states().get<CaptureState>();
  auto desktop = app.states().get<CaptureDesktop>();
  if (!state || !desktop) return code_error("CAPTURE_NOT_CONFIGURED");
  std::vector<platform::CaptureMonitor> monitors;
  VX_TRY(state->with_screen([&](std::unique_ptr<platform::ScreenCapture>& slot) -> Status {
    VX_ASSIGN_OR_RETURN(platform::ScreenCapture * screen, open_screen(slot));
    VX_ASSIGN_OR_RETURN(monitors, screen->monitors());
    return {};
  }));
  for (std::size_t n = 1; n < monitors.size(); ++n) {
    const std::string label = "overlay-" + std::to_string(n);
    VX_ASSIGN_OR_RETURN(const bool exists, desktop->window_exists(label));
    if (exists) continue;
    OverlayWindowSpec spec;
    spec.label = label;
    VX_TRY(desktop->create_overlay_window(spec));
    (void)desktop->prepare_native_window(label);
  }
  return {};
}

Status show_overlay(commands::App& app, const commands::Window& window) {
  VX_ASSIGN_OR_RETURN(OverlayAdmission admission, reserve_overlay_window(app));
  auto desktop = app.states().get<CaptureDesktop>();
  if (!desktop) return code_error("CAPTURE_NOT_CONFIGURED");
  (void)desktop->prepare_native_window(window.label);
  return desktop->show_window(window.label, window.label == "overlay-0");
}

// ---- the overlay page's payload and frame ---------------------------------------

Result<std::string> get_overlay_payload(commands::App& app, const commands::Window& window) {
  auto state = app.states().get<CaptureState>();
  if (!state) return code_error("CAPTURE_NOT_CONFIGURED");
  auto services = capture_services(app);
  const settings::Settings settings = settings_snapshot(app);
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  const auto n = overlay_monitor_number(window.label);
  if (!n) return message_error(std::string(kInvalidSelectionWindow.in(language)));

  // Everything the payload needs is read first, each record under its own
  // lock; the reply is written with no lock held.
  std::optional<std::string> nonce;
  CapturedFrame frame;
  {
    auto held = state->lock_capture();
    const bool present = state->with_frames([&](const std::optional<std::vector<CapturedFrame>>& frames) {
      if (!frames || *n >= frames->size()) return false;
      frame = (*frames)[*n];
      return true;
    });
    if (!present) return message_error(std::string(kCaptureNoLongerAvailable.in(language)));
    const auto& admission = held.ocr_admission();
    if (admission && *n < admission->overlay_count && is_canonical_overlay_label(window.label, *n))
      nonce = admission->nonce;
  }
  const bool screenshot = state->screenshot_mode();
  const bool group = state->screenshot_group_mode();
  const OcrCaptureBinding binding = state->ocr_binding();
  const std::optional<std::string> video_mode = services->video_selection_mode(app);
  std::vector<SmartTarget> targets;
  if (video_mode || (screenshot && settings.screenshotSmartSelection)) targets = state->smart_targets(*n);

  // The user's own font and arrow reach the overlay as data URLs read from
  // their granted copies; a configured asset that cannot be read is left
  // out, and the main window is asked once to have it imported again.
  const std::optional<std::string> font_url = image_editor::read_editor_asset_data_url(
      window.label, *n, settings.editor.customFontPath, media::MediaKind::Font, image_editor::kCustomFontLimit);
  const std::optional<std::string> arrow_url = image_editor::read_editor_asset_data_url(
      window.label, *n, settings.editor.customArrowPath, media::MediaKind::Image, image_editor::kCustomArrowLimit);
  const bool missing_asset = (!font_url && !is_blank(settings.editor.customFontPath)) ||
                             (!arrow_url && !is_blank(settings.editor.customArrowPath));
  if (missing_asset && state->first_asset_reimport_notice())
    app.emit_to("main", "editor-asset-reimport-required", json::Value(std::string(kReimportAssets.in(language))));

  json::Writer w;
  w.begin_object()
      .member("interfaceLanguage", std::string(language_code(language)))
      .member("interfaceTheme", settings.interfaceTheme)
      .member("pixelWidth", frame.image->width)
      .member("pixelHeight", frame.image->height)
      .member("screenNumber", *n)
      .key("ocrAdmissionNonce");
  if (nonce) w.string(*nonce);
  else w.null();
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

Result<std::string> get_overlay_frame(commands::App& app, const commands::Window& window) {
  auto state = app.states().get<CaptureState>();
  if (!state) return code_error("CAPTURE_NOT_CONFIGURED");
  const auto n = overlay_monitor_number(window.label);
  if (!n) return message_error("Invalid selection window");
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
