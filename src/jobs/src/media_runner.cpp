#include "vexlo/jobs/media_runner.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "line_queue.h"
#include "stderr_reader.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::jobs {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the last kStderrTextLimit bytes, marking a cut.
void collect(std::string& text, bool& cut, std::string_view line) {
  text.append(line);
  text += '\n';
  const std::size_t keep = kStderrTextLimit - kStderrCutMarker.size();
  if (text.size() > kStderrTextLimit + keep) {
    text.erase(0, text.size() - keep);
    cut = true;
  }
}

std::string finish_text(std::string text, bool cut) {
  const std::size_t keep = kStderrTextLimit - kStderrCutMarker.size();
  if (!cut && text.size() <= kStderrTextLimit) return text;
  if (text.size() > keep) text.erase(0, text.size() - keep);
  return std::string(kStderrCutMarker) + text;
}

// Ends the whole tree and waits for it (at most 5 s).
std::variant<std::int32_t, MediaWaitFailure> end_child(runtime::MediaChild& child) {
  (void)runtime::terminate_media_job(child);
  auto waited = runtime::await_media_child_tree_exit(child);
  if (!waited.ok()) return MediaWaitFailure{waited.error().message};
  return static_cast<std::int32_t>(waited.value());
}
// The child's start in the diagnostics, and in the export's log unless the
// policy writes its own records.
void record_start(BackgroundJob& job, const runtime::MediaChild& child, const std::string& job_id,
                  std::int64_t timeout_seconds, LinePolicy& policy) {
  runtime::record_diagnostic_event(
      "media", "process-start",
      {{"jobId", job_id}, {"childPid", child.process_id}, {"inactivityTimeoutSeconds", timeout_seconds}});
  // Before the reader starts, so the child's lines follow it in the export's log.
  if (!policy.writes_process_records())
    job.write_log_record(
      "process-start", {{"processId", child.process_id}, {"timeoutSeconds", timeout_seconds}});
}

