// The capture side plugged into the shell: its managed states, its view of
// the windows (carried out on the main thread), and the tray and shortcut
// hooks that start captures.
#include <atomic>
#include <chrono>

#include "collage_commands.h"
#include "ocr_wiring.h"
#include "vexlo/collage/group_roads.h"
#include "shell_internal.h"
#include "vexlo/app/program_states.h"
#include "vexlo/recording_session/recording_cameras.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/platform/clipboard.h"
#include "vexlo/platform/notify.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/platform/window_sync.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::app {
namespace {

// The application's windows for the capture side. Window calls belong to
// the main loop: from elsewhere they are handed to it and waited for, within
// the limit of a window step (a capture start then ends instead of freezing
// with the screen). Once a call went unanswered, the next ones fail at once (hides
// and shows are still queued, to happen when the loop is back) until the
// loop runs again, so a stalled loop costs a capture one limit, not one per
// call.
class ShellCaptureDesktop final : public capture::CaptureDesktop {
 public:
  // One StallAwareCalls serves the whole object, so a stall met by one window call is known to the
  // next, whichever method makes it.
  explicit ShellCaptureDesktop(Shell& shell) : shell_(shell), calls_(shell.app().main_loop()) {}

  Result<bool> window_exists(const std::string& label) override {
    // The Result keeps "no such window" apart from "the loop did not answer", which a plain bool
    // could not.
    return calls_.call([label] { return platform::window_exists(label); }, platform::MainLoopLimit::window_step);
  }
  Result<bool> window_visible(const std::string& label) override {
    return calls_.call([label] { return platform::window_visible(label); }, platform::MainLoopLimit::window_step);
  }
  Result<bool> window_minimized(const std::string& label) override {
    return calls_.call([label] { return platform::window_minimized(label); }, platform::MainLoopLimit::window_step);
  }
  std::vector<std::string> window_labels() override {
    // Read from the host on the calling thread, without the main loop, so this still answers
    // during a stall. A shell without a host has no labels to give.
    return shell_.host() ? shell_.host()->window_labels() : std::vector<std::string>{};
  }
  Status create_overlay_window(const capture::OverlayWindowSpec& spec) override {
    Shell* s = &shell_;
    return calls_.call(
        [s, spec]() -> Status {
          // The declared overlay-0 is the pattern for every overlay built here, so a change to its
          // declaration reaches the windows of the further monitors too.
          const auto* overlay = webhost::find_window(s->context().config, "overlay-0");
          if (!overlay) return make_error("OVERLAY", "the capture overlay is not declared");
          // A copy, because the label is replaced next and the configuration's own entry must stay
          // overlay-0 for the following lookup.
          webhost::WindowDeclaration declaration = *overlay;
          declaration.label = spec.label;
          platform::WebviewWindowOptions options = s->bridge().window_options(declaration);
          // Appended, so scripts that window_options already put in the list stay ahead of this
          // one.
          if (!spec.init_script.empty()) options.init_scripts.push_back(spec.init_script);
          // Overrides whatever the declaration says: a window built ahead of its use must not take
          // the keyboard from the program the user is in.
          options.focus = false;
          // The size is taken as a pair or not at all: 1920 by 0 keeps both the declared width and
          // the declared height.
          if (spec.width > 0 && spec.height > 0) {
            options.width = spec.width;
            options.height = spec.height;
          }
          return s->create_window(options);
        },
        platform::MainLoopLimit::window_step);
  }
  // X11 has no compositor transitions to switch off and no window menu on a
  // lone Alt; our own capture records no window of ours it was not shown.
  Status prepare_native_window(const std::string&) override { return {}; }
  std::optional<capture::MonitorArea> window_monitor(const std::string& label) override {
    auto found = calls_.call([label] { return platform::window_monitor(label); }, platform::MainLoopLimit::window_step);
    // A stalled loop and a window without a known monitor look the same to the caller: no area.
    if (!found.ok()) return std::nullopt;
    const platform::MonitorInfo& m = found.value();
    // The monitor's full rectangle, not its work area, so space kept for panels is included.
    return capture::MonitorArea{m.x, m.y, m.width, m.height};
  }
  Status move_resize_window(const std::string& label, int x, int y, int w, int h) override {
    return calls_.call([=] { return platform::move_resize_window(label, x, y, w, h); },
                       platform::MainLoopLimit::window_step);
  }
  Status eval_script(const std::string& label, std::string script) override {
    // Goes through the app and not through calls_, so a stall recorded there does not stop the
    // script here.
    return shell_.app().eval_script(label, std::move(script));
  }
  Status hide_window(const std::string& label) override {
    // Queued when the loop is stalled, since a hide that was dropped would leave the window on the
    // screen. The label is captured by value because the closure may run after this method has
    // returned.
    return calls_.call_or_queue([label] { return platform::hide_window(label); }, platform::MainLoopLimit::window_step);
  }
  Status show_window(const std::string& label, bool focus) override {
    return calls_.call_or_queue(
        [label, focus]() -> Status {
          // rfind from position 0 can match only at the start: "overlay-1" passes, while
          // "quick-overlay-handoff" does not, though it contains "overlay-" further on.
          if (label.rfind("overlay-", 0) == 0) {
            VX_TRY(platform::set_keep_above(label, true));
            // Only an overlay shown without focus ends here. An overlay that wants focus goes on
            // to present_window after keep-above is set, and so does any other window, whatever
            // focus says.
            if (!focus) return platform::show_window_no_activate(label, true);
          }
          return platform::present_window(label);
        },
        platform::MainLoopLimit::window_step);
  }
  Status flush_windows() override {
    // The sync below runs on the calling thread, outside calls_, so the stall has to be asked for
    // by hand. Without this check a stalled capture would go on to wait for the window system as
    // well.
    if (calls_.stalled()) return platform::StallAwareCalls::unanswered();
    Status synced = platform::sync_window_system();
    if (synced.ok()) return {};
    // A failed sync counts as a stall: the next window calls then fail at once instead of each
    // waiting out its limit. The error takes the main loop's time-out code, so callers treat both
    // alike, and keeps the sync's own message.
    calls_.mark_stalled();
    return make_error(platform::kMainLoopTimedOut, synced.error().message);
  }
  void show_main_window(const std::optional<std::string>& tab) override {
    Shell* s = &shell_;
    (void)calls_.call_or_queue(
        [s, tab]() -> Status {
          // The namespace is needed: inside this class the bare name finds the member, which takes
          // only a tab.
          app::show_main_window(s->app(), s->states(), tab);
          return {};
        },
        platform::MainLoopLimit::window_step);
  }
  void show_failure(const std::string& text, bool group) override {
    // The text is first turned into a failure notice in the current language; show_notification
    // below passes its text on as given.
    app::show_failure_notification(shell_.app(), shell_.states(), failure_notice(text, current_language(shell_.states())),
                                   group ? NotificationTarget::Stitch : NotificationTarget::General);
  }
  void show_notification(const std::string& text, bool group) override {
    app::show_notification(shell_.app(), shell_.states(), text,
                           group ? NotificationTarget::Stitch : NotificationTarget::General);
  }
  Status persist_quick_overlay_position() override {
    commands::App* app = &shell_.app();
    ProgramStates* states = &shell_.states();
    // The one ProgramStates object fills two state parameters of this call. The call is waited
    // for, so the caller learns whether the position was stored.
    return calls_.call([app, states] { return capture::persist_quick_overlay_position(*app, *states, *states, true); },
                       platform::MainLoopLimit::window_step);
  }
  Status ensure_quick_overlay_handoff_window() override {
    auto settings_state = shell_.states().settings;
    // The snapshot is taken before the hand-over and travels in the closure by value, so the main
    // loop works from one consistent set of settings. Without a settings state the defaults serve,
    // so the window can still be built.
    const settings::Settings current = settings_state ? settings_state->snapshot() : settings::default_settings();
    Shell* s = &shell_;
    return calls_.call([s, current] { return app::ensure_quick_overlay_handoff_window(*s, current); },
                       platform::MainLoopLimit::window_step);
  }
  void refresh_quick_overlay() override {
    auto settings_state = shell_.states().settings;
    // Unlike the hand-off window above, a refresh does not fall back on default settings: without
    // a settings state nothing is placed.
    if (!settings_state) return;
    const settings::Settings current = settings_state->snapshot();
    Shell* s = &shell_;
    // Posted and not waited for: this returns before the refresh has run, and a failure in it is
    // dropped.
    shell_.app().main_loop().post([s, current] { (void)app::refresh_quick_overlay(*s, current); });
  }

