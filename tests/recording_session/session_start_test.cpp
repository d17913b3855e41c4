// A recording's start on a real X server with the real capture worker:
// the area taken from a selection, the stop and the supervisor's way to a
// saved video; and the refusals and failures of the start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "vexlo/platform/audio_endpoints.h"
#include "vexlo/recording_session/session_controls.h"
#include "vexlo/recording_session/session_start.h"
#include "../recording/fake_audio_server.h"
#include "../update_safety/fixtures.h"

namespace vexlo::recording_session {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Runs recording starts from an admitted selection to their end, and breaks the start at one step
// after another to see what is left behind. The fixture scripts the window steps and keeps the
// notices, while state, update registry and camera ownership stay in the test's reach. On the good
// path admit() puts the runtime into Selecting, the start takes the area, frames are counted, a
// stop moves to Finalizing and the supervisor stores the result. Since that end comes
// asynchronously, tests poll for it with a deadline and one last check after it.
bool wait_until(const std::function<bool()>& f, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(25ms);
  return f();
}

// The program's side as the tests script it: the frame window's answer and
// the order of the window steps.
class ScriptedStart final : public UnbuiltSessionStartHooks {
 public:
  // Records the step before returning the scripted status, so a failing frame window still shows
  // up in the order of calls.
  Status show_recording_windows(const RecordingRegion&) override {
    calls.push_back("frame");
    return frame;
  }
  void place_camera_preview(const RecordingRegion& r) override {
    EXPECT_EQ(r.width, 320u);
    calls.push_back("camera preview");
  }
  // A test swaps this for an error to end the start at the frame window.
  Status frame = ok_status();
  std::vector<std::string> calls;
};

// Keeps the notices the user would see, in the language the test chose.
class NoticeSupervisor final : public UnbuiltSupervisorHooks {
 public:
  void notify(const std::string& text) override {
    // Notices can arrive from the supervisor while the test reads them, so both sides take the
    // lock.
    std::lock_guard l(mu);
    notices.push_back(text);
  }
  Language language() override { return chosen; }
  // Returns a copy made under the lock, so later notices do not change what the test is looking
  // at.
  std::vector<std::string> taken() {
    std::lock_guard l(mu);
    return notices;
  }
  // Read without the lock, so a test sets it before it starts a session.
  Language chosen = Language::English;

 private:
  std::mutex mu;
  std::vector<std::string> notices;
};

class SessionStart : public ::testing::Test {
 protected:
  SessionStart() {
    // Each test gets a folder named after itself, so saved videos of different tests do not mix.
    folder = stdfs::path(std::getenv("VEXLO_TEST_TMP") ? std::getenv("VEXLO_TEST_TMP") : "/tmp") /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    inputs.settings.directory = folder.string();
    inputs.safety = safety;
    // Without a countdown a successful start replies with the Recording phase straight away.
    inputs.settings.countdownSeconds = 0;
    inputs.settings.captureSystemAudio = false;
    inputs.settings.fps = 30;
    inputs.audio_services = [] { return platform::connect_audio_endpoints(); };
    // The test keeps its own pointers to these hooks, so it can change their answers between
    // starts and read what they collected.
    inputs.hooks = start;
    inputs.supervisor = supervisor;
  }

  // Brings the runtime to Selecting, the phase a start requires; without it the start answers
  // "recording is not selecting an area". The runtime lock guards the change, as it does for the
  // state's other users.
  void admit() {
    std::lock_guard l(state->runtime_lock);
    ASSERT_TRUE(begin_quick_recording_operation(state->runtime, RecordingMode::Quick).ok());
  }

  static RecordingRegion area() {
    RecordingRegion r;
    r.width = 320;
    r.height = 240;
    return r;
  }

