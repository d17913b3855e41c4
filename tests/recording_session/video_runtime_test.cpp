// The runtime's published copy, the admission of a new recording operation
// and the supervisor gate's refusals.
#include <gtest/gtest.h>

#include <limits>

#include "vexlo/recording_session/session_start.h"
#include "vexlo/recording_session/video_runtime.h"

namespace vexlo::recording_session {
namespace {

// The test below compares the whole text, so this fixes each member's name, place and empty form:
// null for an absent value, false for a flag, 0 for a counter. Adding, renaming or moving a member
// in the writer means changing this string too. The adjacent literals join with nothing between
// them, so each piece carries its own trailing comma.
constexpr const char* kIdle =
    R"({"mode":null,"phase":"idle","region":null,"regionEditable":false,"outputPath":null,"audioPath":null,)"
    R"("systemAudioPath":null,"microphoneAudioPath":null,"projectPath":null,"error":null,"countdownRemaining":null,)"
    R"("resumePending":false,"frames":0,"droppedFrames":0,"durationMs":0,"estimatedBytes":0,)"
    R"("microphoneAvailable":false,"microphoneMuted":false,"durationAtMs":null})";

TEST(VideoRuntime, AFreshRuntimeIsIdleWithEveryMemberInOrder) {
  VideoRecordingState state;
  EXPECT_EQ(video_runtime_json(state.snapshot()), kIdle);
}

TEST(VideoRuntime, RegionIsWrittenWithANonFiniteScaleAsNull) {
  VideoRuntimeState s;
  s.mode = RecordingMode::Quick;
  s.phase = RecordingPhase::Paused;
  s.region = RecordingRegion{};
  s.region->screenNumber = 1;
  s.region->x = -5;
  s.region->y = 108;
  s.region->width = 576;
  s.region->height = 216;
  // JSON has no spelling for NaN, so the writer must turn this one number into null and still
  // write the rest of the region as usual.
  s.region->scaleFactor = std::numeric_limits<float>::quiet_NaN();
  s.countdownRemaining = 3;
  const std::string text = video_runtime_json(publish_video_runtime(s));
  // One unbroken fragment pins the order from mode to regionEditable as well as the values,
  // including the minus sign of x.
  EXPECT_NE(text.find(R"("mode":"quick","phase":"paused","region":{"screenNumber":1,"x":-5,"y":108,"width":576,)"
                      R"("height":216,"scaleFactor":null},"regionEditable":true,)"),
            std::string::npos)
      << text;
  // The comma ends the number, so a value such as 30 could not match.
  EXPECT_NE(text.find(R"("countdownRemaining":3,)"), std::string::npos) << text;
}

// The recorded time goes out with the monotonic instant it held at, in
// milliseconds to the microsecond; a reset keeps both, as it keeps the
// counters, and the next recording starts without either.
TEST(VideoRuntime, TheRecordedTimeCarriesTheInstantItHeld) {
  VideoRuntimeState s;
  s.phase = RecordingPhase::Recording;
  s.durationMs = 3000;
  // Divided by 1,000,000 this is 86400123.456789 ms. All fourteen digits have to reach the text,
  // so a writer that rounds to fewer fails below.
  s.durationAtNs = 86'400'123'456'789;
  const std::string text = video_runtime_json(publish_video_runtime(s));
  EXPECT_NE(text.find(R"("durationMs":3000,)"), std::string::npos) << text;
  // The closing brace shows that durationAtMs is the last member.
  EXPECT_NE(text.find(R"("durationAtMs":86400123.456789})"), std::string::npos) << text;
  // The reset is also what lets the next call through: admission refuses a state whose phase is
  // still Recording.
  reset_video_runtime(s);
  EXPECT_EQ(publish_video_runtime(s).durationAtNs, 86'400'123'456'789);
  ASSERT_TRUE(begin_quick_recording_operation(s, RecordingMode::Quick).ok());
  // Zero stands for no instant, and the writer shows it as null rather than as 0.
  EXPECT_EQ(publish_video_runtime(s).durationAtNs, 0);
  EXPECT_NE(video_runtime_json(publish_video_runtime(s)).find(R"("durationAtMs":null})"), std::string::npos);
}

TEST(VideoRuntime, RegionIsEditableOnlyInAPauseWithoutResumeCountdownOnAScreenArea) {
  struct Case {
    RecordingPhase phase;
    bool resume_pending;
    bool window;
    bool editable;
  };
  // Only the first row is editable. The next two each change one flag of it, and the others change
  // the phase with both flags clear, so a failing row points at the condition that broke.
  const Case cases[] = {
      {RecordingPhase::Paused, false, false, true},     {RecordingPhase::Paused, true, false, false},
      {RecordingPhase::Paused, false, true, false},     {RecordingPhase::Recording, false, false, false},
      {RecordingPhase::Countdown, false, false, false}, {RecordingPhase::Finalizing, false, false, false},
      {RecordingPhase::Ready, false, false, false},
  };
  for (const Case& c : cases) {
    VideoRuntimeState s;
    s.phase = c.phase;
    s.resumePending = c.resume_pending;
    // The region starts out empty, so it needs a value before its window flag can be set.
    s.region = RecordingRegion{};
    s.region->window = c.window;
    EXPECT_EQ(publish_video_runtime(s).regionEditable, c.editable) << phase_text(c.phase);
  }
}

TEST(RecordingAdmission, RefusalsComeInTheirOrder) {
  struct Case {
    const char* name;
    RecordingPhase phase;
    bool output_poisoned, output_held, audio_poisoned, audio_held;
    std::uint64_t generation;
    const char* refusal;  // empty: admitted
  };
  // The highest generation has no successor: adding one would wrap to 0. Admission must therefore
  // refuse at kMax but still accept kMax - 1, which becomes kMax.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Most refusal rows also set the conditions that are checked later, so the message proves which
  // check comes first: phase, output poisoned, output held, audio poisoned, audio held, then
  // generation. "output held", for example, has a poisoned audio gate and an exhausted generation
  // as well, yet must name the output.
  const Case cases[] = {
      {"selecting", RecordingPhase::Selecting, true, true, true, true, kMax, "another recording operation is already active"},
      {"countdown", RecordingPhase::Countdown, false, false, false, false, 1, "another recording operation is already active"},
      {"recording", RecordingPhase::Recording, false, false, false, false, 1, "another recording operation is already active"},
      {"paused", RecordingPhase::Paused, false, false, false, false, 1, "another recording operation is already active"},
      {"finalizing", RecordingPhase::Finalizing, false, false, false, false, 1, "another recording operation is already active"},
      {"output poisoned", RecordingPhase::Ready, true, true, true, true, kMax, "quick output close state unconfirmed"},
      {"output held", RecordingPhase::Ready, false, true, true, true, kMax, "quick output update close is held"},
      {"audio poisoned", RecordingPhase::Ready, false, false, true, true, kMax, "quick audio close state unconfirmed"},
      {"audio held", RecordingPhase::RecoverableError, false, false, false, true, kMax, "quick audio update close is held"},
      {"exhausted", RecordingPhase::Idle, false, false, false, false, kMax, "recording generation exhausted"},
      {"idle", RecordingPhase::Idle, false, false, false, false, 0, ""},
      {"ready", RecordingPhase::Ready, false, false, false, false, 7, ""},
      {"after an error", RecordingPhase::RecoverableError, false, false, false, false, kMax - 1, ""},
  };
  for (const Case& c : cases) {
    VideoRuntimeState s;
    s.phase = c.phase;
    s.quickOutputGate->poisoned = c.output_poisoned;
    s.quickOutputGate->held = c.output_held;
    s.quickAudioGate->poisoned = c.audio_poisoned;
    s.quickAudioGate->held = c.audio_held;
    s.generation = c.generation;
    // Leftovers of an earlier recording: a refusal has to leave the error standing, while an
    // admission clears the error, the path and the frame count.
    s.error = "old";
    s.outputPath = "/v/a.mp4";
    s.frames = 450;
    s.microphoneAvailable = true;
    const RecordingPhase before = c.phase;
    Status st = begin_quick_recording_operation(s, RecordingMode::Presentation);
    // An empty refusal text starts with the terminating zero, which selects the admitted branch.
    if (*c.refusal) {
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_EQ(st.error().message, c.refusal) << c.name;
      // A refused call must not leave a half-started operation, so the checks have to come before
      // the first write to the state.
      EXPECT_EQ(s.phase, before) << c.name;
      EXPECT_EQ(s.generation, c.generation) << c.name;
      EXPECT_EQ(s.error, "old") << c.name;
    } else {
      ASSERT_TRUE(st.ok()) << c.name;
      EXPECT_EQ(s.phase, RecordingPhase::Selecting) << c.name;
      EXPECT_EQ(s.generation, c.generation + 1) << c.name;
      EXPECT_EQ(s.mode, RecordingMode::Presentation) << c.name;
      EXPECT_FALSE(s.error || s.outputPath) << c.name;
      EXPECT_EQ(s.frames, 0u) << c.name;
      EXPECT_TRUE(s.microphoneAvailable) << c.name << ": the session start sets it";
    }
  }
}

TEST(RecordingAdmission, ResetToIdleKeepsCountersGenerationAndMicrophoneAvailability) {
  VideoRuntimeState s;
  // Admission raises the generation from 0 to 1, so the 1 expected at the end shows that the reset
  // neither advances nor clears it. The other fields are set afterwards because admission would
  // clear the frame count.
  ASSERT_TRUE(begin_quick_recording_operation(s, RecordingMode::Quick).ok());
  s.phase = RecordingPhase::Countdown;
  s.countdownRemaining = 2;
  s.microphoneAvailable = true;
  s.microphoneMuted = true;
  s.frames = 3;
  reset_video_runtime(s);
  EXPECT_EQ(s.phase, RecordingPhase::Idle);
  // Muting belongs to the recording that ended and is dropped, while availability outlives it.
  EXPECT_FALSE(s.mode || s.countdownRemaining || s.microphoneMuted);
  EXPECT_TRUE(s.microphoneAvailable);
  EXPECT_EQ(s.frames, 3u);
  EXPECT_EQ(s.generation, 1u);
}

TEST(PreviousRecording, APresentationWaitsForTheSupervisorAndTheCamera) {
  const char* finishing = "The previous recording is still finishing.";
  const char* restart = "Recording cleanup was not confirmed. Restart Vexlo before starting another recording.";
  struct Case {
    const char* name;
    bool active, restart_required, camera_recording, camera_poisoned;
    const char* refusal;
  };
  // "restart required" is active too, yet expects the restart text, so unconfirmed cleanup
  // outranks a running supervisor. In both camera rows the supervisor is inactive, which shows
  // that either camera condition refuses by itself.
  const Case cases[] = {
      {"finished", false, false, false, false, ""},
      {"supervisor active", true, false, false, false, finishing},
      {"restart required", true, true, false, false, restart},
      {"camera still recording", false, false, true, false, finishing},
      {"camera owner poisoned", false, false, false, true, finishing},
  };
  for (const Case& c : cases) {
    // A new state for each row keeps a camera recording started in one from refusing the next.
    VideoRecordingState state;
    state.supervisor->active = c.active;
    state.supervisor->worker_cleanup_unconfirmed = c.restart_required;
    if (c.camera_recording) {
      ASSERT_TRUE(begin_camera_recording(state.camera, 1, "/webcam-spool").ok());
    }
    state.camera.poisoned = c.camera_poisoned;
    Status s = ensure_previous_recording_finished(state, Language::English);
    // Success is mapped to the empty text, so one comparison checks both the verdict and the exact
    // message.
    EXPECT_EQ(s.ok() ? "" : s.error().message, std::string(c.refusal)) << c.name;
  }
}

TEST(CameraOwner, CleanupTexts) {
  // The two formatters differ only in the colon after "cleanup"; both keep the original error in
  // front.
  EXPECT_EQ(format_recording_cleanup_error("e", "MissingLease"), "e; recording cleanup MissingLease");
  EXPECT_EQ(format_recording_cleanup_failure("e", "MissingLease"), "e; recording cleanup: MissingLease");
}

}  // namespace
}  // namespace vexlo::recording_session
