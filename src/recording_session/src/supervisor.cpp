#include "vexlo/recording_session/supervisor.h"

#include "vexlo/platform/main_loop.h"
#include "vexlo/recording_session/finished_recording.h"
#include "vexlo/recording_session/stopped_recording.h"
#include "vexlo/core/error_text.h"

#include <string_view>
#include <type_traits>

namespace vexlo::recording_session {

namespace {

namespace ev = recording::worker_event;

constexpr std::string_view kUnconfirmedPrefixes[] = {"RECORDING_PACKAGE_", "RECORDING_PUBLICATION_UNCONFIRMED: ",
                                                     "RECORDING_CAPTURE_CLEANUP_UNCONFIRMED: "};

class Supervisor {
 public:
  explicit Supervisor(SupervisorContext& c) : c_(c), state_(*c.state) {}

  void run() {
    while (auto event = c_.channel.receive()) std::visit([&](auto& e) { handle(e); }, *event);
    tail();
  }

 private:
  using Lock = std::unique_lock<std::mutex>;

  void remember(std::string text) {
    if (!first_unconfirmed_) first_unconfirmed_ = std::move(text);
  }

  // The common ending: the copy is taken under the lock and announced after.
  void announce(Lock& lock) {
    const VideoRuntime copy = publish_video_runtime(state_.runtime);
    lock.unlock();
    c_.hooks->runtime_changed(copy);
  }

  void notify(const std::string& text) {
    c_.hooks->notify(text);
  }

  // Posts a window step; false when the admission refused (no event then).
  bool post(Lock& lock, WindowJob job, std::uint8_t seconds, const char* prefix) {
    auto admitted = admit_countdown_callback(state_.supervisor);
    if (!admitted.ok()) {
      remember(admitted.error().message);
      lock.unlock();
      return false;
    }
    Status posted = c_.hooks->post_window_job(job, seconds, std::move(*admitted));
    if (!posted.ok()) remember(prefix + posted.error().message);
    return true;
  }

  void fail_runtime(const std::string& text) {
    auto& rt = state_.runtime;
    rt.error = text;
    rt.resumePending = false;
    rt.countdownRemaining.reset();
    rt.phase = RecordingPhase::RecoverableError;
  }

  void handle(const ev::Countdown& e) {
    Lock lock(state_.runtime_lock);
    auto& rt = state_.runtime;
    if (e.remaining != 0 && rt.phase == RecordingPhase::Countdown) rt.countdownRemaining = e.remaining;
    if (post(lock, WindowJob::CountdownTick, e.remaining, "Recording countdown UI dispatch unconfirmed: ")) announce(lock);
  }

  void handle(const ev::Started& e) {
    Lock lock(state_.runtime_lock);
    auto& rt = state_.runtime;
    if (rt.phase == RecordingPhase::Countdown || rt.phase == RecordingPhase::Recording) {
      rt.phase = RecordingPhase::Recording;
      rt.countdownRemaining.reset();
      // Nothing recorded yet, as of the recorder's own start.
      if (e.monotonicNs > 0) {
        rt.durationMs = 0;
        rt.durationAtNs = e.monotonicNs;
      }
    }
    if (post(lock, WindowJob::CaptureStarted, 0, "Recording countdown UI dispatch unconfirmed: ")) announce(lock);
  }

  bool resume_tick_current(std::uint64_t generation) {
    auto& control = *c_.handles.control;
    std::lock_guard l(control.lock);
    return control.resume_generation == generation && control.pause_start && !control.closed &&
           !c_.handles.stop->load() && c_.handles.pause->load();
  }

  void handle(const ev::ResumeCountdown& e) {
    Lock lock(state_.runtime_lock);
    auto& rt = state_.runtime;
    if (!resume_tick_current(e.generation) || e.remaining < 1 || e.remaining > 3 || rt.phase != RecordingPhase::Paused)
      return;
    rt.resumePending = true;
    rt.countdownRemaining = e.remaining;
    if (post(lock, WindowJob::ResumeCountdown, e.remaining, "Recording resume UI dispatch unconfirmed: ")) announce(lock);
  }

  void handle(const ev::PauseChanged& e) {
    Lock lock(state_.runtime_lock);
    auto& rt = state_.runtime;
    const bool pause = rt.phase == RecordingPhase::Recording && e.paused;
    const bool resume = rt.phase == RecordingPhase::Paused && !e.paused;
    if (pause || resume) {
      rt.phase = pause ? RecordingPhase::Paused : RecordingPhase::Recording;
      rt.resumePending = false;
      rt.countdownRemaining.reset();
      if (e.monotonicNs > 0) {
        rt.durationMs = e.durationMs;
        rt.durationAtNs = e.monotonicNs;
      }
      if (!post(lock, WindowJob::PauseChange, 0, "Recording frame callback unconfirmed: ")) return;
    }
    announce(lock);
  }