  std::shared_ptr<VideoRecordingState> state = std::make_shared<VideoRecordingState>();
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
  std::shared_ptr<ScriptedStart> start = std::make_shared<ScriptedStart>();
  std::shared_ptr<NoticeSupervisor> supervisor = std::make_shared<NoticeSupervisor>();
  SessionStartInputs inputs;
  stdfs::path folder;
};

TEST_F(SessionStart, ARecordingStartsStopsAndIsSaved) {
  admit();
  auto reply = start_native_recording_session(state, area(), inputs);
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->phase, RecordingPhase::Recording);
  EXPECT_FALSE(reply->countdownRemaining) << "no countdown: never 0";
  // Waits for frames so that the stop ends a recording which has really captured something.
  ASSERT_TRUE(wait_until([&] { return state->snapshot().frames >= 10; })) << "no frames were counted";
  EXPECT_EQ(*safety->running_task_kinds(), std::vector<update_safety::TaskKind>{update_safety::TaskKind::Recording})
      << "the recording holds its update lease";
  EXPECT_TRUE(camera_owner_busy(state->camera)) << "the session's camera generation is open";
  // Default hooks: this test reads the state instead of listening for events.
  SessionControlHooks controls;
  ASSERT_TRUE(stop_video_recording(*state, controls).ok());
  EXPECT_EQ(state->snapshot().phase, RecordingPhase::Finalizing);
  // The checks below wait no further, so the supervisor has to store the phase, the output path
  // and the camera outcome before it clears active.
  ASSERT_TRUE(wait_until([&] { return !state->supervisor->active.load(); })) << "the supervisor never ended";
  const VideoRuntime done = state->snapshot();
  ASSERT_EQ(done.phase, RecordingPhase::Ready) << done.error.value_or("");
  ASSERT_TRUE(done.outputPath);
  EXPECT_TRUE(stdfs::exists(*done.outputPath));
  EXPECT_EQ(stdfs::path(*done.outputPath).parent_path(), folder);
  EXPECT_FALSE(state->active_handles());
  EXPECT_EQ(safety->counts()->leases, 0u) << "the tail completed the lease";
  EXPECT_FALSE(camera_owner_busy(state->camera)) << "the camera outcome was stored";
  ASSERT_TRUE(state->snapshot().outputPath);
  {
    // The receipt is read from the runtime itself, hence the lock, which is let go again before
    // the notices are read.
    std::lock_guard l(state->runtime_lock);
    ASSERT_TRUE(state->runtime.quickOutputReceipt && state->runtime.quickOutputReceipt->held);
    EXPECT_TRUE(verify_quick_output(*state->runtime.quickOutputReceipt->held).ok()) << "the receipt holds the saved file";
  }
  const std::vector<std::string> notices = supervisor->taken();
  // A clean run gives one notice only; a replaced device would add another in front of it.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("Video saved: ")) << notices[0];
}

TEST_F(SessionStart, AGoneMicrophoneIsReplacedAndNamed) {
  inputs.settings.captureMicrophone = true;
  // A device id the fake server does not offer, which forces the fallback to its default
  // microphone.
  inputs.settings.microphoneDeviceId = "gone-microphone";
  inputs.audio_services = recording::fake_services({48000, 2, 32, 8, true}, std::make_shared<recording::FakeScript>(),
                                                  std::make_shared<recording::FakeScript>());
  supervisor->chosen = Language::Ukrainian;
  admit();
  auto reply = start_native_recording_session(state, area(), inputs);
  // A missing device does not fail the start; the user is told by a notice instead.
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  ASSERT_TRUE(wait_until([&] { return state->snapshot().frames >= 10; })) << "no frames were counted";
  SessionControlHooks controls;
  ASSERT_TRUE(stop_video_recording(*state, controls).ok());
  ASSERT_TRUE(wait_until([&] { return !state->supervisor->active.load(); })) << "the supervisor never ended";
  const std::vector<std::string> notices = supervisor->taken();
  // Only the first notice is compared, since the notice about the finished video can follow it.
  ASSERT_FALSE(notices.empty());
  // The fake server's default microphone is "in".
  EXPECT_EQ(notices[0], "Вибраний звуковий пристрій недоступний. Запис іде з пристрою: in");
  EXPECT_EQ(audio_fallback_text(Language::English, "Mic"),
            "The chosen sound device is not available. Recording from: Mic");
}

// A gate shut until a restart refuses the start with the sentence that
// says what to do, in the interface language, whichever clean-up failed.
TEST_F(SessionStart, AShutGateRefusesTheStartWithTheRestartSentence) {
  struct Case {
    bool worker, callback;
    Language language;
    const char* text;
  };
  // One row for each flag that shuts the gate. The first also has active set and still expects the
  // restart sentence, so the clean-up flags must be looked at before the plain "still active"
  // refusal.
  const Case cases[] = {
      {true, false, Language::Ukrainian,
       "Очищення після запису не підтверджено. Перезапустіть Vexlo, перш ніж починати новий запис."},
      {false, true, Language::English,
       "Recording cleanup was not confirmed. Restart Vexlo before starting another recording."},
  };
  for (const Case& c : cases) {
    // A new state for each row, so that the flags of one cannot shut the gate for the next.
    state = std::make_shared<VideoRecordingState>();
    supervisor->chosen = c.language;
    state->supervisor->worker_cleanup_unconfirmed = c.worker;
    state->supervisor->callback_cleanup_unconfirmed = c.callback;
    state->supervisor->active = c.worker;  // a worker's unconfirmed end leaves the gate active
    // Admitted first, so the refusal cannot come from the phase.
    admit();
    auto refused = start_native_recording_session(state, area(), inputs);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, c.text);
    // The number is the same for both languages, so a caller can recognise this refusal without
    // comparing translated text.
    EXPECT_EQ(recording_refusal_number(refused.error()), 1);
  }
}

