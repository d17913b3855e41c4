// The quick-record key on a real X server: the capture overlay opens in
// video mode and the runtime shows the selection, a cancel returns to idle,
// a chosen area records until the video is saved, and that video held by
// an update preparation refuses the next start without touching the phase. The application's windows are records; the
// screen capture behind the overlay is real.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/capture_state.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/recording_session/finished_recording.h"
#include "vexlo/recording_session/recording_actions.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/capture_admission.h"
#include "../update_safety/fixtures.h"
// Last: Xlib defines words the program uses as names.
#include "../capture/x11_fixture.h"
#include "camera_windows_table.h"
#include "vexlo/app/program_states.h"

namespace vexlo::recording_session {
namespace {

using namespace std::chrono_literals;

// Keeps the name of each emitted event in order and drops its payload, so a test can count an
// event but not look inside it. Whoever reads the list takes mu first, as emit does.
class Host final : public commands::AppHost {
 public:
  void emit(std::string_view event, const json::Value&) override {
    std::lock_guard l(mu);
    events.emplace_back(event);
  }
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {}; }
  platform::InlineMainLoop loop_;
  std::mutex mu;
  std::vector<std::string> events;
};

// The recorder answers the overlay's video selection.
struct VideoSelectionServices final : capture::UnbuiltCaptureServices {
  // Holds a reference to the same ProgramStates that owns this object through capture_services, so
  // the fixture builds it from its own states member and not from a copy, whose recorder state
  // would not follow later changes.
  explicit VideoSelectionServices(vexlo::app::ProgramStates& states) : states(states) {}
  Status begin_video_selection(commands::App& app, bool presentation) override {
    return recording_session::begin_video_selection(app, states, states, presentation);
  }
  void cancel_video_selection(commands::App& app) override { recording_session::cancel_video_selection(app, states, states); }
  std::optional<std::string> video_selection_mode(commands::App& app) override {
    return recording_session::video_selection_mode(app, states);
  }
  vexlo::app::ProgramStates& states;
};

// The windows as a map of label to shown, under the fixture's lock.
class Windows final : public capture::CaptureDesktop {
 public:
  // Borrows the fixture's mutex, map and notices, so a test reads through with() exactly what the
  // overlay code wrote here. Each method that touches them locks that one mutex, which is not
  // recursive: none of them may be called from inside with().
  Windows(std::mutex& mu, std::map<std::string, bool>& shown, std::vector<std::string>& notices)
      : mu_(mu), shown_(shown), notices_(notices) {}
  Result<bool> window_exists(const std::string& l) override {
    std::lock_guard lock(mu_);
    return shown_.count(l) > 0;
  }
  Result<bool> window_visible(const std::string& l) override {
    std::lock_guard lock(mu_);
    // The count comes first because operator[] would add an unknown label, and a mere question
    // about visibility would then make window_exists answer true.
    return shown_.count(l) && shown_[l];
  }
  std::vector<std::string> window_labels() override { return {}; }
  Status create_overlay_window(const capture::OverlayWindowSpec& spec) override {
    std::lock_guard lock(mu_);
    // A created window exists but is hidden. The tests rely on the difference: count("overlay-0")
    // tells that the overlay was made, the stored value tells whether it is on screen.
    shown_[spec.label] = false;
    return {};
  }
  Status prepare_native_window(const std::string&) override { return {}; }
  Status move_resize_window(const std::string&, int, int, int, int) override { return {}; }
  Status eval_script(const std::string&, std::string) override { return {}; }
  Status hide_window(const std::string& l) override {
    std::lock_guard lock(mu_);
    // Hiding keeps the entry, so a hidden window still exists and only its shown value changes.
    shown_[l] = false;
    return {};
  }
  Status show_window(const std::string& l, bool) override {
    std::lock_guard lock(mu_);
    shown_[l] = true;
    return {};
  }
  Status flush_windows() override { return {}; }
  std::optional<capture::MonitorArea> window_monitor(const std::string&) override { return std::nullopt; }
  void show_main_window(const std::optional<std::string>&) override {}
  void show_notification(const std::string& text, bool) override {
    std::lock_guard lock(mu_);
    // Notices pile up over the whole test. A test that compares the full list clears it just
    // before the call it looks at.
    notices_.push_back(text);
  }
  Status persist_quick_overlay_position() override { return {}; }
  void refresh_quick_overlay() override {}

