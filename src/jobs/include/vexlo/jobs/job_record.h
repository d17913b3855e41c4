#pragma once
// One editor job as the pages see it (the progress record) and as its
// holders share it (the job record): the registry, the job's own thread and
// the commands that read or cancel it.

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/core/json.h"

namespace vexlo::jobs {

inline constexpr std::string_view kPhaseQueued = "queued";
inline constexpr std::string_view kPhaseRunning = "running";
inline constexpr std::string_view kPhaseCancelling = "cancelling";
inline constexpr std::string_view kPhaseCancelled = "cancelled";
inline constexpr std::string_view kPhaseFailed = "failed";
inline constexpr std::string_view kPhaseCompleted = "completed";
inline constexpr std::string_view kPhasePublishing = "publishing";

// "completed", "failed" and "cancelled".
bool is_terminal_phase(std::string_view phase);
// False for the terminal phases and "publishing".
bool phase_is_cancellable(std::string_view phase);
// `completed` kept within 0 ..= max(total, 1).
double clamp_job_completed(double completed, double total);

struct JobProgress {
  std::string job_id;
  std::string kind;
  std::string phase{kPhaseQueued};
  double completed = 0;
  double total = 0;
  double fps = 0;
  std::optional<std::uint64_t> eta_ms;
  std::string backend;
  std::optional<std::string> fallback_reason;
  std::optional<std::string> output_path;
  std::optional<std::string> resource_url;  // left out of the JSON when absent
  std::optional<std::string> error;
  // What the person can do something about in a failure ("network",
  // "diskFull"...): the page's sentence is chosen by it, never by the words
  // of `error`. Left out of the JSON when absent.
  std::optional<std::string> error_cause;
  // The document's asset a failure stopped on because its file is gone
  // ("assetId"): the page names it as its media list does. Left out of the
  // JSON when absent.
  std::optional<std::string> asset_id;
  bool cancellable = true;
  // Sections owned by particular jobs, kept in their owners' key order.
  std::optional<nlohmann::ordered_json> speech;
  std::optional<nlohmann::ordered_json> audio_sync;
  std::optional<nlohmann::ordered_json> motion;
};

// The record's JSON text, keys in their fixed order; not-finite numbers null.
std::string serialize_job_progress(const JobProgress& progress);
// The same record as a generic value (event payloads, diagnostics records).
json::Value job_progress_value(const JobProgress& progress);

// A record a job keeps of its life beside the events the pages get (an
// export's log, kept by the export room): each publication before the pages
// hear of it, and the records and standard error of the children the job
// runs. Keeping it never changes the job's outcome; it is written only
// after the progress lock is released.
class JobLog {
 public:
  virtual ~JobLog() = default;
  virtual void record_publication(const JobProgress& progress, const json::Value& value) = 0;
  virtual void write_record(std::string_view kind, const json::Value& data) = 0;
  virtual void log_child_line(std::string_view line) = 0;
};

struct MediaOwner {
  std::string window_label;
  std::string owner_key;
  std::uint64_t epoch = 0;
};

class JobRegistry;

class BackgroundJob {
 public:
  BackgroundJob(JobProgress progress, std::uint64_t registration, std::shared_ptr<JobLog> log = nullptr)
      : log_(std::move(log)), progress_(std::move(progress)), registration_(registration) {}

  // Copy of the progress record, under the progress lock.
  JobProgress snapshot() const;
  // Runs `change` on the record under the progress lock.
  template <class F>
  auto with_progress(F&& change) {
    std::lock_guard lock(progress_mu_);
    return change(progress_);
  }

  // Runs `send` under the job's publication lock: a copy of the record
  // taken and sent inside it leaves in the order the record changed.
  template <class F>
  void in_publication_order(F&& send) const {
    std::lock_guard lock(publish_mu_);
    send();
  }

  std::uint64_t registration() const { return registration_; }
  // The registry that registered the job (none for a job made apart from
  // one): its kind pools and threads run the job, and it outlives them.
  JobRegistry* registry() const { return registry_; }
  void set_registry(JobRegistry* registry) { registry_ = registry; }

  // The job's log, given at registration; none for most kinds.
  JobLog* log() const { return log_.get(); }
  void write_log_record(std::string_view kind, const json::Value& data) const {
    if (log_) log_->write_record(kind, data);
  }
  void log_child_line(std::string_view line) const {
    if (log_) log_->log_child_line(line);
  }

  // The job's children are confirmed gone: no child recorded, no clean-up
  // left unconfirmed.
  bool children_confirmed() const { return child_pid.load() == 0 && !cleanup_unconfirmed.load(); }
  // Terminal phase and children confirmed gone.
  bool settled() const;

  // The child's process group is recorded only while its leader is held
  // unreaped by the job's thread, so the group's id cannot name another
  // program while it is set.
  void set_child_group(int group);
  void clear_child_group();
  // SIGKILL to the recorded group, if any; false when none is recorded.
  bool kill_child_group();

  std::optional<MediaOwner> media_owner() const;
  void set_media_owner(MediaOwner owner);

  // Process id of the running child tool, for records and logs; 0 = none.
  std::atomic<std::uint32_t> child_pid{0};
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> cleanup_unconfirmed{false};
 private:
  const std::shared_ptr<JobLog> log_;
  mutable std::mutex progress_mu_;
  // Taken before the progress lock, never inside it.
  mutable std::mutex publish_mu_;
  JobProgress progress_;
  std::uint64_t registration_;
  JobRegistry* registry_ = nullptr;
  std::mutex child_mu_;
  int child_group_ = 0;
  mutable std::mutex owner_mu_;
  std::optional<MediaOwner> owner_;
};

}  // namespace vexlo::jobs
