// Stop, pause, resume and mute against a session's real control handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexlo/recording_session/session_controls.h"

namespace vexlo::recording_session {
namespace {

// Calls the stop, pause, resume and mute functions directly and checks the reply, the runtime
// snapshot and the flags on the session's handles. No capture worker runs: the test plays its part
// by confirming a pause or by setting the phase by hand. The hooks turn each announced runtime
// into JSON text and run the countdown clean-up through the supervisor's admission, so a test can
// make that clean-up fail by changing the supervisor. A command is refused until start() has
// planted a session.
class SessionControls : public ::testing::Test {
 protected:
  SessionControls() {
    // Keeps the text as it was when announced, so later changes to the state cannot alter what a
    // test finds in the event.
    hooks.sink.changed = [this](const VideoRuntime& r) { events.push_back(video_runtime_json(r)); };
    hooks.countdown_cleanup = [this]() -> Status {
      // A refused admission leaves the hook here with its error, which becomes the command's
      // reply. An accepted one is released at once, so that the next clean-up can be admitted.
      VX_ASSIGN_OR_RETURN(CountdownCallbackAdmission admission, admit_countdown_callback(state.supervisor));
      admission.release(false);
      return {};
    };
  }

  void start(RecordingPhase phase, bool microphone = true) {
    // The copy shares the flags behind the handles' pointers, so a test sees through its own
    // handles what a command set through the state.
    state.active_session = handles;
    state.runtime.mode = RecordingMode::Quick;
    state.runtime.phase = phase;
    state.runtime.microphoneAvailable = microphone;
    // Clears the mute left by an earlier round; a refused round in the mute table expects false
    // right after accepted ones.
    state.runtime.microphoneMuted = false;
    state.runtime.region = RecordingRegion{};
  }

  // Stands in for the worker's acknowledgement of a pause. The control's lock is taken because the
  // pause bookkeeping is shared with the code that resumes.
  void confirm_pause() {
    std::lock_guard l(handles.control->lock);
    handles.control->pause_start = monotonic_now();
  }

  // Success becomes an empty string, so one column of a table can hold both accepted and refused
  // outcomes.
  std::string reply(const Status& s) { return s.ok() ? "" : s.error().message; }
  RecordingPhase phase() { return state.snapshot().phase; }