 private:
  std::mutex& mu_;
  std::map<std::string, bool>& shown_;
  std::vector<std::string>& notices_;
};

// The recording's chrome as the steps it was asked for.
class Chrome final : public RecordingWindows {
 public:
  Status show_frame_and_controls(const RecordingRegion& r) override {
    // The size goes into the step's text, for example "show 384x324", so the test can compare it
    // with the region the start returned.
    return step("show " + std::to_string(r.width) + "x" + std::to_string(r.height));
  }
  void hide_all() override { (void)step("hide"); }
  Status hide_countdown() override {
    (void)step("hide countdown");
    // The step is already noted when the failure is returned, so a failed hide shows up in steps()
    // as well. The error's text is what the dispatcher later puts behind its own "dispatch
    // unconfirmed" words.
    if (fail_countdown) return make_error("MAIN_LOOP", "the main loop did not answer in time");
    return {};
  }
  // Gives the admission back at once, as no later window callback exists here to do it. Only
  // CaptureStarted gets a word of its own; other jobs are noted as "job".
  Status post(WindowJob job, std::uint8_t, CountdownCallbackAdmission admission) override {
    admission.release(false);
    return step(job == WindowJob::CaptureStarted ? "started" : "job");
  }
  Status cleanup_after_recording() override { return step("cleanup"); }

  // Returns a copy made under the lock, because the recording's threads may still add steps while
  // the test looks at the list.
  std::vector<std::string> steps() {
    std::lock_guard l(mu_);
    return steps_;
  }
  // A plain bool: the test sets it only after the supervisor has gone inactive, when no recording
  // is left that could be reading it.
  bool fail_countdown = false;

 private:
  Status step(std::string s) {
    std::lock_guard l(mu_);
    steps_.push_back(std::move(s));
    return {};
  }
  std::mutex mu_;
  std::vector<std::string> steps_;
};

class QuickRecordOverlay : public ::testing::Test {
 protected:
  // Runs f under the fixture's lock and returns its result by value, so nothing handed out still
  // points into the guarded map or list. The lambda must not call anything that takes mu again,
  // such as a method of Windows.
  template <class F>
  auto with(F f) {
    std::lock_guard l(mu);
    return f();
  }

  void SetUp() override {
    test::keep_display_alive();
    auto settings_state = std::make_shared<settings::SettingsState>();
    settings::Settings s = settings::default_settings();
    // The tests compare refusals and notices word for word in English, so the language is fixed
    // here and not left to the defaults.
    s.interfaceLanguage = "en";
    // Without a countdown, complete_video_selection can return with the phase already at
    // Recording, which the test checks right after the call.
    s.video.countdownSeconds = 0;
    s.video.captureSystemAudio = false;
    s.video.fps = 30;
    // With VEXLO_TEST_TMP set to /work the videos go to /work/videos; without it they go to
    // /tmp/videos.
    s.video.directory = (std::filesystem::path(std::getenv("VEXLO_TEST_TMP") ? std::getenv("VEXLO_TEST_TMP") : "/tmp") /
                         "videos").string();
    settings_state->documents.replace_app_settings(s);
    states.settings = settings_state;
    states.capture = std::make_shared<capture::CaptureState>();
    // Built on the registry's own safety object, so a preparation begun through the registry is
    // the one that the capture's admission meets.
    states.update_safety = std::make_shared<update_safety::UpdateSafety>(registry.safety);
    states.overlay_update_gate = std::make_shared<capture::OverlayUpdateGate>();
    states.video_recording = recording;
    states.camera_windows = camera_windows;
    states.capture_services = std::make_shared<VideoSelectionServices>(states);
    states.capture_desktop = std::make_shared<Windows>(mu, shown, notices);
    // The controls window exists from the start but is hidden, unlike the overlay, which has no
    // entry until it is created.
    shown["recording-controls"] = false;
    states.recording_windows = chrome;
  }

