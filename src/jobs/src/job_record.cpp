/*
 * Holds the rules for phases and progress values, turns a progress record into JSON, and guards
 * the state that a job's thread shares with others. Progress, child group and media owner each
 * have their own mutex, and no method here holds two of them at once. Callers serialize a
 * snapshot, so no lock is held while the text is built.
 */
#include "vexlo/jobs/job_record.h"

#include <algorithm>
#include <cmath>

#include "vexlo/platform/process.h"

namespace vexlo::jobs {

bool is_terminal_phase(std::string_view phase) {
  return phase == kPhaseCompleted || phase == kPhaseFailed || phase == kPhaseCancelled;
}

// Publishing has not ended the job, yet it cannot be cancelled either.
bool phase_is_cancellable(std::string_view phase) { return !is_terminal_phase(phase) && phase != kPhasePublishing; }

double clamp_job_completed(double completed, double total) {
  // A total of 0 still gives a ceiling of 1, so 5 of 0 becomes 1; a negative value becomes 0.
  const double ceiling = std::max(total, 1.0);
  if (std::isnan(completed)) return 0;
  return std::min(ceiling, std::max(0.0, completed));
}

namespace {

// Owner sections keep the key order their owners wrote.
void write_ordered(json::Writer& w, const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_ordered(w, it.value());
      }
      w.end_object();
      break;
    case nlohmann::ordered_json::value_t::array:
      w.begin_array();
      for (const auto& item : v) write_ordered(w, item);
      w.end_array();
      break;
    case nlohmann::ordered_json::value_t::string: w.string(v.get_ref<const std::string&>()); break;
    case nlohmann::ordered_json::value_t::boolean: w.boolean(v.get<bool>()); break;
    case nlohmann::ordered_json::value_t::number_unsigned: w.unsigned_integer(v.get<std::uint64_t>()); break;
    case nlohmann::ordered_json::value_t::number_integer: w.integer(v.get<std::int64_t>()); break;
    case nlohmann::ordered_json::value_t::number_float: w.f64(v.get<double>()); break;
    // Null ends up here, as do the library's binary and discarded kinds, which have no JSON text
    // of their own.
    default: w.null(); break;
  }
}

// Writes the key even without a value, as null. Members such as resourceUrl and assetId are
// instead left out when unset, so readers must allow for both forms.
void optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) w.string(*v);
  else w.null();
}

}  // namespace

std::string serialize_job_progress(const JobProgress& p) {
  json::Writer w;
  w.begin_object();
  w.member("jobId", p.job_id).member("kind", p.kind).member("phase", p.phase);
  w.key("completed").f64(p.completed);
  w.key("total").f64(p.total);
  w.key("fps").f64(p.fps);
  w.key("etaMs");
  if (p.eta_ms) w.unsigned_integer(*p.eta_ms);
  else w.null();
  w.member("backend", p.backend);
  optional_text(w, "fallbackReason", p.fallback_reason);
  optional_text(w, "outputPath", p.output_path);
  if (p.resource_url) w.member("resourceUrl", *p.resource_url);
  optional_text(w, "error", p.error);
  if (p.error_cause) w.member("errorCause", *p.error_cause);
  if (p.asset_id) w.member("assetId", *p.asset_id);
  w.member("cancellable", p.cancellable);
  if (p.speech) write_ordered(w.key("speech"), *p.speech);
  if (p.audio_sync) write_ordered(w.key("audioSync"), *p.audio_sync);
  if (p.motion) write_ordered(w.key("motion"), *p.motion);
  w.end_object();
  return w.take();
}

json::Value job_progress_value(const JobProgress& progress) {
  // Built from the serialized text so that the two forms cannot drift apart. Text that fails to
  // parse gives a default value, not an error.
  auto parsed = json::parse_value(serialize_job_progress(progress));
  return parsed.ok() ? std::move(parsed).value() : json::Value();
}

JobProgress BackgroundJob::snapshot() const {
  std::lock_guard lock(progress_mu_);
  return progress_;
}

bool BackgroundJob::settled() const {
  bool terminal = false;
  {
    std::lock_guard lock(progress_mu_);
    terminal = is_terminal_phase(progress_.phase);
  }
  // A finished phase is not enough: while the children are unconfirmed the job must stay in the
  // registry, whose pruning takes settled jobs only.
  return terminal && children_confirmed();
}

void BackgroundJob::set_child_group(int group) {
  std::lock_guard lock(child_mu_);
  child_group_ = group;
}

void BackgroundJob::clear_child_group() {
  std::lock_guard lock(child_mu_);
  child_group_ = 0;
}

bool BackgroundJob::kill_child_group() {
  // The lock is held across the kill, so supervise_media_process cannot clear the group and let go
  // of the child between the test and the signal. A group id that the system may have reused is
  // therefore not hit.
  std::lock_guard lock(child_mu_);
  if (child_group_ <= 0) return false;
  (void)platform::kill_process_group(child_group_);
  // True means that a group was recorded, not that the kill succeeded.
  return true;
}

std::optional<MediaOwner> BackgroundJob::media_owner() const {
  std::lock_guard lock(owner_mu_);
  return owner_;
}

void BackgroundJob::set_media_owner(MediaOwner owner) {
  std::lock_guard lock(owner_mu_);
  owner_ = std::move(owner);
}

}  // namespace vexlo::jobs
