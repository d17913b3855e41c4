#pragma once
// Supervision of one media tool child (FFmpeg, FFprobe) for a job: its
// standard error is drained on a reader thread of its own, lines are handed
// to a policy, the job's cancel flag and an inactivity time-out end the
// child's whole tree. The runner returns only when the child has ended.
//
// Start the child on the thread that runs the job and calls the runner: the
// child is bound to end with the thread that started it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::jobs {

// The most `stderrText` keeps: the last bytes, after a cut marker.
inline constexpr std::size_t kStderrTextLimit = 64 * 1024;
inline constexpr std::string_view kStderrCutMarker = "[earlier output cut]\n";
// The most a single line keeps; the rest of an overlong line is dropped.
inline constexpr std::size_t kStderrLineLimit = 64 * 1024;
// Per child, the most line text copied into the diagnostics event log.
inline constexpr std::size_t kStderrEventLogLimit = 1024 * 1024;
inline constexpr std::size_t kStderrEventLineLimit = 8192;
inline constexpr std::string_view kCleanupUnconfirmedText = "Export process cleanup is unconfirmed";

struct MediaWaitFailure {
  std::string message;
};

struct MediaProcessOutcome {
  std::string stderr_text;
  std::variant<std::int32_t, MediaWaitFailure> exit;
  bool stalled = false;
};

// What a run does with the lines it reads.
class LinePolicy {
 public:
  virtual ~LinePolicy() = default;
  // True when the line goes into `stderrText`.
  virtual bool handle(std::string_view line) = 0;
  // True when the line shows the child is still working, which restarts the
  // inactivity clock; called before `handle`. Stage lines do not count: a
  // child that only reports stages is not making progress.
  virtual bool is_activity(std::string_view line) { return line.rfind("worker_stage=", 0) != 0; }
  // True when the caller writes the child's "process-start" and
  // "process-exit" records to the export's log itself, with its own fields.
  virtual bool writes_process_records() const { return false; }
  // True when the reader copies the first MiB of lines into the diagnostics
  // event log as well. An export's encoder run keeps its lines in the
  // export's own log only: FFmpeg's per-frame output would fill the shared
  // log with one export.
  virtual bool copies_lines_to_event_log() const { return true; }
};

// Collects nothing.
class QuietPolicy final : public LinePolicy {
 public:
  bool handle(std::string_view) override { return false; }
};

// "out_time_us=" lines move the job to "running" with completed = the time,
// clamped into 0 ..= duration.
class EncoderProgressPolicy final : public LinePolicy {
 public:
  EncoderProgressPolicy(const commands::App& app, BackgroundJob& job, std::uint64_t duration_us)
      : app_(app), job_(job), duration_us_(duration_us) {}
  bool handle(std::string_view line) override;

 private:
  const commands::App& app_;
  BackgroundJob& job_;
  std::uint64_t duration_us_;
};

// "progress = 42%" anywhere in a line: the callback receives 42.
class PercentProgressPolicy final : public LinePolicy {
 public:
  explicit PercentProgressPolicy(std::function<void(double)> on_percent) : on_percent_(std::move(on_percent)) {}
  bool handle(std::string_view line) override;

 private:
  std::function<void(double)> on_percent_;
};

struct SilenceScanState {
  std::optional<std::uint64_t> pending_start_us;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
};

// "silence_start:" / "silence_end:" markers into ranges, plus encoder progress.
class SilencePolicy final : public LinePolicy {
 public:
  SilencePolicy(SilenceScanState& scan, std::uint64_t duration_us, const commands::App& app, BackgroundJob& job)
      : scan_(scan), duration_us_(duration_us), progress_(app, job, duration_us) {}
  bool handle(std::string_view line) override;

 private:
  SilenceScanState& scan_;
  std::uint64_t duration_us_;
  EncoderProgressPolicy progress_;
};

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

MediaProcessOutcome supervise_media_process(BackgroundJob& job, runtime::MediaChild child,
                                            std::chrono::nanoseconds inactivity_timeout, LinePolicy& policy);

}  // namespace vexlo::jobs