  void handle(const ev::Progress& e) {
    Lock lock(state_.runtime_lock);
    auto& rt = state_.runtime;
    if (rt.phase == RecordingPhase::Recording || rt.phase == RecordingPhase::Paused) {
      rt.frames = e.frames;
      rt.droppedFrames = e.droppedFrames;
      rt.durationMs = e.durationMs;
      rt.durationAtNs = e.monotonicNs;
      rt.estimatedBytes = e.estimatedBytes;
    }
    announce(lock);
  }

  void handle(const ev::Finalizing&) {
    Lock lock(state_.runtime_lock);
    auto& rt = state_.runtime;
    if (rt.phase == RecordingPhase::Recording || rt.phase == RecordingPhase::Paused) {
      rt.phase = RecordingPhase::Finalizing;
      rt.resumePending = false;
      rt.countdownRemaining.reset();
    }
    if (c_.lease) {
      if (auto s = update_safety::retag_update_lease(*c_.lease, update_safety::TaskKind::Finalizing); !s.ok())
        remember("Recording finalization admission: " + text_of_error(s.error()));
    }
    announce(lock);
  }

  void handle(const ev::Finished& e) {
    if (e.result.ok()) return completed(*e.result);
    std::uint64_t recorded_ms = 0;
    {
      std::lock_guard lock(state_.runtime_lock);
      recorded_ms = state_.runtime.durationMs;
    }
    told_instead_ = stopped_recording_notice(c_.hooks->language(), e.result.error(), recorded_ms);
    failed(text_of_error(e.result.error()));
  }

  // A quick recording never has a project: its camera's recording waits in
  // the spool as it should. Any other recording without one failed.
  void end_camera_without_project(std::optional<RecordingMode> mode) {
    if (mode == RecordingMode::Quick)
      (void)keep_camera_recording_in_spool(state_.camera, c_.camera_generation);
    else
      (void)set_camera_recording_outcome(state_.camera, c_.camera_generation, std::nullopt);
  }

  void failed(const std::string& message) {
    Lock lock(state_.runtime_lock);
    bool unconfirmed = false;
    for (auto prefix : kUnconfirmedPrefixes)
      if (message.starts_with(prefix)) unconfirmed = true;
    if (unconfirmed) remember(message);
    end_camera_without_project(state_.runtime.mode);
    const bool cancelled = message.find("recording was cancelled before") != std::string::npos;
    if (cancelled) reset_video_runtime(state_.runtime);
    else fail_runtime(message);
    announce(lock);
    if (cancelled) return;
    // An end the worker could not confirm shuts the gate: the stop's notice
    // says at once what the person must do; the worker's text is the
    // runtime's error, which the log keeps.
    if (unconfirmed) return notify_restart();
    notify(told_instead_.value_or(message));
  }

  // The stop's notice once the gate stays shut until a restart: the
  // sentence of the stop when it has one, then what to do, and never the
  // raw text of the step that was not confirmed. Said once.
  void notify_restart() {
    if (restart_told_) return;
    restart_told_ = true;
    const std::string restart = unconfirmed_cleanup_text(c_.hooks->language());
    notify(told_instead_ ? *told_instead_ + " " + restart : restart);
  }

  void completed(const recording::RecordingOutcome& outcome) {
    std::optional<RecordingMode> mode;
    {
      std::lock_guard lock(state_.runtime_lock);
      mode = state_.runtime.mode;
    }
    // The files are granted and held before the runtime lock is taken
    // again: hashing a long video must not stall the pages' reads of the
    // runtime.
    const Status granted = persist_recording_package_grants(mode, outcome);
    auto receipts = granted.ok() ? issue_recording_receipts(mode, outcome) : Result<RecordingReceipts>(granted.error());
    Lock lock(state_.runtime_lock);
    if (!granted.ok()) return grants_unconfirmed(lock, granted.error().message);
    auto& rt = state_.runtime;
    bool camera_handed_over = false;
    if (outcome.project_path && !outcome.project_path->empty())
      camera_handed_over =
          set_camera_recording_outcome(state_.camera, c_.camera_generation, std::filesystem::path(*outcome.project_path))
              .ok();
    else
      end_camera_without_project(mode);
    Status s = receipts.ok() ? record_recording_package(rt, outcome, receipts->package, receipts->quick_output,
                                                        receipts->quick_audio)
                             : Status(receipts.error());
    // The camera's recording goes into the package, which then no longer is
    // the package as recorded.
    if (s.ok() && receipts->package && camera_handed_over) rt.cameraHandedOver = true;
    if (!s.ok()) {
      remember(s.error().message);
      fail_runtime(s.error().message);
      announce(lock);
      notify_restart();
      return;
    }
    completed_duration_ = outcome.duration_ms;
    const bool separate_audio = outcome.audio_path || outcome.system_audio_path || outcome.microphone_audio_path;
    const Language language = c_.hooks->language();
    const std::string text = recording_saved_text(language, separate_audio, outcome.frames, outcome.duration_ms);
    announce(lock);
    notify(text);
  }

