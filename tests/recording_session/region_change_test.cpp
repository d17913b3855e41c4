// Changing the recorded area during a pause: the step arithmetic, the
// commands' refusals, and a nudge answered by a stand-in for the capture
// worker (which only answers the queued request, as the real one does at
// its pause point): stored, announced, the frame refreshed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../commands/call_and_wait.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/recording_session/region_change.h"
#include "vexlo/recording_session/register_commands.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::recording_session {
namespace {

// Leaves the window flag at its default, which makes the region an editable area; the window case
// below has to set the flag itself.
RecordingRegion area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  RecordingRegion r;
  r.x = x;
  r.y = y;
  r.width = w;
  r.height = h;
  return r;
}

// Spans 1920 x 1080 from the origin, so a region's right edge may not pass 1920 nor its bottom
// edge 1080.
const MonitorGeometry kMonitor{0, 0, 0, 1920, 1080, 1.0f};

TEST(RegionDelta, ClampsToTheMonitorAndKeepsEvenSizes) {
  struct Case {
    const char* name;
    RecordingRegion r;
    RecordingRegionHandle handle;
    std::int64_t dx, dy;
    RecordingRegion want;
  };
  using H = RecordingRegionHandle;
  // The edge opposite the handle stays put, and rounding to even sizes moves only the dragged one.
  // Nw by -3: the right edge is 1380, the left would be 97, the width 1283 becomes 1282, so x is
  // 98. Ne by 5 and -7: 805 x 607 becomes 804 x 606, and with the bottom at 700 y is 94. Sw: the
  // left stops at 0 and the bottom at 1080, giving 900 x 980. A move keeps the size, so y stops at
  // 1080 - 600 = 480.
  const Case cases[] = {
      {"se far left: 16 wide", area(100, 100, 1280, 720), H::Se, -2000, 0, area(100, 100, 16, 720)},
      {"nw -3: 1282 wide, right edge stays", area(100, 100, 1280, 720), H::Nw, -3, 0, area(98, 100, 1282, 720)},
      {"move at the right edge stays", area(640, 0, 1280, 720), H::Move, 100, 0, area(640, 0, 1280, 720)},
      {"move clamps inside", area(100, 100, 800, 600), H::Move, -500, 900, area(0, 480, 800, 600)},
      {"ne up and right: the bottom stays", area(100, 100, 800, 600), H::Ne, 5, -7, area(100, 94, 804, 606)},
      {"sw to the monitor's corner", area(100, 100, 800, 600), H::Sw, -200, 900, area(0, 100, 900, 980)},
  };
  for (const Case& c : cases) {
    auto got = apply_recording_region_delta(c.r, kMonitor, c.handle, c.dx, c.dy);
    // Stops the test on a refusal, because the result is dereferenced in the lines below.
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_TRUE(same_region(*got, c.want))
        << c.name << ": " << got->x << "," << got->y << " " << got->width << "x" << got->height;
  }
  RecordingRegion window_target = area(0, 0, 100, 100);
  // This box would fit the monitor, so the flag alone is what gets it refused: the area of a
  // recorded window cannot be edited.
  window_target.window = true;
  EXPECT_EQ(apply_recording_region_delta(window_target, kMonitor, H::Move, 1, 0).error().message,
            "Recording region is not editable");
  // The region already ends at 1900 + 100 = 2000, past the monitor's 1920, before any step is
  // applied. Such a start is reported as changed geometry and not clamped back inside.
  EXPECT_EQ(apply_recording_region_delta(area(1900, 0, 100, 100), kMonitor, H::Move, 1, 0).error().message,
            "Recording monitor geometry changed");
  // Handle names are matched by exact case; "nw" is one, "NW" is not.
  EXPECT_EQ(parse_recording_region_handle("NW").error().message, "Unknown recording region handle");
}

