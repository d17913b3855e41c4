/*
 * Serves the waveform levels of an audio asset, from the cache if it holds them and otherwise
 * through a background decode. A request checks that the window owns the package, tries the cache,
 * looks for a job already running on the same data and only then starts one. The reply carries
 * either levels or a job snapshot, and the levels of a finished job are reached by asking again.
 * The job holds the media, decodes it, stores the levels in the cache file and leaves the
 * in-flight table, which request and job threads share under a mutex.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/audio/envelope_job.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "vexlo/core/base64.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/text.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_media_inputs.h"
#include "vexlo/nle/audio/envelope_levels.h"
#include "vexlo/nle/jobs/analysis_job.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/media_probe/decode_child.h"
#include "vexlo/nle/audio/envelope_cache.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::audio {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::kPhaseCancelled;
using vexlo::jobs::kPhaseCompleted;
using vexlo::jobs::kPhaseFailed;
using vexlo::jobs::kPhaseRunning;
using vexlo::jobs::serialize_job_progress;
using vexlo::jobs::start_job_thread;
using vexlo::jobs::update_nle_job_progress;
using vexlo::jobs::validate_asset_cache_id;
using vexlo::media_probe::ReadEnd;
using vexlo::media_probe::read_decode_output;
using vexlo::media_probe::reap_decode_child;
using vexlo::media_probe::start_decode_child;
using vexlo::nle::media_jobs::build_envelope_decode_args;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;

namespace {

using Ordered = nlohmann::ordered_json;
// Used twice: as the inactivity limit while reading, and as the time the decoder gets to exit once
// reading has ended.
constexpr std::chrono::seconds kEnvelopeInactivity{60};
constexpr std::uint64_t kProgressBytes = 4'194'304;

Error envelope_error(std::string text) { return make_error("NLE_AUDIO_ENVELOPE", std::move(text)); }
// Jobs in flight by "package|asset id|fingerprint in lower case".
struct InFlight {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<BackgroundJob>> jobs;
};
// Allocated once and not destroyed, so a job thread still running while the process exits finds a
// working mutex.
InFlight& in_flight() {
  static InFlight* table = new InFlight();
  return *table;
}

// Levels are raw bytes, so they travel as base64 text. An absent part is written as null, which
// tells the reader whether to draw levels or follow a job.
std::string reply_with(std::optional<std::string> levels, std::optional<JobProgress> job) {
  std::string out = "{\"bucketUs\":5000,\"levels\":";
  out += levels ? Ordered(encode_base64(*levels)).dump() : "null";
  out += ",\"job\":";
  out += job ? serialize_job_progress(*job) : "null";
  out += "}";
  return out;
}

bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// What the job thread needs after the request has returned. The shared pointers keep their objects
// alive, while `app` is a plain pointer and must outlive the job.
struct EnvelopeJob {
  const commands::App* app;
  std::shared_ptr<BackgroundJob> job;
  std::string key;
  std::string package_root;
  std::string envelope_path;
  std::string fingerprint;
  std::shared_ptr<update_safety::UpdateSafety> safety;
  std::shared_ptr<media::LocalMediaRegistry> registry;
  media::ResolvedPackageSource source;
};

// Steps 4 to 12: the levels or the error text ("cancelled" for a cancel).
Result<std::string> decode_levels(EnvelopeJob& in, const media::HeldMediaInput& held) {
  BackgroundJob& job = *in.job;
  std::vector<std::string> args;
  fs::UniqueFd stdin_fd;
  VX_TRY(build_envelope_decode_args(&held, args, stdin_fd));
  auto child = start_decode_child(job, std::move(args), std::move(stdin_fd));
  if (!child.ok()) return envelope_error("Start audio envelope: " + text_of_error(child.error()));
  EnvelopeDecoder decoder;
  auto read = read_decode_output(job, *child, kEnvelopeInactivity, [&](std::string_view bytes) {
    const std::uint64_t before = decoder.decoded_bytes();
    decoder.push(bytes);
    // Reports only when the total crosses a 4 MiB line: going from 4194000 to 4198096 bytes
    // changes the quotient from 0 to 1. The value stays at 50, so this shows activity rather than
    // a share of the work.
    if (decoder.decoded_bytes() / kProgressBytes != before / kProgressBytes)
      update_nle_job_progress(*in.app, job, kPhaseRunning, 50, std::nullopt);
    return true;
  });
  const bool early = read.end != ReadEnd::Finished;
  // After an early stop the decoder may still be running, and the wait below would last until its
  // deadline.
  if (early) (void)child->process.kill_group();
  auto termination = reap_decode_child(job, *child, std::chrono::steady_clock::now() + kEnvelopeInactivity);
  if (!termination) return envelope_error("Wait for audio envelope: the decoder did not end");
  // Tested before the exit status, because a decoder stopped by a cancel also looks like one that
  // failed.
  if (job.cancel_requested.load()) return envelope_error("cancelled");
  if (early || termination->by_signal || termination->exit_code != 0 || decoder.decoded_bytes() < 4)
    return envelope_error("Audio envelope decode failed or returned no samples");
  return decoder.finish();
}

Result<void> compute(EnvelopeJob& in) {
  BackgroundJob& job = *in.job;
  // Moves the source out of the job, so this can run only once for each job.
  VX_ASSIGN_OR_RETURN(media::PackageHeldInput held, media::hold_media_input(*in.registry, std::move(in.source), *in.safety));
  update_nle_job_progress(*in.app, job, kPhaseRunning, 0, std::nullopt);
  Result<std::string> levels = decode_levels(in, held.input);
  // Released before the decode result is examined, so the input is given back after a failed
  // decode too. If both fail, the decode error is the one reported.
  Status released = media::release_package_media_input(std::move(held), job.children_confirmed());
  VX_TRY(levels);
  VX_TRY(released);
  // The request made this same check, but the folders may have changed during a long decode, so it
  // is repeated just before the write.
  VX_TRY(media::media_output_path_under_root(in.package_root, in.envelope_path));
  auto written = durable_write_checked_file(in.envelope_path, encode_audio_envelope_file(in.fingerprint, *levels));
  if (!written.ok()) return envelope_error("Store audio envelope: " + written.error().message);
  return {};
}

// Runs on the job's own thread and turns the outcome into the final phase. The cache file is
// written before the job reports completion, so a request made after that can find the levels.
void run_audio_envelope_job(EnvelopeJob in) {
  const commands::App& app = *in.app;
  BackgroundJob& job = *in.job;
  // Without a slot the work is skipped, but the table entry is still removed below. The slot is
  // let go at the end of this block, before the table is locked.
  if (auto slot = acquire_job_kind_slot(app, job, "analysis")) {
    Result<void> outcome = compute(in);
    if (outcome.ok())
      update_nle_job_progress(app, job, kPhaseCompleted, 100, std::nullopt);
    else if (job.cancel_requested.load() || outcome.error().message == "cancelled")
      update_nle_job_progress(app, job, kPhaseCancelled, 0, std::nullopt);
    else
      update_nle_job_progress(app, job, kPhaseFailed, 0, text_of_error(outcome.error()));
  }
  std::lock_guard lock(in_flight().mu);
  auto it = in_flight().jobs.find(in.key);
  // The pointer is compared as well as the key, so a job removes its own entry and not that of
  // another job with the same key.
  if (it != in_flight().jobs.end() && it->second == in.job) in_flight().jobs.erase(it);
}

// A missing, oversized, unreadable or mismatched file gives no value, and the caller goes on to
// decode.
std::optional<std::string> cached_levels(const std::string& path, const std::string& fingerprint) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) >= kEnvelopeFileLimit)
    return std::nullopt;
  // The read has its own limit, because the file may have grown since its size was checked.
  auto bytes = fs::read_file_bounded(path, kEnvelopeFileLimit - 1);
  if (!bytes.ok()) return std::nullopt;
  return read_audio_envelope_file(*bytes, fingerprint);
}

// Returns a shared pointer, so the job stays alive for the caller even if its entry is erased
// right after the lock is released.
std::shared_ptr<BackgroundJob> in_flight_job(const std::string& key) {
  std::lock_guard lock(in_flight().mu);
  auto it = in_flight().jobs.find(key);
  return it == in_flight().jobs.end() ? nullptr : it->second;
}

}  // namespace

Status read_json(const json::Node& node, NleAudioEnvelopeRequest& out) {
  return json::RecordReader("NleAudioEnvelopeRequest")
      .required("projectPath", out.project_path)
      .required("assetPath", out.asset_path)
      .required("assetId", out.asset_id)
      .required("fingerprint", out.fingerprint)
      .read(node);
}

std::size_t audio_envelope_jobs_in_flight() {
  std::lock_guard lock(in_flight().mu);
  return in_flight().jobs.size();
}

// Does the quick checks and lookups itself and leaves the decoding to a job thread, so it returns
// without waiting for levels.
Result<commands::Reply> run_audio_envelope_task(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, vexlo::jobs::JobStates& job_states, const commands::Window& window,
                                                NleAudioEnvelopeRequest request) {
  auto state = job_states.nle;
  auto approvals = media_states.package_approvals;
  auto registry = media_states.media_registry;
  auto safety = safety_states.update_safety;
  if (!state || !approvals || !registry || !safety) return envelope_error("AUDIO_ENVELOPE_INTERNAL_ERROR");
  VX_TRY(validate_asset_cache_id(request.asset_id));
  if (!is_hex64(request.fingerprint)) return envelope_error("Audio envelope fingerprint is invalid");
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, normalize_nle_package_path(request.project_path));
  auto root = media::canonical_path(package.string());
  if (!root.ok()) return media::media_error("MEDIA_PACKAGE_UNAVAILABLE");
  // Compares the resolved path, so a package reached through a link or another spelling is still
  // recognized as the one approved for this window.
  const auto approved = media::package_approval_for(*approvals, window.label);
  if (!approved || *approved != *root) return media::media_error("MEDIA_OWNER_PROJECT_MISMATCH");
  VX_TRY(create_nle_package_layout(*root));
  VX_ASSIGN_OR_RETURN(std::filesystem::path envelope, waveform_cache_path(*root, request.asset_id));
  VX_TRY(media::media_output_path_under_root(*root, envelope.string()));
  // Tried before the source file is looked at, so cached levels are served even when the media is
  // offline.
  if (auto levels = cached_levels(envelope.string(), request.fingerprint))
    return commands::Reply::json_text(reply_with(std::move(levels), std::nullopt));

  // Built from the resolved root and the lower-case fingerprint, so requests that differ only in
  // spelling share one job.
  const std::string key = *root + "|" + request.asset_id + "|" + ascii_lower(request.fingerprint);
  // A request that arrives during a decode gets the progress of that job instead of starting a
  // second one.
  if (auto running = in_flight_job(key)) return commands::Reply::json_text(reply_with(std::nullopt, running->snapshot()));
  struct stat st {};
  if (::stat(request.asset_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return envelope_error("Audio envelope source is offline");
  VX_ASSIGN_OR_RETURN(JobAdmission admission, state->acquire_nle_job_admission());
  VX_ASSIGN_OR_RETURN(media::ResolvedPackageSource source,
                      media::resolve_package_media_approval(*approvals, *registry, window.label, package.string(),
                                                            request.asset_path));
  VX_ASSIGN_OR_RETURN(std::shared_ptr<BackgroundJob> job, state->register_nle_job("analysis", 100, "ffmpeg-audio-envelope"));
  job->set_media_owner(MediaOwner{source.token.window_label, source.token.owner_key, source.token.epoch});
  // Taken before the thread starts, so the reply shows the job as it was registered, however fast
  // the thread runs.
  const JobProgress snapshot = job->snapshot();
  {
    // The earlier lookup released the lock, so another request may have entered the same key since
    // then. Looking and inserting under one lock lets a single job win.
    std::lock_guard lock(in_flight().mu);
    auto it = in_flight().jobs.find(key);
    if (it != in_flight().jobs.end()) {
      // This job lost the race and will get no thread, so it is closed as cancelled and the reply
      // follows the winner.
      update_nle_job_progress(app, *job, kPhaseCancelled, 0, std::nullopt);
      return commands::Reply::json_text(reply_with(std::nullopt, it->second->snapshot()));
    }
    in_flight().jobs.emplace(key, job);
  }
  // Held by a shared pointer so that copying the callable does not copy the job. The contents are
  // moved out when the thread runs, so the callable works once.
  auto body = std::make_shared<EnvelopeJob>(EnvelopeJob{&app, job, key, *root, envelope.string(),
                                                        ascii_lower(request.fingerprint), safety, registry,
                                                        std::move(source)});
  Status started = start_job_thread(app, job, {}, [body](HeldInputs) { run_audio_envelope_job(std::move(*body)); });
  if (!started.ok()) {
    // The job ended "failed"; its entry goes too, so that a later request
    // starts a job that runs instead of meeting this one.
    std::lock_guard lock(in_flight().mu);
    auto it = in_flight().jobs.find(key);
    // Removes the entry only if it still belongs to this job.
    if (it != in_flight().jobs.end() && it->second == job) in_flight().jobs.erase(it);
    return envelope_error("Caption preparation worker: " + text_of_error(started.error()));
  }
  return commands::Reply::json_text(reply_with(std::nullopt, snapshot));
}

}  // namespace vexlo::nle::audio