  VideoRecordingState state;
  recording::RecordingHandles handles;
  SessionControlHooks hooks;
  std::vector<std::string> events;
};

TEST_F(SessionControls, WithoutASessionEveryCommandRefusesAndNothingIsEmitted) {
  EXPECT_EQ(reply(stop_video_recording(state, hooks)), "video recording is not active");
  EXPECT_EQ(reply(set_video_recording_paused(state, true, hooks)), "video recording is not active");
  EXPECT_EQ(reply(set_video_recording_paused(state, false, hooks)), "video recording is not active");
  EXPECT_EQ(reply(set_video_microphone_muted(state, true, hooks)), "video recording is not active");
  EXPECT_TRUE(events.empty());
}

TEST_F(SessionControls, StopByPhase) {
  struct Case {
    RecordingPhase phase;
    const char* reply;
    bool stopped, event;
  };
  // A stop during the countdown is accepted and closes the control, but announces nothing here.
  // The refused phases must leave both the stop flag and the control untouched.
  const Case cases[] = {
      {RecordingPhase::Countdown, "", true, false},
      {RecordingPhase::Recording, "", true, true},
      {RecordingPhase::Paused, "", true, true},
      {RecordingPhase::Selecting, "recording cannot finalize from the current state", false, false},
      {RecordingPhase::Ready, "recording cannot finalize from the current state", false, false},
  };
  for (const Case& c : cases) {
    // Fresh handles for each case: a stop flag or closed control left from Paused would make the
    // Selecting case look stopped.
    handles = recording::RecordingHandles{};
    events.clear();
    start(c.phase);
    // Gives the stop a pending resume to clear; without these two values the null and false looked
    // for in the event would prove nothing.
    state.runtime.resumePending = true;
    state.runtime.countdownRemaining = 2;
    EXPECT_EQ(reply(stop_video_recording(state, hooks)), c.reply) << phase_text(c.phase);
    EXPECT_EQ(handles.stop->load(), c.stopped) << phase_text(c.phase);
    EXPECT_EQ(handles.control->closed, c.stopped) << phase_text(c.phase);
    // An assertion that ends the test, because events[0] is read next.
    ASSERT_EQ(events.size(), c.event ? 1u : 0u) << phase_text(c.phase);
    if (c.event) {
      EXPECT_NE(events[0].find(R"("phase":"finalizing")"), std::string::npos);
      EXPECT_NE(events[0].find(R"("countdownRemaining":null,"resumePending":false)"), std::string::npos) << events[0];
    }
  }
}

TEST_F(SessionControls, AStopRefusedItsCountdownCleanUpStillAnnouncesTheFinalizingPhase) {
  start(RecordingPhase::Recording);
  // Makes the admission inside the clean-up hook fail. The error is returned, yet the stop flag
  // and the Finalizing phase stay in place.
  state.supervisor->update_close = 1;
  EXPECT_EQ(reply(stop_video_recording(state, hooks)), "Recording countdown close is preparing or unconfirmed");
  EXPECT_EQ(phase(), RecordingPhase::Finalizing);
  EXPECT_TRUE(handles.stop->load());
  ASSERT_EQ(events.size(), 1u) << "the pages must not keep showing recording";
  EXPECT_NE(events[0].find(R"("phase":"finalizing")"), std::string::npos);
}

TEST_F(SessionControls, PauseAndResume) {
  start(RecordingPhase::Recording);
  ASSERT_EQ(reply(set_video_recording_paused(state, true, hooks)), "");
  EXPECT_TRUE(handles.pause->load());
  EXPECT_EQ(phase(), RecordingPhase::Recording) << "the worker confirms the pause";
  EXPECT_EQ(events.size(), 1u);

  EXPECT_EQ(reply(set_video_recording_paused(state, false, hooks)), "Recording cannot resume now")
      << "the worker has not acknowledged the pause";
  confirm_pause();
  EXPECT_EQ(reply(set_video_recording_paused(state, false, hooks)), "recording resume countdown is not active")
      << "phase still recording: the resume stays scheduled";

  // Moves the phase by hand, as no worker is there to do it; the resume refused just above needed
  // this phase.
  state.runtime.phase = RecordingPhase::Paused;
  request_recording_pause(handles);  // drops the scheduled resume
  ASSERT_EQ(reply(set_video_recording_paused(state, false, hooks)), "");
  EXPECT_TRUE(state.snapshot().resumePending);
  // The countdown starts at 3 within the call itself, and nothing in this test ticks it down.
  EXPECT_EQ(state.snapshot().countdownRemaining, 3);
  EXPECT_EQ(reply(set_video_recording_paused(state, false, hooks)), "Recording resume countdown is already active");

  // Leaves the cancellation's own event as the only one counted below.
  events.clear();
  ASSERT_EQ(reply(set_video_recording_paused(state, true, hooks)), "") << "a pause while paused cancels the countdown";
  EXPECT_FALSE(state.snapshot().resumePending);
  EXPECT_FALSE(state.snapshot().countdownRemaining);
  EXPECT_EQ(events.size(), 1u);

  // The phase is still Paused, so this flag alone causes the refusal.
  state.area_change_pending = true;
  EXPECT_EQ(reply(set_video_recording_paused(state, false, hooks)), "Finish changing the recording area before resuming");
  state.area_change_pending = false;
  state.runtime.phase = RecordingPhase::Finalizing;
  EXPECT_EQ(reply(set_video_recording_paused(state, true, hooks)), "Recording cannot change pause state now");
}

TEST_F(SessionControls, APauseWhoseCleanUpFailsStillAnnouncesTheCancelledCountdown) {
  start(RecordingPhase::Paused);
  state.runtime.resumePending = true;
  state.runtime.countdownRemaining = 2;
  // Fails the clean-up with a different message than update_close does. The countdown fields must
  // be cleared and announced all the same, or the pages would go on showing a countdown.
  state.supervisor->poisoned = true;
  EXPECT_EQ(reply(set_video_recording_paused(state, true, hooks)), "Recording countdown state is unconfirmed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("countdownRemaining":null,"resumePending":false)"), std::string::npos) << events[0];
}

TEST_F(SessionControls, MuteByPhase) {
  struct Case {
    RecordingPhase phase;
    bool microphone;
    const char* reply;
  };
  // The Finalizing and Ready rows have a microphone, so the phase refuses them; the last row has a
  // phase that allows muting, so the missing microphone does.
  const Case cases[] = {
      {RecordingPhase::Countdown, true, ""},
      {RecordingPhase::Recording, true, ""},
      {RecordingPhase::Paused, true, ""},
      {RecordingPhase::Finalizing, true, "microphone state cannot change now"},
      {RecordingPhase::Ready, true, "microphone state cannot change now"},
      {RecordingPhase::Recording, false, "microphone capture is not enabled"},
  };
  for (const Case& c : cases) {
    handles = recording::RecordingHandles{};
    events.clear();
    start(c.phase, c.microphone);
    EXPECT_EQ(reply(set_video_microphone_muted(state, true, hooks)), c.reply) << phase_text(c.phase);
    const bool accepted = !*c.reply;
    // The flag on the handles and the field in the runtime must agree, whether the mute was
    // accepted or refused.
    EXPECT_EQ(handles.microphone_muted->load(), accepted);
    EXPECT_EQ(state.snapshot().microphoneMuted, accepted);
    EXPECT_EQ(events.size(), accepted ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vexlo::recording_session