// Watches the child until it exits, is cancelled, stalls or cannot be
// polled; returns the time of its last activity line. Only its lines count:
// a tool that spins on the processor without a word (a filter graph caught
// in a loop) is as stuck as one blocked on a pipe, and a busy machine is no
// reason to wait for it for ever.
Clock::time_point watch_child(BackgroundJob& job, runtime::MediaChild& child, LineQueue& queue,
                              std::chrono::nanoseconds inactivity_timeout, LinePolicy& policy,
                              MediaProcessOutcome& outcome, bool& cut) {
  auto last_activity = Clock::now();
  auto last_query = Clock::time_point{};
  for (;;) {
    // Lines are taken for a short while at a time: a tool that floods its
    // standard error must not keep the cancel, the exit and the tree's
    // membership from being looked at.
    bool more_lines = false, heard = false;
    const auto batch_end = Clock::now() + std::chrono::milliseconds(10);
    while (auto line = queue.try_take()) {
      job.log_child_line(*line);
      if (policy.is_activity(*line)) heard = true;
      if (policy.handle(*line)) collect(outcome.stderr_text, cut, *line);
      if (Clock::now() >= batch_end) {
        more_lines = true;
        break;
      }
    }
    if (heard) last_activity = Clock::now();
    if (job.cancel_requested.load()) {
      outcome.exit = end_child(child);
      break;
    }
    // Record the tree's processes while they are still in its group, so one
    // that later leaves for a session of its own is still ended with it.
    if (Clock::now() - last_query >= std::chrono::milliseconds(100)) {
      last_query = Clock::now();
      if (!runtime::query_media_job_members(child).ok()) child.membership_unconfirmed = true;
    }
    auto polled = runtime::poll_media_job(child);
    if (!polled.ok()) {
      outcome.exit = MediaWaitFailure{polled.error().message};
      break;
    }
    if (polled.value().exited) {
      outcome.exit = static_cast<std::int32_t>(polled.value().exit_code);
      break;
    }
    if (Clock::now() - last_activity >= inactivity_timeout) {
      outcome.exit = end_child(child);
      outcome.stalled = true;
      break;
    }
    if (!more_lines) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return last_activity;
}

// The tree has ended, but its last lines (often the reason it failed) may
// still be on their way through the reader: take them, for a short while
// only, since a process that escaped the tree may hold the pipe open.
void drain_last_lines(BackgroundJob& job, LineQueue& queue, bool reading, LinePolicy& policy, MediaProcessOutcome& outcome,
                      bool& cut) {
  const auto drain_until = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    const bool done = queue.sender_done();
    while (auto line = queue.try_take()) {
      job.log_child_line(*line);
      if (policy.handle(*line)) collect(outcome.stderr_text, cut, *line);
    }
    if (done || !reading || Clock::now() >= drain_until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct ExitRecord {
  std::string job_id;
  Clock::time_point started, last_activity;
  std::int64_t timeout_seconds;
};

void record_exit(BackgroundJob& job, const runtime::MediaChild& child, const MediaProcessOutcome& outcome,
                 const ExitRecord& r, LinePolicy& policy) {
  const auto* code = std::get_if<std::int32_t>(&outcome.exit);
  const auto* failure = std::get_if<MediaWaitFailure>(&outcome.exit);
  runtime::record_diagnostic_event(
      "media", "process-exit",
      {{"jobId", r.job_id},
       {"childPid", child.process_id},
       {"exitCode", code ? nlohmann::json(*code) : nlohmann::json()},
       {"waitError", failure ? nlohmann::json(failure->message) : nlohmann::json()},
       {"stalled", outcome.stalled},
       {"cancelled", job.cancel_requested.load()},
       {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - r.started).count()}});
  if (!policy.writes_process_records())
    job.write_log_record(
      "process-exit", {{"exitCode", code ? nlohmann::json(*code) : nlohmann::json()},
                       {"waitError", failure ? nlohmann::json(failure->message) : nlohmann::json()},
                       {"stalled", outcome.stalled},
                       {"timeoutSeconds", r.timeout_seconds},
                       {"secondsWithoutActivity", std::chrono::duration<double>(Clock::now() - r.last_activity).count()}});
}

}  // namespace

MediaProcessOutcome supervise_media_process(BackgroundJob& job, runtime::MediaChild child,
                                            std::chrono::nanoseconds inactivity_timeout, LinePolicy& policy) {
  job.child_pid.store(child.process_id);
  job.set_child_group(static_cast<int>(child.process_id));
  const std::string job_id = job.snapshot().job_id;
  const auto started = Clock::now();
  const auto timeout_seconds = std::chrono::duration_cast<std::chrono::seconds>(inactivity_timeout).count();
  record_start(job, child, job_id, timeout_seconds, policy);

  auto queue = std::make_shared<LineQueue>();
  // Tells the reader to stop before the pipe's end, so it can always be joined.
  fs::UniqueFd reader_stop(::eventfd(0, EFD_CLOEXEC));
  std::optional<std::thread> reader;
  if (child.stderr_reader.valid()) {
    try {
      if (!reader_stop.valid()) throw std::system_error(errno, std::generic_category());
      reader.emplace(read_child_stderr_lines, queue, std::move(child.stderr_reader), reader_stop.get(), job_id,
                     child.process_id, policy.copies_lines_to_event_log());
    } catch (const std::system_error&) {
      // Without a reader the child would block on a full pipe: end it.
      (void)end_child(child);
      job.clear_child_group();
      job.child_pid.store(0);
      return {"", MediaWaitFailure{"could not start the standard-error reader"}, false};
    }
  }

  MediaProcessOutcome outcome;
  bool cut = false;
  const auto last_activity = watch_child(job, child, *queue, inactivity_timeout, policy, outcome, cut);
  drain_last_lines(job, *queue, reader.has_value(), policy, outcome, cut);
  record_exit(job, child, outcome, ExitRecord{job_id, started, last_activity, timeout_seconds}, policy);
  const auto* failure = std::get_if<MediaWaitFailure>(&outcome.exit);
  queue->close_receiver();
  if (failure) {
    if (std::holds_alternative<MediaWaitFailure>(end_child(child))) job.cleanup_unconfirmed.store(true);
  }
  if (reader) {
    // Lines from now on are dropped anyway, and a process that escaped the
    // tree may hold the pipe open: the reader is stopped, not waited for to
    // the pipe's end.
    const std::uint64_t one = 1;
    (void)!::write(reader_stop.get(), &one, sizeof one);
    reader->join();
  }
  // The child record ends here (and reaps the leader), so its group must not
  // stay recorded; an unconfirmed clean-up keeps only the id, for the logs
  // and to keep the job from being pruned.
  job.clear_child_group();
  if (!job.cleanup_unconfirmed.load()) job.child_pid.store(0);
  outcome.stderr_text = finish_text(std::move(outcome.stderr_text), cut);
  if (job.cleanup_unconfirmed.load()) outcome.exit = MediaWaitFailure{std::string(kCleanupUnconfirmedText)};
  return outcome;
}

}  // namespace vexlo::jobs