// The frame as the steps asked of it, on one 1920 x 1080 monitor.
class Frame final : public RecordingWindows {
 public:
  Status show_frame_and_controls(const RecordingRegion&) override { return {}; }
  void hide_all() override {}
  Status hide_countdown() override { return {}; }
  // Releases the admission straight away, as no window exists here whose callback could do it
  // later.
  Status post(WindowJob, std::uint8_t, CountdownCallbackAdmission admission) override {
    admission.release(false);
    return {};
  }
  Status cleanup_after_recording() override { return {}; }
  std::vector<ChromeMonitor> monitors() override { return {ChromeMonitor{0, 0, 1920, 1080, 1.0}}; }
  Result<std::vector<ChromeMonitor>> listed_monitors() override {
    // Only this listing can be made to fail; monitors() keeps answering with the one screen. That
    // lets a test separate a list that cannot be read from a display that is not in it.
    if (list_failure) return *list_failure;
    return monitors();
  }
  Status update_frame() override {
    ++updates;
    return {};
  }
  // Atomic because the commands run on the task runtime's threads while the test reads the count
  // from its own.
  std::atomic<int> updates{0};
  std::optional<Error> list_failure;
};

class Host : public commands::AppHost {
 public:
  // Keeps the payload next to the name, so a test can check the region that was announced and not
  // only that something was.
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard l(mu);
    emitted.emplace_back(std::string(event), payload);
  }
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {"recording-frame"}; }
  platform::InlineMainLoop loop_;
  std::mutex mu;
  std::vector<std::pair<std::string, json::Value>> emitted;
};

class RegionCommands : public ::testing::Test {
 protected:
  // The commands are registered before the states are filled in. That works because they hold the
  // states by reference and look inside when called, which is also why a test can set
  // states.settings later. The dispatcher takes table, app and runtime and is therefore declared
  // after them.
  RegionCommands() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    register_recording_session_commands(table, states, states, states, states);
    states.video_recording = state;
    states.recording_windows = frame;
  }

  // Sends one command as the given window and returns its reply as text: "null" for a success
  // without a value, "ERR " and the message for a refusal. The frame is the default sender because
  // it alone may change the area.
  std::string call(const std::string& name, const std::string& args, const std::string& window = "recording-frame") {
    return commands::testing::call_and_wait(dispatcher, name, args, window);
  }

  // A confirmed pause of an area recording.
  void pause_on(const RecordingRegion& r) {
    {
      // Held for the runtime's two fields only and released before slot_lock is taken, so the two
      // locks are never held together here.
      std::lock_guard l(state->runtime_lock);
      state->runtime.phase = RecordingPhase::Paused;
      state->runtime.region = r;
    }
    // The phase alone does not count as a pause for the area commands. The session has to confirm
    // it through its own pause flag and start time, and must be reachable as active_session, which
    // is why all of these are set.
    handles.pause->store(true);
    handles.control->pause_start = std::chrono::steady_clock::now();
    std::lock_guard slot(state->slot_lock);
    // Stores a copy of the handles, but pause and control are reached through shared pointers, so
    // the test's worker and the commands work on the same queue.
    state->active_session = handles;
  }

  std::shared_ptr<VideoRecordingState> state = std::make_shared<VideoRecordingState>();
  std::shared_ptr<Frame> frame = std::make_shared<Frame>();
  recording::RecordingHandles handles;
  Host host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

TEST_F(RegionCommands, RefusalsChangeNothing) {
  struct Case {
    const char* command;
    const char* args;
    const char* window;
    const char* reply;
  };
  // The runtime is not paused yet, so these rows also show the order of the checks: bad steps, bad
  // handles and wrong windows are named before the missing pause. A step of 41 is refused while a
  // later test gets 40 through, and a step of 0 in both directions is no nudge at all.
  const Case before_pause[] = {
      {"nudge_recording_region", R"({"edge":"se","dx":41,"dy":0})", "recording-frame", "ERR Invalid recording region nudge"},
      {"nudge_recording_region", R"({"edge":"se","dx":0,"dy":0})", "recording-frame", "ERR Invalid recording region nudge"},
      {"nudge_recording_region", R"({"edge":"NW","dx":1,"dy":0})", "recording-frame", "ERR Unknown recording region handle"},
      {"start_recording_region_gesture", R"({"edge":"left"})", "recording-frame", "ERR Unknown recording region handle"},
      {"nudge_recording_region", R"({"edge":"se","dx":1,"dy":0})", "recording-controls",
       "ERR Only the paused recording frame can change its area"},
      {"nudge_recording_region", R"({"edge":"se","dx":1,"dy":0})", "recording-frame",
       "ERR Pause recording before changing its area"},
      {"mark_recording_overlay_ready", "{}", "recording-countdown",
       "ERR only recording overlay windows may report readiness"},
      {"mark_recording_overlay_ready", "{}", "main", "ERR only recording overlay windows may report readiness"},
      {"start_recording_overlay_drag", "{}", "recording-frame", "ERR only recording controls may be dragged"},
      {"cancel_presentation_launcher", "{}", "main", "null"},
  };
  for (const Case& c : before_pause) EXPECT_EQ(call(c.command, c.args, c.window), c.reply) << c.command << c.args;
  EXPECT_EQ(frame->updates, 0) << "no change was begun";

  // Paused, but the pause is not confirmed by the session yet.
  {
    // Sets phase and region only. Without an active session nothing confirms the pause, so the
    // nudge is refused although the runtime already says Paused.
    std::lock_guard l(state->runtime_lock);
    state->runtime.phase = RecordingPhase::Paused;
    state->runtime.region = area(100, 100, 1280, 720);
  }
  EXPECT_EQ(call("nudge_recording_region", R"({"edge":"se","dx":1,"dy":0})"), "ERR Recording pause is not confirmed");
  EXPECT_TRUE(same_region(*state->snapshot().region, area(100, 100, 1280, 720)));
}

