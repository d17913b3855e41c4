// The supervisor fed through the worker's channel: phases, the pages'
// events and the desktop notices for sequences of worker events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/platform/main_loop.h"
#include "vexlo/recording_session/disk_space.h"
#include "vexlo/recording_session/session_start.h"
#include "vexlo/recording_session/stopped_recording.h"
#include "vexlo/recording_session/supervisor.h"
#include "../core/scratch_dir.h"
#include "../media/recording_package_support.h"

namespace vexlo::recording_session {
namespace {

namespace ev = recording::worker_event;
using Event = recording::RecordingWorkerEvent;

// The saved files are real: the supervisor holds them for their receipts.
// The writers' records of them, as the recorder hands them over.
struct WrittenFiles {
  std::shared_ptr<const media::FinishedOutput> video, audio;
};

// Goes through the media writer's own staging and finishing, with the text written in between, so
// the result is a genuine record of a file on disk. A failure at either end gives a null record
// and no test failure here.
std::shared_ptr<const media::FinishedOutput> write_as_recorded(const std::string& path, const std::string& bytes) {
  auto staged = media::create_staged_output(path);
  if (!staged.ok()) return nullptr;
  testing::write_text(path, bytes);
  auto finished = media::finish_staged_output(std::move(*staged));
  if (!finished.ok()) return nullptr;
  return std::make_shared<const media::FinishedOutput>(std::move(*finished));
}

// One directory for the whole run, made at first use. It has to outlast the single tests, because
// the records made of its files are shared between them.
const testing::ScratchDir& videos() {
  static const testing::ScratchDir dir;
  return dir;
}

// Both files are written once, at first use. The directory is finished before these records are,
// so at exit the records are destroyed first and the directory after them.
const WrittenFiles& written() {
  static const WrittenFiles files{write_as_recorded(videos() / "Vexlo_a.mp4", "video bytes"),
                                  write_as_recorded(videos() / "Vexlo_a.m4a", "audio bytes")};
  return files;
}

// A saved quick recording whose paths and records name the same two files. The expected notices
// and statistics rest on its numbers: 450 frames, and 15'042 ms, which reads as 15 sec. in a
// notice and is counted in full in the usage.
recording::RecordingOutcome outcome_with_audio() {
  recording::RecordingOutcome o;
  o.output_path = videos() / "Vexlo_a.mp4";
  o.audio_path = videos() / "Vexlo_a.m4a";
  o.quick_output = written().video;
  o.quick_audio_output = written().audio;
  o.frames = 450;
  o.duration_ms = 15'042;
  return o;
}

// The error code is the same for every failure made here, so what separates a cancellation, a
// plain failure and an unconfirmed end in the tables is the message text and the phase the run was
// in.
Event failed(std::string message) { return ev::Finished{make_error("RECORDING_WORKER", std::move(message))}; }

const std::string kRestart = "Recording cleanup was not confirmed. Restart Vexlo before starting another recording.";
const std::string kRestartRu =
    "Очистка после записи не подтверждена. Перезапустите Vexlo, прежде чем начинать новую запись.";
const std::string kRestartUk = "Очищення після запису не підтверджено. Перезапустіть Vexlo, перш ніж починати новий запис.";

// Declared ahead because the hooks refer to the run while the run creates the hooks; the hooks'
// bodies follow once the run is complete.
struct SupervisedRun;

// Writes what the supervisor told the pages and the user into the run.
class RunHooks final : public SupervisorHooks {
 public:
  explicit RunHooks(SupervisedRun& run) : run_(run) {}
  void runtime_changed(const VideoRuntime& r) override;
  void notify(const std::string& text) override;
  Language language() override;
  Status post_window_job(WindowJob, std::uint8_t, CountdownCallbackAdmission admission) override;
  void record_usage(std::uint64_t ms) override;
  Status ui_cleanup() override;

 private:
  // A plain reference, so the run has to outlive the hooks. It does, as they are made inside go
  // and used while the supervisor works for it.
  SupervisedRun& run_;
};

// One recording from admission to tail. A test sets the fields it cares about, calls go once and
// then compares the lists that the hooks filled and the state the supervisor left.
struct SupervisedRun {
  std::vector<std::string> events;  // "phase countdownRemaining resumePending frames"
  std::vector<std::string> reported;  // "durationMs@durationAtNs"
  std::vector<std::string> notices;
  std::vector<std::uint64_t> usage;  // durations added to the usage statistics
  std::shared_ptr<VideoRecordingState> state = std::make_shared<VideoRecordingState>();
  // Set up before go: marks on the tracker or the control made here are what the supervisor finds,
  // since go passes these same handles on.
  recording::RecordingHandles handles;
  Language language = Language::English;
  RecordingMode mode = RecordingMode::Quick;
  // What the window clean-up answers. As it stands it reports success; an error makes the end
  // unconfirmed even when the video was saved.
  Status ui_cleanup;
  bool update_close_claim = false;  // claimed once the recording runs
  bool window_steps_fail = false;