  // Phase and mode come from one snapshot, so they belong to the same moment. A selection by the
  // quick key reads "selecting/quick"; without a mode the second half is "null", as in
  // "idle/null".
  std::string phase_and_mode() {
    const auto r = recording->snapshot();
    return std::string(phase_text(r.phase)) + "/" +
           (r.mode ? (*r.mode == RecordingMode::Quick ? "quick" : "presentation") : "null");
  }

  update_safety::testing::Populated registry;  // the owners start-up registers
  Host host;
  vexlo::app::ProgramStates states;
  // Refers to host, which therefore has to be declared before it: members are built in order of
  // declaration.
  commands::App app{host};
  // Shared with states.video_recording, so the tests look at the very object the program code
  // changes.
  std::shared_ptr<VideoRecordingState> recording = std::make_shared<VideoRecordingState>();
  std::shared_ptr<testing::TableWindows> camera_windows = std::make_shared<testing::TableWindows>();
  std::shared_ptr<Chrome> chrome = std::make_shared<Chrome>();
  std::mutex mu;
  std::map<std::string, bool> shown;
  std::vector<std::string> notices;
};

// Polls for up to 400 x 25 ms, about ten seconds. Even on success f runs once more for the return
// value, so a condition must be repeatable and stay true once reached.
bool wait_until(const std::function<bool()>& f) {
  for (int i = 0; i < 400 && !f(); ++i) std::this_thread::sleep_for(25ms);
  return f();
}

TEST_F(QuickRecordOverlay, KeyOpensTheVideoOverlayAndCancelReturnsToIdle) {
  run_recording_shortcut(app, states, states, states, states, RecordingShortcut::QuickRecord);
  auto capture_state = states.capture;
  // The overlay windows show once their pages ask; here the capture is open
  // when its frames are held for the pages.
  ASSERT_TRUE(wait_until([&] { return capture_state->capture_active() && with([&] { return shown.count("overlay-0") > 0; }); }))
      << "the overlay never opened; notices: " << with([&] { return notices.empty() ? std::string() : notices[0]; });
  EXPECT_EQ(phase_and_mode(), "selecting/quick");
  auto payload = capture::get_overlay_payload(app, states, states, commands::Window{"overlay-0"});
  ASSERT_TRUE(payload.ok()) << payload.error().message;
  EXPECT_EQ((*json::parse_value(*payload))["videoMode"], "quick");

  capture::cancel_capture(app, states);
  EXPECT_EQ(phase_and_mode(), "idle/null");
  EXPECT_FALSE(recording->snapshot().microphoneAvailable);
  // Counts over the whole life of the host, so the later 1 belongs to the presentation alone: the
  // quick cancel before it left the count at 0.
  const auto released = [&] {
    std::lock_guard l(host.mu);
    return std::count(host.events.begin(), host.events.end(), "presentation-camera-preview-release");
  };
  EXPECT_EQ(released(), 0) << "a quick selection keeps no camera";

  // A presentation's selection cancelled gives the launcher's camera back.
  ASSERT_TRUE(capture::begin_capture_overlays(app, states, states, states, capture::CaptureMode::VideoSelection, true).ok());
  EXPECT_EQ(phase_and_mode(), "selecting/presentation");
  // Marks the launcher's camera preview as on screen by hand, so that the cancel has something to
  // hide and the last check can tell the difference.
  with([&] { shown["recording-camera-preview"] = true; return 0; });
  capture::cancel_capture(app, states);
  EXPECT_EQ(phase_and_mode(), "idle/null");
  EXPECT_EQ(released(), 1);
  EXPECT_FALSE(with([&] { return shown["recording-camera-preview"]; }));
}

TEST_F(QuickRecordOverlay, TheChosenAreaStartsTheRecordingUntilItIsSaved) {
  ASSERT_TRUE(begin_quick_recording(app, states, states, states).ok());
  EXPECT_EQ(phase_and_mode(), "selecting/quick");
  // The last value names the display. No captured display has number 9, so the area itself, which
  // is accepted further down with display 0, plays no part in this refusal.
  auto gone = complete_video_selection(app, states, states, states, states, VideoSelection{0.1, 0.1, 0.3, 0.3, 9});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "The selected display is no longer available");
  // The sizes are shares of the display: 0.001 of a width of 1920 is not even 2 pixels, so the
  // width alone gets this area refused.
  auto tiny = complete_video_selection(app, states, states, states, states, VideoSelection{0.1, 0.1, 0.001, 0.3, 0});
  ASSERT_FALSE(tiny.ok());
  EXPECT_EQ(tiny.error().message, "The recording area is too small or outside the display");
  EXPECT_EQ(phase_and_mode(), "selecting/quick") << "a refused area leaves the selection open";