 private:
  Shell& shell_;
  platform::StallAwareCalls calls_;
};

// The overlay's video selection reaches the recorder's session layer, a
// capture in group mode the screenshot group; recognition goes to `inner`.
class RecordingCaptureServices final : public capture::CaptureServices {
 public:
  // In the initialiser the outer program_states is the member and the inner one the parameter. The
  // inner service must not be null, as the forwarding methods use it without a check.
  RecordingCaptureServices(ProgramStates& program_states, std::shared_ptr<capture::CaptureServices> inner)
      : program_states(program_states), inner_(std::move(inner)) {}

  Result<std::uint64_t> begin_screenshot_group_mutation(commands::App& app) override {
    // The group is looked up at each call, so one installed after this service was built is still
    // found. The local shared pointer keeps it alive until the call ends.
    auto group = program_states.screenshot_group;
    if (!group) return inner_->begin_screenshot_group_mutation(app);
    return group->state->begin_mutation();
  }
  Result<capture::ScreenshotResult> add_capture_to_screenshot_group(commands::App& app, std::uint64_t generation,
                                                                    const capture::ScreenshotSubmission& s) override {
    auto group = program_states.screenshot_group;
    if (!group) return inner_->add_capture_to_screenshot_group(app, generation, s);
    // The language is asked for at each capture, so a change of language holds from the next one
    // on.
    return collage::add_capture_to_group(*group->state, generation, s, current_language(program_states));
  }
  Result<capture::ScreenshotResult> replace_screenshot_group_item_from_capture(
      commands::App& app, std::uint64_t item_id, std::uint64_t generation,
      const capture::ScreenshotSubmission& s) override {
    auto group = program_states.screenshot_group;
    if (!group) return inner_->replace_screenshot_group_item_from_capture(app, item_id, generation, s);
    return collage::replace_group_item_from_capture(*group->state, item_id, generation, s, current_language(program_states));
  }
  Result<capture::GroupItemPicture> take_screenshot_group_item(commands::App& app, std::uint64_t item_id) override {
    auto group = program_states.screenshot_group;
    if (!group) return inner_->take_screenshot_group_item(app, item_id);
    // A failed take returns from this line, so the pair's pointer is read only after a successful
    // one.
    VX_ASSIGN_OR_RETURN(auto taken, group->state->take_item(item_id));
    return capture::GroupItemPicture{taken.first, *taken.second};
  }
  bool ocr_models_present(commands::App& app) override { return inner_->ocr_models_present(app); }
  capture::OcrCaptureBinding bind_ocr_capture_group(commands::App& app, bool into_group) override {
    return inner_->bind_ocr_capture_group(app, into_group);
  }
  Result<capture::SelectionResult> run_selection_ocr(commands::App& app, settings::SettingsStates& settings_states,
                                                     const capture::RgbaImage& image,
                                                     const capture::OcrCaptureBinding& binding) override {
    return inner_->run_selection_ocr(app, settings_states, image, binding);
  }
  void emit_ocr_group_changed(commands::App& app) override { inner_->emit_ocr_group_changed(app); }
  std::optional<std::string> last_result(commands::App& app) override { return inner_->last_result(app); }
  Status begin_video_selection(commands::App& app, bool presentation) override {
    // Video selection does not pass through the inner service, so it works the same when that is
    // only the UnbuiltCaptureServices.
    return recording_session::begin_video_selection(app, program_states, program_states, presentation);
  }
  void cancel_video_selection(commands::App& app) override { recording_session::cancel_video_selection(app, program_states, program_states); }
  std::optional<std::string> video_selection_mode(commands::App& app) override {
    return recording_session::video_selection_mode(app, program_states);
  }