TEST_F(SessionStart, RefusalsAndFailures) {
  // Started without admit(), so the runtime is still Idle and must stay so.
  auto idle = start_native_recording_session(state, area(), inputs);
  ASSERT_FALSE(idle.ok());
  EXPECT_EQ(idle.error().message, "recording is not selecting an area");
  EXPECT_EQ(state->snapshot().phase, RecordingPhase::Idle);
  EXPECT_FALSE(state->supervisor->active.load()) << "the generation was given back";

  admit();
  // This failure comes after the area was taken, so unlike the refusal above it moves the runtime
  // to RecoverableError and keeps the message there.
  start->frame = make_error("X", "frame window failed");
  auto failed = start_native_recording_session(state, area(), inputs);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "frame window failed");
  EXPECT_EQ(state->snapshot().phase, RecordingPhase::RecoverableError);
  EXPECT_EQ(state->snapshot().error, "frame window failed");
  admit();  // a new quick recording can be admitted afterwards
  EXPECT_EQ(state->snapshot().phase, RecordingPhase::Selecting);

  // After the area was taken: the update lease and the camera generation.
  const auto refused_after_area = [&](const char* name, const std::string& prefix) {
    // The first use finds the runtime already in Selecting from the admission above; later uses
    // come from RecoverableError and need a new one.
    if (state->snapshot().phase != RecordingPhase::Selecting) admit();
    auto r = start_native_recording_session(state, area(), inputs);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(r.error().message.starts_with(prefix)) << name << ": " << r.error().message;
    EXPECT_EQ(state->snapshot().phase, RecordingPhase::RecoverableError) << name;
    EXPECT_EQ(state->snapshot().error, r.error().message) << name;
    EXPECT_FALSE(state->supervisor->active.load()) << name;
    // The last use passes no registry, so there are no leases to count.
    if (inputs.safety) {
      EXPECT_EQ(inputs.safety->counts()->leases, 0u) << name << ": no lease is left behind";
    }
  };
  // Lets the frame window succeed again, so the failures below have the cause each case names.
  start->frame = ok_status();
  // The test takes the camera generation itself, so the start finds it occupied.
  auto camera_busy = begin_camera_recording(state->camera, 1, "/webcam-spool");
  ASSERT_TRUE(camera_busy.ok());
  refused_after_area("camera busy", "Previous webcam is still preserving data");
  // Gives that generation an outcome, which frees the camera; otherwise the next cases would fail
  // for the same reason.
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, *camera_busy, std::nullopt).ok());
  update_safety::testing::Populated preparing;
  ASSERT_TRUE(preparing.begin().ok());
  // Hands the start a registry on which an update preparation has begun, so no recording lease is
  // granted.
  inputs.safety = std::make_shared<update_safety::UpdateSafety>(preparing.safety);
  refused_after_area("update preparation", "Recording update safety: ");
  EXPECT_FALSE(camera_owner_busy(state->camera)) << "no camera generation was opened";
  // A missing registry refuses the start; it does not mean that recording may go on without a
  // lease.
  inputs.safety = nullptr;
  refused_after_area("no registry", "Recording update safety: update safety is not configured");
  admit();

  // Set by hand with no worker behind it. Both clean-up flags are clear, so the plain busy message
  // is expected and not the restart sentence.
  state->supervisor->active = true;
  auto busy = start_native_recording_session(state, area(), inputs);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().message, "recording supervisor is still active or cleaning up");
  EXPECT_EQ(state->snapshot().phase, RecordingPhase::Selecting) << "refused before it touches the runtime";
}

// Only a presentation moves the camera preview, and before its frame and
// controls appear, so the preview never jumps after the recording shows.
TEST_F(SessionStart, APresentationPlacesTheCameraPreviewBeforeTheFrame) {
  struct Case {
    RecordingMode mode;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {{RecordingMode::Quick, {"frame"}},
                                   {RecordingMode::Presentation, {"camera preview", "frame"}}};
  for (const Case& c : cases) {
    {
      std::lock_guard l(state->runtime_lock);
      // Puts each round at the same starting point, as the failed start before it left
      // RecoverableError.
      state->runtime.phase = RecordingPhase::Idle;
      ASSERT_TRUE(begin_quick_recording_operation(state->runtime, c.mode).ok());
    }
    start->calls.clear();
    // The failure ends the start once both steps of interest are recorded, so neither round leaves
    // a running session behind.
    start->frame = make_error("X", "frame window failed");
    (void)start_native_recording_session(state, area(), inputs);
    // Comparing the whole list checks the order for a presentation and also that a quick recording
    // never places the preview.
    EXPECT_EQ(start->calls, c.calls) << static_cast<int>(c.mode);
  }
}

}  // namespace
}  // namespace vexlo::recording_session