TEST_F(RegionCommands, NudgeReachesTheWorkerIsStoredAndAnnounced) {
  pause_on(area(100, 100, 1280, 720));
  // The worker's side: answers the first queued request with its area.
  std::atomic<bool> resume_refused{false};
  // Has to be running before the nudge is sent, since the command blocks until its request is
  // answered. It looks every 5 ms, up to 400 times, so it gives up after about two seconds if no
  // request comes.
  std::thread worker([this, &resume_refused] {
    for (int i = 0; i < 400; ++i) {
      std::shared_ptr<recording::RecordingAreaUpdateRequest> request;
      {
        std::lock_guard l(handles.control->lock);
        // Takes a shared copy and leaves the request in the queue; the lock ends with this block,
        // so the resume below is tried without holding it.
        if (!handles.control->area_requests.empty()) request = handles.control->area_requests.front();
      }
      if (request) {
        // Tried while the request is still queued, because a waiting change is what holds the
        // resume back. After the pop below, the refusal could no longer be seen.
        resume_refused = !recording::request_recording_resume(handles).ok();
        std::lock_guard l(handles.control->lock);
        handles.control->area_requests.pop_front();
        // Answers with the region that was asked for, so the change counts as applied in full and
        // the command stores that same area.
        request->answer(request->region());
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(call("nudge_recording_region", R"({"edge":"nw","dx":-3,"dy":0})"), "null");
  // Joined before resume_refused is read and before the thread's reference to that local can go
  // stale.
  worker.join();
  EXPECT_TRUE(resume_refused) << "a resume is held back while a change is queued";
  // The same numbers as in the step table: the left edge goes from 100 to 97, the odd width 1283
  // is rounded to 1282, and the right edge stays at 1380.
  EXPECT_TRUE(same_region(*state->snapshot().region, area(98, 100, 1282, 720)));
  {
    std::lock_guard l(host.mu);
    ASSERT_FALSE(host.emitted.empty());
    EXPECT_EQ(host.emitted.back().first, kVideoRuntimeChanged);
    EXPECT_EQ(host.emitted.back().second["region"]["width"].get<std::uint64_t>(), 1282u);
  }
  EXPECT_GE(frame->updates, 1) << "the frame follows the stored area";

  // Absorbed by the clamp: nothing is committed and the reply is null.
  pause_on(area(640, 0, 1280, 720));
  const std::size_t events = host.emitted.size();
  // The area ends at 640 + 1280 = 1920, so the move has no room and the region stays equal. No
  // worker is running any more: a queued request would have timed out, so "null" shows that none
  // was queued.
  EXPECT_EQ(call("nudge_recording_region", R"({"edge":"move","dx":40,"dy":0})"), "null");
  EXPECT_EQ(host.emitted.size(), events);

  // A change pending: the next one is refused; with no worker answering,
  // the change times out and the area stays.
  {
    std::lock_guard l(state->region_change_lock);
    state->area_change_pending = true;
  }
  EXPECT_EQ(call("nudge_recording_region", R"({"edge":"se","dx":-2,"dy":0})"),
            "ERR A recording area change is already pending");
  {
    std::lock_guard l(state->region_change_lock);
    state->area_change_pending = false;
  }
  // The width would go from 1280 to 1278, a real change, so this request is queued and waits for
  // an answer that never comes. The pending mark had to be cleared first, or the earlier refusal
  // would come again.
  EXPECT_EQ(call("nudge_recording_region", R"({"edge":"se","dx":-2,"dy":0})"), "ERR recording area update timed out");
  EXPECT_TRUE(same_region(*state->snapshot().region, area(640, 0, 1280, 720)));
  std::lock_guard l(state->region_change_lock);
  // The mark has to be cleared on the timeout path as well; left set, it would refuse every later
  // change as already pending.
  EXPECT_FALSE(state->area_change_pending) << "the change ended";
}

// A choice the checks refuse changes no setting; one that passes them is
// saved before its source is looked up, so a screen or window that has
// gone, or a monitor list that cannot be read, still leaves it saved.
TEST_F(RegionCommands, LauncherRefusalsBeforeTheSaveOnlyLeaveTheSettingsAsTheyWere) {
  auto settings_state = std::make_shared<settings::SettingsState>();
  settings_state->documents.replace_app_settings(settings::default_settings());
  states.settings = settings_state;
  const settings::VideoSettings before = settings_state->snapshot().video;
  auto launcher = [](const std::string& source, int countdown, const std::string& device = "") {
    json::Value args = json::Value::object();
    args["source"] = source;
    // Sends the opposite of the default, so a saved choice always differs from the settings before
    // it and cannot pass for an unsaved one.
    args["microphone"] = !settings::default_settings().video.captureMicrophone;
    args["countdownSeconds"] = countdown;
    args["microphoneDeviceId"] = device;
    args["cameraDeviceId"] = "cam-7";
    return json::to_compact(args);
  };
  struct Case {
    std::string args, reply;
    bool saved;
    // Makes the monitor listing fail for that row alone; rows that leave it out get the normal
    // list.
    bool list_fails = false;
  };
  // The source is matched exactly, so a trailing space or a capital letter is enough for a
  // refusal. The null-byte row gives the length 4, as the text would otherwise end before that
  // byte. "screen:x1" has no usable number, "screen:5" has one but only display 0 exists, and
  // "screen:0" would be found if the list could be read. From "screen:" on, the form passes the
  // first checks, so the choice is saved.
  const Case cases[] = {
      {launcher("area ", 3), "ERR Invalid presentation recording setup", false},
      {launcher("Area", 3), "ERR Invalid presentation recording setup", false},
      {launcher("area", 4), "ERR Invalid presentation recording setup", false},
      {launcher("area", 3, std::string(2049, 'm')), "ERR Invalid presentation recording setup", false},
      {launcher("area", 3, std::string("mic\0", 4)), "ERR Invalid presentation recording setup", false},
      {launcher("screen:", 0), "ERR Invalid display source", true},
      {launcher("screen:x1", 0), "ERR Invalid display source", true},
      {launcher("screen:5", 0), "ERR The selected display is no longer available", true},
      {launcher("screen:0", 0), "ERR main loop gone", true, true},
      {launcher("window:abc", 0), "ERR Invalid window source", true},
      {launcher("window:1", 0), "ERR The selected window is no longer available", true},
  };
  for (const Case& c : cases) {
    // Puts the defaults back for each row, so that what an earlier row saved cannot be taken for
    // the work of this one.
    settings_state->documents.replace_app_settings(settings::default_settings());
    frame->list_failure.reset();
    if (c.list_fails) frame->list_failure = make_error("MAIN_LOOP_GONE", "main loop gone");
    EXPECT_EQ(call("start_presentation_from_launcher", c.args, "recording-controls"), c.reply) << c.args.substr(0, 80);
    const settings::VideoSettings after = settings_state->snapshot().video;
    if (!c.saved) {
      // Compares the whole video settings, so a refusal that had stored even one field would show
      // up.
      EXPECT_EQ(after, before) << "refused without saving: " << c.args.substr(0, 80);
    } else {
      EXPECT_EQ(after.captureMicrophone, !before.captureMicrophone) << c.args.substr(0, 80);
      EXPECT_EQ(after.countdownSeconds, 0u) << c.args.substr(0, 80);
      EXPECT_EQ(after.cameraDeviceId, "cam-7") << c.args.substr(0, 80);
    }
  }
  frame->list_failure.reset();
}

// The selection's refusals in the interface language.
TEST_F(RegionCommands, SelectionRefusalsInEachLanguage) {
  auto settings_state = std::make_shared<settings::SettingsState>();
  states.settings = settings_state;
  const struct Case {
    const char* language;
    const char* gone;
  } cases[] = {
      {"ru", "Выбранный экран уже недоступен"},
      {"uk", "Вибраний екран уже недоступний"},
      {"en", "The selected display is no longer available"},
  };
  for (const Case& c : cases) {
    settings::Settings s = settings::default_settings();
    s.interfaceLanguage = c.language;
    // Replaced between calls on the same registered commands, so the language has to be read when
    // a refusal is worded and not once at registration.
    settings_state->documents.replace_app_settings(s);
    // The selection is well formed, but this fixture opens no capture, so even display 0 is not
    // available.
    const std::string selection = R"({"selection":{"x":0.25,"y":0.25,"width":0.5,"height":0.5,"screenNumber":0}})";
    EXPECT_EQ(call("complete_video_selection", selection, "capture-overlay-0"), std::string("ERR ") + c.gone)
        << c.language;
  }
}

// A start while the last recording is being finished names that, with the
// same words as every other start, and saves nothing of the choice.
TEST_F(RegionCommands, LauncherWaitsForThePreviousRecording) {
  auto settings_state = std::make_shared<settings::SettingsState>();
  settings_state->documents.replace_app_settings(settings::default_settings());
  states.settings = settings_state;
  const settings::VideoSettings before = settings_state->snapshot().video;
  const std::string args =
      R"({"source":"screen:0","microphone":false,"countdownSeconds":5,"microphoneDeviceId":"m","cameraDeviceId":"c"})";
  struct Case {
    const char* name;
    bool supervisor_active, cleanup_unconfirmed, camera_streaming;
    const char* reply;
  };
  // Either an active supervisor or an unfinished camera stream is enough to refuse a start. The
  // last row sets the supervisor active and the clean-up unconfirmed together: the restart message
  // wins, since waiting would not help there.
  const Case cases[] = {
      {"supervisor finishing", true, false, false, "ERR The previous recording is still finishing."},
      {"camera stream not yet finalised", false, false, true, "ERR The previous recording is still finishing."},
      {"clean-up unconfirmed", true, true, false,
       "ERR Recording cleanup was not confirmed. Restart Vexlo before starting another recording."},
  };
  for (const Case& c : cases) {
    // All three conditions are written for each row, also when false, so nothing set by the row
    // before stays behind.
    state->supervisor->active.store(c.supervisor_active);
    {
      std::lock_guard l(state->supervisor->lock);
      state->supervisor->worker_cleanup_unconfirmed = c.cleanup_unconfirmed;
    }
    {
      std::lock_guard l(state->camera.lock);
      // Sealed stands for a camera stream that has ended its input but is not finalised; it holds
      // back a new start even when the supervisor is inactive.
      state->camera.state = c.camera_streaming ? CameraRecordingState::Sealed : CameraRecordingState::None;
    }
    EXPECT_EQ(call("start_presentation_from_launcher", args, "recording-controls"), c.reply) << c.name;
    EXPECT_EQ(settings_state->snapshot().video, before) << c.name;
  }
}

// The clean-up after a stop or a pause hides the countdown; a pause also
// gives the frame its paused shape again.
TEST_F(RegionCommands, CountdownCleanUpReshapesThePausedFrame) {
  struct Case {
    RecordingPhase phase;
    int updates;
  };
  // Only Paused asks for one frame update. In Finalizing and Recording the countdown is hidden and
  // the frame is left alone.
  const Case cases[] = {{RecordingPhase::Paused, 1}, {RecordingPhase::Finalizing, 0}, {RecordingPhase::Recording, 0}};
  for (const Case& c : cases) {
    {
      std::lock_guard l(state->runtime_lock);
      state->runtime.phase = c.phase;
    }
    // The counter runs on over all rows, so each row is judged by the difference and not by the
    // total.
    const int before = frame->updates.load();
    ASSERT_TRUE(dispatch_recording_countdown_cleanup(app, states, *state).ok());
    EXPECT_EQ(frame->updates.load() - before, c.updates) << static_cast<int>(c.phase);
    // No countdown callback may stay counted once the clean-up returns, and a hide that succeeded
    // must not ask for a restart; a leftover of either kind could hold back the next recording.
    EXPECT_EQ(state->supervisor->countdown_callbacks.load(), 0u);
    EXPECT_FALSE(state->supervisor->restart_required());
  }
}

}  // namespace
}  // namespace vexlo::recording_session