 private:
  // The program's records, which outlive this service.
  ProgramStates& program_states;
  std::shared_ptr<capture::CaptureServices> inner_;
};

// The screenshot group: every good edit hands its picture to the clipboard;
// when only that hand-over fails the edit stands and the reply says so.
void install_screenshot_group(commands::App&, ProgramStates& program_states) {
  collage::GroupHooks hooks;
  hooks.copy_to_clipboard = [](const capture::RgbaImage& image) {
    // Only a pointer and the two dimensions are handed over, so the pixel buffer must really hold
    // width times height pixels.
    return platform::set_clipboard_image(image.pixels.data(), image.width, image.height);
  };
  // The second member is a function, not a stored language, so the group follows a later change of
  // the setting. It refers to program_states, which must therefore outlive the group and stay at
  // its address.
  program_states.screenshot_group = std::make_shared<collage::GroupService>(collage::GroupService{
      std::make_shared<collage::GroupState>(std::move(hooks)), [&program_states] { return current_language(program_states); }});
}

}  // namespace

// Needs the app and its states but no shell, so no window is touched directly here. The settings
// state must already be in place, because it decides below whether text recognition is installed.
void manage_capture_states(commands::App& app, ProgramStates& program_states) {
  program_states.capture = std::make_shared<capture::CaptureState>();
  capture::manage_quick_access_states(app, program_states);
  install_quick_overlay_actions(program_states);
  program_states.overlay_update_gate = std::make_shared<capture::OverlayUpdateGate>();
  install_screenshot_group(app, program_states);
  // Stands in as the inner service when there are no settings; the wrapper built below then still
  // has an object to forward to.
  std::shared_ptr<capture::CaptureServices> services = std::make_shared<capture::UnbuiltCaptureServices>();
  if (auto settings_state = program_states.settings) {
    auto resources = resource_dir();
    // A missing resource folder does not stop the installation: install_ocr is given nullopt in
    // its place.
    services = install_ocr(app, program_states, settings_state,
                           resources.ok() ? std::optional<std::filesystem::path>(*resources) : std::nullopt);
  }
  // Built after the choice above, because the wrapper keeps its own pointer: assigning services
  // later would not change what it forwards to.
  program_states.capture_services = std::make_shared<RecordingCaptureServices>(program_states, services);
  program_states.recording_cameras = std::make_shared<recording_session::RecordingCameras>();
}

// The states come first and the desktop last. The warm-up is started whether or not the settings
// led to install_ocr.
void install_capture(Shell& shell) {
  manage_capture_states(shell.app(), shell.states());
  start_text_recognition_warmup();
  // The desktop keeps a reference to the shell and to its main loop, so the shell must outlive
  // every holder of this pointer.
  shell.states().capture_desktop = std::make_shared<ShellCaptureDesktop>(shell);
}

}  // namespace vexlo::app