  // Brings the state to the given phase as if a recording had got that far, queues the events and
  // runs the supervisor to its end on this thread. The results can be compared as soon as it
  // returns, without waiting.
  void go(RecordingPhase phase, const std::vector<Event>& sequence) {
    state->runtime.mode = mode;
    state->runtime.phase = phase;
    // A countdown begins at 3, so a row that expects 2 proves that a tick was applied. In other
    // phases there is no count to show.
    state->runtime.countdownRemaining = phase == RecordingPhase::Countdown ? std::optional<std::uint8_t>(3) : std::nullopt;
    // Fills the slot of the running session, which gives the tail something to empty; the event
    // table checks that it did.
    state->active_session = handles;
    auto admission = admit_recording(state->supervisor);
    ASSERT_TRUE(admission.ok());
    // Has to follow the admission, because a gate already claimed would refuse it. This is an
    // update close arriving while the recording runs.
    if (update_close_claim) state->supervisor->update_close = 1;
    SupervisorContext context;
    context.state = state;
    context.handles = handles;
    context.admission.emplace(std::move(*admission));
    context.hooks = std::make_shared<RunHooks>(*this);
    {
      auto send = context.channel.sender();
      for (const Event& e : sequence) send(e);
    }  // the worker is gone: the channel closes after the queued events
    supervise_recording_session(std::move(context));
  }
};

void RunHooks::runtime_changed(const VideoRuntime& r) {
  // A missing count and a missing resume are written as dashes, so a tick to 2 in the countdown
  // reads "countdown 2 - 0".
  run_.events.push_back(std::string(phase_text(r.phase)) + " " +
                        (r.countdownRemaining ? std::to_string(*r.countdownRemaining) : "-") + " " +
                        (r.resumePending ? "resume" : "-") + " " + std::to_string(r.frames));
  // Added in the same call as the line in events, so entries at the same index in both lists
  // describe the same announcement.
  run_.reported.push_back(std::to_string(r.durationMs) + "@" + std::to_string(r.durationAtNs));
}
void RunHooks::notify(const std::string& text) { run_.notices.push_back(text); }
Language RunHooks::language() { return run_.language; }
Status RunHooks::post_window_job(WindowJob, std::uint8_t, CountdownCallbackAdmission admission) {
  // Stands for a window that runs its step at once. The admission has to be released: dropped as
  // it is, it would count as a failed step and shut the gate in every countdown test.
  admission.release(run_.window_steps_fail);
  // Success is returned even when the step is to fail, so the supervisor can learn of the failure
  // through the gate and not from this answer.
  return ok_status();
}
void RunHooks::record_usage(std::uint64_t ms) { run_.usage.push_back(ms); }
Status RunHooks::ui_cleanup() { return run_.ui_cleanup; }

TEST(RecordingSupervisor, EventSequences) {
  struct Case {
    const char* name;
    RecordingPhase start;
    std::vector<Event> sequence;
    std::vector<std::string> events;
    std::vector<std::string> notices;
  };
  // The too-little-room row shows the rounding: 1'234'567 bytes become 1 MB and 167'772'160 become
  // 167 MB, in millions with the rest cut off. The finalizing row still announces the report, but
  // its 90 frames are not taken over. An unconfirmed end is announced twice, once for the failure
  // and once for the tail.
  const Case cases[] = {
      {"countdown tick 0 keeps the count",
       RecordingPhase::Countdown,
       {ev::Countdown{2}, ev::Countdown{0}, ev::Started{}, ev::Progress{30, 1, 1000, 4096}},
       {"countdown 2 - 0", "countdown 2 - 0", "recording - - 0", "recording - - 30"},
       {}},
      {"pause repeated",
       RecordingPhase::Recording,
       {ev::PauseChanged{true}, ev::PauseChanged{true}, ev::PauseChanged{false}},
       {"paused - - 0", "paused - - 0", "recording - - 0"},
       {}},
      {"statistics while finalizing are ignored",
       RecordingPhase::Recording,
       {ev::Finalizing{}, ev::Progress{90, 0, 3000, 1}},
       {"finalizing - - 0", "finalizing - - 0"},
       {}},
      {"cancel before start",
       RecordingPhase::Countdown,
       {failed("recording was cancelled before it started")},
       {"idle - - 0"},
       {}},
      {"a failure",
       RecordingPhase::Recording,
       {failed("not enough disk space for recording: 52 MB available, 134 MB required")},
       {"recoverableError - - 0"},
       {"not enough disk space for recording: 52 MB available, 134 MB required"}},
      {"too little room to start, told in the person's words",
       RecordingPhase::Countdown,
       {ev::Finished{check_free_disk_space(1'234'567, 167'772'160).error()}},
       {"recoverableError - - 0"},
       {"There is not enough free disk space to start recording (1 MB free, 167 MB needed): free some space and "
        "try again."}},
      {"unconfirmed publication",
       RecordingPhase::Finalizing,
       {failed("RECORDING_PUBLICATION_UNCONFIRMED: rename failed")},
       {"recoverableError - - 0", "recoverableError - - 0"},
       {kRestart}},
      {"completed with separate audio",
       RecordingPhase::Finalizing,
       {ev::Finished{outcome_with_audio()}},
       {"ready - - 0"},
       {"Video and separate audio saved: 450 frames, 15 sec."}},
  };
  for (const Case& c : cases) {
    SupervisedRun run;
    run.go(c.start, c.sequence);
    EXPECT_EQ(run.events, c.events) << c.name;
    EXPECT_EQ(run.notices, c.notices) << c.name;
    // Rows without a Finished event pass here too: the closed channel empties the slot, adds no
    // announcement or notice, and leaves the gate open.
    EXPECT_FALSE(run.state->active_handles()) << c.name << ": the slot is empty after the tail";
    // The last announcement tells whether the row saved a video; reading it needs at least one
    // expected event in every row.
    const bool saved = c.events.back().starts_with("ready");
    EXPECT_EQ(run.usage, saved ? std::vector<std::uint64_t>{15'042} : std::vector<std::uint64_t>{})
        << c.name << ": only a saved recording counts in the usage statistics";
    // Derived from the expected notices: a row that ends by asking for a restart must find the
    // gate shut, and the others must get a new admission.
    const bool confirmed = c.notices.empty() || !c.notices.back().ends_with(kRestart);
    EXPECT_EQ(admit_recording(run.state->supervisor).ok(), confirmed) << c.name;
  }
}

TEST(RecordingSupervisor, ResumeTicksOfAStaleGenerationOrOutOfRangeAreDropped) {
  SupervisedRun run;
  {
    // The lock is given up at the end of this block, before the supervisor runs on this thread
    // with the same control.
    std::lock_guard l(run.handles.control->lock);
    // The current resume is number 5. The tick {4, 2} belongs to an earlier one, and {5, 4} and
    // {5, 0} carry counts outside the range, so {5, 2} is the one that shows.
    run.handles.control->resume_generation = 5;
    run.handles.control->pause_start = monotonic_now();
    run.handles.control->resume_deadline = monotonic_now();
  }
  run.handles.pause->store(true);
  run.go(RecordingPhase::Paused, {ev::ResumeCountdown{4, 2}, ev::ResumeCountdown{5, 4}, ev::ResumeCountdown{5, 0},
                                  ev::ResumeCountdown{5, 2}, ev::PauseChanged{false}});
  // Two announcements for five events: a dropped tick is not announced at all. The resume then
  // clears both the count and the pending mark.
  EXPECT_EQ(run.events, (std::vector<std::string>{"paused 2 resume 0", "recording - - 0"}));
}

// The pages learn the recorded time with the instant the worker had it: its
// start, each report, the pause where it stood and the resume.
TEST(RecordingSupervisor, TheRecordedTimeGoesOutWithTheInstantItHeld) {
  SupervisedRun run;
  // The instants fit the durations: 1000 ms are reported one second after the start at 5 s, and
  // the pause holds 1600 ms at 6.6 s. The resume at 9.6 s still says 1600, so the three paused
  // seconds are not recorded time, and 400 ms later the report says 2000.
  run.go(RecordingPhase::Countdown,
         {ev::Countdown{1}, ev::Started{5'000'000'000}, ev::Progress{30, 0, 1000, 1, 6'000'000'000},
          ev::PauseChanged{true, 1600, 6'600'000'000}, ev::PauseChanged{false, 1600, 9'600'000'000},
          ev::Progress{60, 0, 2000, 1, 10'000'000'000}});
  EXPECT_EQ(run.reported, (std::vector<std::string>{"0@0", "0@5000000000", "1000@6000000000", "1600@6600000000",
                                                    "1600@9600000000", "2000@10000000000"}));
}

TEST(RecordingSupervisor, SavedNoticeInEachLanguage) {
  struct Case {
    Language language;
    bool audio;
    const char* text;
  };
  // The notice depends on whether there is a separate audio file as well as on the language; the
  // frame count and the whole seconds are the same throughout.
  const Case cases[] = {
      {Language::English, false, "Video saved: 450 frames, 15 sec."},
      {Language::English, true, "Video and separate audio saved: 450 frames, 15 sec."},
      {Language::Russian, false, "Видео сохранено: 450 кадр., 15 сек."},
      {Language::Russian, true, "Видео и отдельный звук сохранены: 450 кадр., 15 сек."},
      {Language::Ukrainian, false, "Відео збережено: 450 кадр., 15 с."},
      {Language::Ukrainian, true, "Відео й окремий звук збережено: 450 кадр., 15 с."},
  };
  for (const Case& c : cases) {
    SupervisedRun run;
    run.language = c.language;
    auto outcome = outcome_with_audio();
    // The path and the writer's record go together. Removing one alone would describe a recording
    // that claims audio in one place and not in the other.
    if (!c.audio) {
      outcome.audio_path.reset();
      outcome.quick_audio_output.reset();
    }
    run.go(RecordingPhase::Finalizing, {ev::Finished{outcome}});
    EXPECT_EQ(run.notices, std::vector<std::string>{c.text});
  }
}

// A recording stopped by a full disk: the user reads one sentence, once.
// When the worker kept the file and let every writer go, the stop is
// confirmed and the next recording may start; when its end stayed
// unconfirmed, the worker's text stays the runtime's error (the log has
// it), the gate stays shut, and the same notice says a restart is needed.
TEST(RecordingSupervisor, AFullDiskIsOneSentenceInEachLanguage) {
  // The text of an unconfirmed end, with two prefixes before the writer's own message. It must
  // appear in the runtime's error and never in a notice.
  const std::string worker_text =
      "RECORDING_CAPTURE_CLEANUP_UNCONFIRMED: RECORDING_PUBLICATION_UNCONFIRMED: write audio sample: No space left on "
      "device (-28)";
  const std::string kept_text = "write video sample: No space left on device (-28)";
  const std::string& restart_en = kRestart;
  const std::string& restart_ru = kRestartRu;
  const std::string& restart_uk = kRestartUk;
  struct Case {
    Language language;
    std::uint64_t recorded_ms;
    const char* code;
    bool kept;  // the worker's kept detail, no prefixes
    std::string text;
  };
  // The stop time is cut to whole seconds, so 3'400 ms is 0:03. 754'000 ms are 754 seconds, or
  // 12:34, and from an hour on the hours are added: 3'727'000 ms give 1:02:07. Where the file was
  // not confirmed as kept, the restart sentence follows in the same notice.
  const Case cases[] = {
      {Language::English, 3'400, "MEDIA_WRITER_DISK_FULL", false,
       "The disk is full: the recording stopped at 0:03 and is in the Gallery under Interrupted recordings; free "
       "some space and press Recover there. " + restart_en},
      {Language::Russian, 754'000, "MEDIA_WRITER_DISK_FULL", false,
       "Диск заполнен: запись остановлена на 12:34 и лежит в Галерее среди прерванных записей; освободите место и "
       "нажмите там «Восстановить». " + restart_ru},
      {Language::Ukrainian, 3'727'000, "MEDIA_WRITER_DISK_FULL", false,
       "Диск заповнено: запис зупинено на 1:02:07, він у Галереї серед перерваних записів; звільніть місце й "
       "натисніть там «Відновити». " + restart_uk},
      {Language::English, 1'200, "MEDIA_WRITER_DISK_FULL", true,
       "The disk is full: the recording stopped at 0:01 and is in the Gallery under Interrupted recordings; free "
       "some space and press Recover there."},
      {Language::Ukrainian, 61'000, "MEDIA_WRITER_DISK_FULL", true,
       "Диск заповнено: запис зупинено на 1:01, він у Галереї серед перерваних записів; звільніть місце й "
       "натисніть там «Відновити»."},
      // Another writer failure has no sentence of its own: the restart's
      // alone, never the worker's text.
      {Language::English, 3'400, "MEDIA_WRITER", false, restart_en},
  };
  for (const Case& c : cases) {
    SupervisedRun run;
    run.language = c.language;
    // Both variants carry the same code. The attached detail about the kept partial recording is
    // what makes the stop a confirmed one.
    const Error failure = c.kept ? make_error(c.code, kept_text, recording::KeptPartialRecording{"/v/a.partial.mp4"})
                                 : make_error(c.code, worker_text);
    // The progress report comes first because the failure itself carries no time; the notice takes
    // its stop time from the last duration reported.
    run.go(RecordingPhase::Recording, {ev::Progress{90, 0, c.recorded_ms, 1}, ev::Finished{failure}});
    ASSERT_FALSE(run.notices.empty());
    EXPECT_EQ(run.notices[0], c.text);
    // The restart request is joined to the disk sentence and not sent as a second notice.
    EXPECT_EQ(run.notices.size(), 1u) << c.text;
    // A confirmed stop keeps the worker's message as it is; an unconfirmed one gets the words
    // about the incomplete tail in front.
    EXPECT_EQ(run.state->runtime.error, c.kept ? kept_text : "native worker tail is incomplete: " + worker_text);
    auto next = admit_recording(run.state->supervisor);
    EXPECT_EQ(next.ok(), c.kept) << c.text;
    EXPECT_EQ(run.state->supervisor->restart_required(), !c.kept) << c.text;
  }
}

// A gate shut until a restart refuses the next recording with the one
// sentence that says what to do, in the interface language, whichever
// clean-up was not confirmed; an open gate refuses nothing.
TEST(RecordingSupervisor, AShutGateRefusesWithTheRestartSentence) {
  struct Case {
    const char* name;
    bool worker, callback;
    Language language;
    const char* text;  // none: the start may go on
  };
  const Case cases[] = {
      {"a worker's end", true, false, Language::English,
       "Recording cleanup was not confirmed. Restart Vexlo before starting another recording."},
      {"a window step's end", false, true, Language::Russian,
       "Очистка после записи не подтверждена. Перезапустите Vexlo, прежде чем начинать новую запись."},
      {"both", true, true, Language::Ukrainian,
       "Очищення після запису не підтверджено. Перезапустіть Vexlo, перш ніж починати новий запис."},
      {"confirmed", false, false, Language::English, nullptr},
  };
  for (const Case& c : cases) {
    VideoRecordingState state;
    // The flags are set directly, with no recording run, so the sentence depends on the gate's
    // state alone. Either flag is enough.
    state.supervisor->worker_cleanup_unconfirmed = c.worker;
    state.supervisor->callback_cleanup_unconfirmed = c.callback;
    // A worker's unconfirmed end leaves the gate active, a window step's not.
    state.supervisor->active = c.worker;
    const Status finished = ensure_previous_recording_finished(state, c.language);
    const auto refused = unconfirmed_cleanup_refusal(*state.supervisor, c.language);
    if (!c.text) {
      EXPECT_TRUE(finished.ok()) << c.name;
      EXPECT_FALSE(refused) << c.name;
      // An open gate has no error to read, so the row ends before the messages are compared.
      continue;
    }
    ASSERT_FALSE(finished.ok()) << c.name;
    EXPECT_EQ(finished.error().message, c.text) << c.name;
    ASSERT_TRUE(refused) << c.name;
    EXPECT_EQ(refused->message, c.text) << c.name;
  }
}

// An end that was not confirmed and has no sentence of its own tells the
// person only what to do, once, in the interface language: never the step's
// own text, which stays the runtime's error for the log.
TEST(RecordingSupervisor, AnUnconfirmedEndIsToldInTheRestartSentenceAlone) {
  struct Case {
    const char* name;
    Language language;
    std::vector<Event> sequence;
    Status ui_cleanup;
    std::vector<std::string> notices;
    std::string error;  // the runtime's, which the log records
  };
  // The failures differ in the marker at the head of their text, for the publication, the capture
  // and the package, yet the person reads one sentence for all of them. The last row does save its
  // video, so the saved notice comes first and the restart request after it.
  const Case cases[] = {
      {"publication", Language::Russian, {failed("RECORDING_PUBLICATION_UNCONFIRMED: rename failed")}, ok_status(),
       {kRestartRu}, "native worker tail is incomplete: RECORDING_PUBLICATION_UNCONFIRMED: rename failed"},
      {"capture clean-up", Language::Ukrainian, {failed("RECORDING_CAPTURE_CLEANUP_UNCONFIRMED: source still held")},
       ok_status(), {kRestartUk},
       "native worker tail is incomplete: RECORDING_CAPTURE_CLEANUP_UNCONFIRMED: source still held"},
      {"package", Language::English, {failed("RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: sync failed")}, ok_status(),
       {kRestart}, "native worker tail is incomplete: RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: sync failed"},
      {"a saved video's window clean-up", Language::Russian, {ev::Finished{outcome_with_audio()}},
       make_error("MAIN_LOOP", "timed out"), {"Видео и отдельный звук сохранены: 450 кадр., 15 сек.", kRestartRu},
       "native worker tail is incomplete: Recording UI cleanup not acknowledged: timed out"},
  };
  for (const Case& c : cases) {
    SupervisedRun run;
    run.language = c.language;
    run.ui_cleanup = c.ui_cleanup;
    run.go(RecordingPhase::Finalizing, c.sequence);
    EXPECT_EQ(run.notices, c.notices) << c.name;
    EXPECT_EQ(run.state->snapshot().error, c.error) << c.name;
    EXPECT_TRUE(run.state->supervisor->restart_required()) << c.name;
    // Asks on the same state the failed run left behind, as the next start would.
    const Status next = ensure_previous_recording_finished(*run.state, c.language);
    ASSERT_FALSE(next.ok()) << c.name;
    // The last notice is the restart sentence even in the row with two, so this ties the refusal
    // to what the person has just read.
    EXPECT_EQ(next.error().message, c.notices.back()) << c.name << ": the refusal says the same";
  }
}

// The video was saved, but its clean-up was not confirmed: the recording
// ends as a recoverable error, its saved paths still recorded.
TEST(RecordingSupervisor, AnUnacknowledgedCleanUpAfterASavedVideoEndsAsARecoverableError) {
  SupervisedRun run;
  // The video itself ends well in this run; the window clean-up's error alone turns the end into a
  // recoverable one.
  run.ui_cleanup = make_error("MAIN_LOOP", "timed out");
  run.go(RecordingPhase::Finalizing, {ev::Finished{outcome_with_audio()}});
  const VideoRuntime r = run.state->snapshot();
  EXPECT_EQ(r.phase, RecordingPhase::RecoverableError);
  // The paths must survive the change of phase, because the files exist and the person has already
  // been told that they were saved.
  EXPECT_EQ(r.outputPath, videos() / "Vexlo_a.mp4");
  EXPECT_EQ(r.audioPath, videos() / "Vexlo_a.m4a");
  const std::string tail = "native worker tail is incomplete: Recording UI cleanup not acknowledged: timed out";
  EXPECT_EQ(r.error, tail);
  EXPECT_EQ(run.notices, (std::vector<std::string>{"Video and separate audio saved: 450 frames, 15 sec.", kRestart}));
  auto next = admit_recording(run.state->supervisor);
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(recording_refusal_number(next.error()), 1) << "a restart is required";
}

TEST(RecordingSupervisor, AClosedMainLoopNamesTheCleanUpItNeverTook) {
  SupervisedRun run;
  // The error code decides the wording: a main loop that is gone gives "dispatch", since the
  // clean-up never reached it, while another error, such as a time-out, gives "not acknowledged".
  run.ui_cleanup = make_error(platform::kMainLoopGone, "main loop gone");
  run.go(RecordingPhase::Finalizing, {ev::Finished{outcome_with_audio()}});
  const std::string tail = "native worker tail is incomplete: Recording UI cleanup dispatch: main loop gone";
  EXPECT_EQ(run.state->snapshot().error, tail);
  // An assertion that stops the test, because the next line reads the second notice and must not
  // do so in a shorter list.
  ASSERT_EQ(run.notices.size(), 2u);
  EXPECT_EQ(run.notices[1], kRestart);
}

TEST(RecordingSupervisor, WindowStepsRefusedByAnUpdateCloseEmitNothing) {
  SupervisedRun run;
  run.update_close_claim = true;
  run.go(RecordingPhase::Countdown, {ev::Countdown{2}, ev::Progress{1, 0, 0, 0}});
  // The count began at 3, so the 2 in the first announcement shows that the refused tick still
  // changed the state. The frames stay 0 although the report carried 1.
  EXPECT_EQ(run.events, (std::vector<std::string>{"countdown 2 - 0", "recoverableError - - 0"}))
      << "the tick is applied but not announced; the tail reports the refusal";
  EXPECT_EQ(run.state->snapshot().error,
            "native worker tail is incomplete: Recording countdown close is preparing or unconfirmed");
  EXPECT_EQ(run.notices, std::vector<std::string>{kRestart});
}

TEST(RecordingSupervisor, TheTailWritesTheReceiptsOfItsRecordingOrShutsTheGate) {
  SupervisedRun saved;
  // The tracker is marked as a worker would have marked it: capture was started and its release
  // confirmed, while audio was never started. The tail turns that into a joined and an unstarted
  // receipt.
  saved.handles.tracker->mark_capture_source_started();
  saved.handles.tracker->mark_capture_source_released(true);
  saved.go(RecordingPhase::Recording, {ev::Started{}, ev::Finalizing{}, ev::Finished{outcome_with_audio()}});
  RecordingSupervisorGate& gate = *saved.state->supervisor;
  EXPECT_FALSE(gate.active);
  {
    // Both receipts are read under their own locks, which are held together until the block ends.
    std::lock_guard capture(gate.capture.lock), audio(gate.audio.lock);
    EXPECT_EQ(gate.capture.value, std::make_pair(std::uint64_t{1}, true)) << "the capture ran and was joined";
    EXPECT_EQ(gate.audio.value, std::make_pair(std::uint64_t{1}, false)) << "no audio was captured";
  }

  SupervisedRun failed_step;
  failed_step.window_steps_fail = true;
  // The window accepted the job, so nothing failed when it was posted. The failed step is found on
  // the gate at the tail, after the saved notice has gone out.
  failed_step.go(RecordingPhase::Countdown, {ev::Countdown{2}, ev::Finished{outcome_with_audio()}});
  ASSERT_EQ(failed_step.notices.size(), 2u);
  EXPECT_EQ(failed_step.notices[1], kRestart);
  EXPECT_EQ(failed_step.state->snapshot().error,
            "native worker tail is incomplete: Recording countdown callback tail is unconfirmed");
  EXPECT_EQ(recording_refusal_number(admit_recording(failed_step.state->supervisor).error()), 1)
      << "a restart is required";

  SupervisedRun unconfirmed;
  // A part that was started and never released may still be running, so it cannot be written down
  // as joined or as unstarted, and completing the admission fails.
  unconfirmed.handles.tracker->mark_audio_started();  // never released
  unconfirmed.go(RecordingPhase::Finalizing, {ev::Finished{outcome_with_audio()}});
  ASSERT_EQ(unconfirmed.notices.size(), 2u);
  EXPECT_EQ(unconfirmed.notices[1], kRestart);
  // No words about an incomplete tail stand before this text: here the refusal comes from
  // completing the admission, after the worker's own end had been accepted.
  EXPECT_EQ(unconfirmed.state->snapshot().error, "WASAPI endpoint teardown is unconfirmed")
      << "the ledger's refusal as it is";
  EXPECT_TRUE(unconfirmed.state->supervisor->worker_cleanup_unconfirmed);
}

// A presentation package whose grants could not be written is no saved
// recording: its camera outcome and files are not stored, and the tail
// names the grants; a saved quick recording does store its camera outcome.
TEST(RecordingSupervisor, AnUnconfirmedPackageGrantIsNoSavedRecording) {
  const testing::ScratchDir dir;
  recording::RecordingOutcome changed = outcome_with_audio();
  changed.project_path = dir / "a.vexlo";
  changed.package = std::make_shared<const media::RecordingPackage>(
      media::testing::make_recording_package(dir / "a.vexlo", {{"recording.mp4", "frames", media::MediaKind::Video}}));
  // Overwrites the packaged video after the package was recorded. The file now holds "frames!"
  // where the record was made of "frames", so the package no longer matches and its grants are
  // refused.
  testing::write_text(dir / "a.vexlo/media/owned/recording.mp4", "frames!");
  struct Case {
    const char* name;
    RecordingMode mode;
    recording::RecordingOutcome outcome;
    std::vector<std::string> events, notices;
    bool camera_told;
  };
  // The first row's outcome has the same valid video and audio paths as the second. What stops
  // them from being stored is the failed grant, not a missing file.
  const Case cases[] = {
      {"package changed after its record",
       RecordingMode::Presentation,
       changed,
       {"recoverableError - - 0", "recoverableError - - 0"},
       {kRestart},
       false},
      {"quick recording saved",
       RecordingMode::Quick,
       outcome_with_audio(),
       {"ready - - 0"},
       {"Video and separate audio saved: 450 frames, 15 sec."},
       true},
  };
  for (const Case& c : cases) {
    SupervisedRun run;
    run.mode = c.mode;
    // An armed and active camera makes the stored outcome visible: telling the camera clears the
    // active flag, and a flag still set means it was not told.
    run.state->camera.state = CameraRecordingState::Armed;
    run.state->camera.native_active = true;
    run.go(RecordingPhase::Finalizing, {ev::Finished{c.outcome}});
    EXPECT_EQ(run.events, c.events) << c.name;
    EXPECT_EQ(run.notices, c.notices) << c.name;
    if (!c.camera_told) {
      EXPECT_EQ(run.state->snapshot().error,
                "native worker tail is incomplete: Recording package grant persistence unconfirmed: "
                "RECORDING_PACKAGE_ASSET_CHANGED")
          << c.name << ": the log's text";
    }
    EXPECT_EQ(!run.state->camera.native_active, c.camera_told) << c.name << ": the camera outcome";
    // The one column covers the camera, the stored path and the open gate, because these three
    // stand or fall together with the saved recording.
    EXPECT_EQ(run.state->snapshot().outputPath.has_value(), c.camera_told) << c.name << ": the files";
    EXPECT_EQ(admit_recording(run.state->supervisor).ok(), c.camera_told) << c.name << ": a restart is required";
  }
}

// What the camera's owner learns when each kind of recording ends: a saved
// presentation names its editor package (the "<name>.vexlo" folder the
// camera's recording is committed into, never the presentation's
// ".vexlo.json" beside it); a quick recording, saved or failed, keeps its
// camera's recording in the spool; a failed presentation has no project.
TEST(RecordingSupervisor, TheCamerasOwnerLearnsWhereTheRecordingWent) {
  const testing::ScratchDir dir;
  const char* was = std::getenv("XDG_DATA_HOME");
  // Copied into a string before the variable is changed, since the pointer getenv returned may no
  // longer be valid after setenv.
  const std::optional<std::string> data_home = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);  // the package's grants
  recording::RecordingOutcome presented = outcome_with_audio();
  presented.project_path = dir / "Vexlo_a.vexlo";
  presented.package = std::make_shared<const media::RecordingPackage>(media::testing::make_recording_package(
      dir / "Vexlo_a.vexlo", {{"recording.mp4", "frames", media::MediaKind::Video}}));
  struct Case {
    const char* name;
    RecordingMode mode;
    Event end;
    std::optional<std::filesystem::path> outcome;
    bool kept_in_spool;
  };
  // The path alone cannot tell the last three rows apart, as none has one. The spool flag does: it
  // is set for both quick recordings and clear for the failed presentation, whose camera recording
  // has neither a project nor the spool to go to.
  const Case cases[] = {
      {"presentation saved", RecordingMode::Presentation, ev::Finished{presented}, dir / "Vexlo_a.vexlo", false},
      {"presentation failed", RecordingMode::Presentation, failed("disk full"), std::nullopt, false},
      {"quick saved", RecordingMode::Quick, ev::Finished{outcome_with_audio()}, std::nullopt, true},
      {"quick failed", RecordingMode::Quick, failed("disk full"), std::nullopt, true},
  };
  for (const Case& c : cases) {
    SupervisedRun run;
    run.mode = c.mode;
    run.state->camera.state = CameraRecordingState::Armed;
    run.state->camera.native_active = true;
    run.go(RecordingPhase::Finalizing, {c.end});
    // The camera is released in all four rows, after a failure as well as after a saved recording.
    EXPECT_FALSE(run.state->camera.native_active) << c.name;
    EXPECT_EQ(run.state->camera.outcome, c.outcome) << c.name << ": " << (run.notices.empty() ? "" : run.notices.back());
    EXPECT_EQ(run.state->camera.keep_in_spool, c.kept_in_spool) << c.name;
  }
  // The variable belongs to the whole process, so it gets its old value back, or is removed if
  // there was none. The checks above do not leave the test early, and one added there that did
  // would skip this step.
  if (data_home) ::setenv("XDG_DATA_HOME", data_home->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vexlo::recording_session