  // A package whose grants may be half written is no saved recording: its
  // camera outcome and outputs are not stored, and the tail reports it.
  void grants_unconfirmed(Lock& lock, const std::string& text) {
    remember("Recording package grant persistence unconfirmed: " + text);
    fail_runtime(text);
    announce(lock);
    notify_restart();
  }

  // A main loop that has ended never took the clean-up; one that is only
  // late took it but did not answer in time.
  static std::string ui_cleanup_failure(const Error& error) {
    const char* step = error.code == platform::kMainLoopGone ? "Recording UI cleanup dispatch: "
                                                              : "Recording UI cleanup not acknowledged: ";
    return step + error.message;
  }

  void tail() {
    if (c_.worker.joinable()) c_.worker.join();
    if (completed_duration_) c_.hooks->record_usage(*completed_duration_);
    {
      std::lock_guard slot(state_.slot_lock);
      state_.active_session.reset();
    }
    std::optional<std::string> message;
    Status cleanup = c_.hooks->ui_cleanup();
    if (!cleanup.ok()) message = "native worker tail is incomplete: " + ui_cleanup_failure(cleanup.error());
    else if (window_steps_unconfirmed()) message = "native worker tail is incomplete: Recording countdown callback tail is unconfirmed";
    else if (first_unconfirmed_) message = "native worker tail is incomplete: " + *first_unconfirmed_;
    if (c_.lease) {
      // Only a confirmed recording completes its lease; otherwise the
      // lease is given up without the coverage re-check.
      auto lease = std::move(*c_.lease);
      c_.lease.reset();
      if (message) {
        (void)update_safety::release_update_lease(std::move(lease));
      } else if (auto done = update_safety::complete_update_lease(std::move(lease), false); !done.ok()) {
        message = "native worker completion admission: " + text_of_error(done.error());
      }
    }
    if (!message && c_.admission) {
      const recording::EncoderTeardownTracker& tracker = *c_.handles.tracker;
      Status completed = complete_recording_admission(*c_.admission, teardown_outcome(tracker.capture_state()),
                                                      teardown_outcome(tracker.audio_state()),
                                                      teardown_outcome(tracker.encoder_teardown_state()));
      if (completed.ok()) return;
      message = completed.error().message;
    }
    if (!message) return;
    // An unconfirmed end leaves the admission outstanding: dropping it
    // shuts the gate, and the next recording waits for a restart.
    c_.admission.reset();
    Lock lock(state_.runtime_lock);
    // Even a saved recording ends as a recoverable error: its paths stay
    // recorded, but what it left behind is not known.
    fail_runtime(*message);
    announce(lock);
    // The tail's text goes to the log with the runtime; the notice says
    // what to do.
    notify_restart();
  }

  // A window step failed, or one is still counted after the last was
  // acknowledged.
  bool window_steps_unconfirmed() {
    RecordingSupervisorGate& gate = *state_.supervisor;
    {
      std::lock_guard l(gate.lock);
      if (gate.callback_cleanup_unconfirmed) return true;
    }
    return gate.countdown_callbacks.load() != 0;
  }

  SupervisorContext& c_;
  VideoRecordingState& state_;
  std::optional<std::string> first_unconfirmed_;
  std::optional<std::uint64_t> completed_duration_;
  // The sentence that told the user of the worker's failure, when it has one.
  std::optional<std::string> told_instead_;
  // That sentence already said that a restart is needed.
  bool restart_told_ = false;
};

}  // namespace

TeardownOutcome teardown_outcome(std::uint8_t part_state) {
  switch (part_state) {
    case 0: return TeardownOutcome::NotStarted;
    case 2: return TeardownOutcome::Joined;
    default: return TeardownOutcome::Unconfirmed;  // still in use, or failed
  }
}

std::string recording_saved_text(Language language, bool separate_audio, std::uint64_t frames, std::uint64_t duration_ms) {
  static constexpr LocalizedText kTitle{"Видео сохранено", "Відео збережено", "Video saved"};
  static constexpr LocalizedText kTitleAudio{"Видео и отдельный звук сохранены", "Відео й окремий звук збережено",
                                             "Video and separate audio saved"};
  static constexpr LocalizedText kFrames{" кадр., ", " кадр., ", " frames, "};
  static constexpr LocalizedText kSeconds{" сек.", " с.", " sec."};
  std::string text((separate_audio ? kTitleAudio : kTitle).in(language));
  text += ": " + std::to_string(frames);
  text += kFrames.in(language);
  text += std::to_string(duration_ms / 1000);
  text += kSeconds.in(language);
  return text;
}

std::string audio_fallback_text(Language language, const std::string& device_name) {
  static constexpr LocalizedText kText{"Выбранное звуковое устройство недоступно. Запись идёт с устройства: ",
                                       "Вибраний звуковий пристрій недоступний. Запис іде з пристрою: ",
                                       "The chosen sound device is not available. Recording from: "};
  return std::string(kText.in(language)) + device_name;
}

void supervise_recording_session(SupervisorContext context) { Supervisor(context).run(); }

}  // namespace vexlo::recording_session