  (void)camera_windows->ensure_preview();
  camera_windows->preview_shown = true;  // only a presentation's preview follows the area
  auto started = complete_video_selection(app, states, states, states, states, VideoSelection{0.1, 0.1, 0.3, 0.3, 0});
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_FALSE(camera_windows->preview_rect.has_value()) << "a quick recording leaves the preview where it is";
  EXPECT_EQ(started->phase, RecordingPhase::Recording);
  ASSERT_TRUE(started->region);
  EXPECT_EQ(started->region->width % 2, 0u);
  EXPECT_FALSE(states.capture->capture_active()) << "the overlay closed";
  // Waits until some frames are in, at 30 a second about a sixth of a second's worth, so that the
  // stop ends a recording that has content.
  ASSERT_TRUE(wait_until([&] { return recording->snapshot().frames >= 5; }));
  run_recording_shortcut(app, states, states, states, states, RecordingShortcut::QuickRecord);  // the same key stops it
  // The stop only asks for the end. The phase, the output path and the chrome's steps are final
  // once the supervisor is inactive, so they are read after this wait.
  ASSERT_TRUE(wait_until([&] { return !recording->supervisor->active.load(); }));
  const VideoRuntime done = recording->snapshot();
  EXPECT_EQ(done.phase, RecordingPhase::Ready) << done.error.value_or("");
  ASSERT_TRUE(done.outputPath);
  EXPECT_TRUE(std::filesystem::exists(*done.outputPath));
  const auto steps = chrome->steps();
  // Guards the fixed index below. The first two steps and the last one have known places, while
  // the number of steps between them is left open.
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front(), "show " + std::to_string(started->region->width) + "x" + std::to_string(started->region->height));
  EXPECT_EQ(steps[1], "started") << "the capture's start reached the controls";
  EXPECT_EQ(steps.back(), "cleanup") << "the windows were restored after the recording";

  // The countdown's clean-up goes through the chrome, its failure named.
  chrome->fail_countdown = true;
  Status cleanup = dispatch_recording_countdown_cleanup(app, states, *recording);
  ASSERT_FALSE(cleanup.ok());
  EXPECT_EQ(cleanup.error().message,
            "Recording countdown cleanup dispatch unconfirmed: the main loop did not answer in time");

  // That failed clean-up shuts the gate: the next start says what to do,
  // at once, before any overlay shows.
  with([&] { notices.clear(); });
  Status shut = begin_quick_recording(app, states, states, states);
  ASSERT_FALSE(shut.ok());
  const std::string restart = "Recording cleanup was not confirmed. Restart Vexlo before starting another recording.";
  EXPECT_EQ(shut.error().message, restart);
  // The same words must reach the caller as the error and the person as a single notice, hence the
  // comparison with the whole list.
  EXPECT_EQ(with([&] { return notices; }), std::vector<std::string>{restart});
  EXPECT_FALSE(with([&] { return shown.count("overlay-0") && shown["overlay-0"]; }));
  {
    // The rest looks at the update hold alone, on a gate as a restart
    // leaves it.
    std::lock_guard l(recording->supervisor->lock);
    recording->supervisor->callback_cleanup_unconfirmed = false;
  }

  // An update preparation holds the saved quick video: the next start is
  // refused, shown, and the saved recording stays as it was. The capture's
  // own lease is asked before the recording side, so the update safety's
  // refusal of it is what the person is told.
  auto safety = states.update_safety;
  ASSERT_EQ(safety->counts()->leases, 0u) << "the recording's and the capture's leases were given back";
  auto begun = registry.begin();
  ASSERT_TRUE(begun.ok()) << text_of_error(begun.error());
  // The owners acknowledge the operation that begin returned. The same operation is then used for
  // the hold and for the final cancel, so all of them concern one preparation.
  ASSERT_TRUE(registry.ack_all(begun->operation).ok());
  QuickMediaUpdateHold participant;
  ASSERT_TRUE(participant.hold(*recording, update_operation_check(*safety), begun->operation).ok());
  with([&] { notices.clear(); });
  Status held = begin_quick_recording(app, states, states, states);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(text_of_error(held.error()), "CAPTURE_UPDATE_ADMISSION: Core(Gated)");
  // The refusal comes before the runtime moves to selecting: phase, mode and output path still
  // describe the finished video.
  EXPECT_EQ(phase_and_mode(), "ready/quick");
  EXPECT_EQ(recording->snapshot().outputPath, done.outputPath);
  EXPECT_EQ(with([&] { return notices; }), std::vector<std::string>{"CAPTURE_UPDATE_ADMISSION: Core(Gated)"});
  EXPECT_FALSE(with([&] { return shown.count("overlay-0") && shown["overlay-0"]; }));
  // Undone in reverse order: the hold taken under the operation goes first, then the preparation
  // itself.
  participant.drop();
  ASSERT_TRUE(safety->cancel_update_preparation(begun->operation).ok());
}

TEST_F(QuickRecordOverlay, APresentationsVisiblePreviewIsPlacedForTheArea) {
  (void)camera_windows->ensure_preview();
  camera_windows->preview_shown = true;
  run_recording_shortcut(app, states, states, states, states, RecordingShortcut::PresentationRecord);
  // The phase alone is not enough. The shortcut's capture may still be under way when the phase
  // changes, and the selection below needs the frame of display 0, so the wait also asks for
  // captured frames.
  ASSERT_TRUE(wait_until([&] {
    return phase_and_mode() == "selecting/presentation" &&
           states.capture->with_frames(
               [](const std::optional<std::vector<capture::CapturedFrame>>& frames) { return frames && !frames->empty(); });
  })) << phase_and_mode();
  auto started = complete_video_selection(app, states, states, states, states, VideoSelection{0.1, 0.1, 0.3, 0.3, 0});
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_TRUE(camera_windows->preview_rect.has_value()) << "the preview was placed for the area's monitor";
  ASSERT_TRUE(wait_until([&] { return recording->snapshot().frames >= 5; }));
  run_recording_shortcut(app, states, states, states, states, RecordingShortcut::Stop);
  // Lets the recording finish before the test ends, as its threads still use the fixture's chrome
  // and states until then.
  ASSERT_TRUE(wait_until([&] { return !recording->supervisor->active.load(); }));
}

}  // namespace
}  // namespace vexlo::recording_session
