/*
 * Decides where a motion render's files live inside a package and how its outcome is recorded on
 * the job. Master, preview and metadata are named by the render hash, so the same hash leads back
 * to the same files, while staging is named by the job id to keep runs apart. The render job
 * clears staging first and marks the job completed after that.
 */
#include "vexlo/nle/motion/render_result.h"

#include <system_error>

#include "vexlo/nle/motion/motion_errors.h"

namespace vexlo::nle::motion {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::kPhaseCancelling;
using vexlo::jobs::kPhaseCompleted;
using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::serialize_asset_probe;

namespace {

// Exactly 64 lowercase hex digits, which keeps separators and dots out of the master's file name.
// The two cache paths below take the hash as given.
bool is_render_hash(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Result<std::filesystem::path> motion_output_path(const std::filesystem::path& package_root, std::string_view render_hash) {
  if (!is_render_hash(render_hash)) return motion_error(kMotionInvalidRequest, "render hash is invalid");
  return package_root / "media" / "owned" / ("motion-" + std::string(render_hash) + ".mov");
}

std::filesystem::path motion_preview_cache_path(const std::filesystem::path& package_root, std::string_view render_hash) {
  return package_root / "cache" / "motion" / (std::string(render_hash) + ".preview.webm");
}

std::filesystem::path motion_metadata_path(const std::filesystem::path& package_root, std::string_view render_hash) {
  return package_root / "cache" / "motion" / (std::string(render_hash) + ".json");
}

std::filesystem::path motion_staging_folder(const std::filesystem::path& package_root, std::string_view job_id) {
  return package_root / "cache" / "motion" / "staging" / std::string(job_id);
}

MotionResult make_motion_result(NleAssetProbe probe, std::string_view asset_id, std::string_view render_hash,
                                bool deterministic) {
  return MotionResult{std::move(probe), std::string(asset_id), std::string(render_hash), deterministic};
}

nlohmann::ordered_json motion_result_value(const MotionResult& result) {
  nlohmann::ordered_json value;
  value["assetId"] = result.asset_id;
  value["renderHash"] = result.render_hash;
  value["deterministic"] = result.deterministic;
  // Parsed back so that the probe nests as an object instead of an escaped string; the ordered
  // type keeps the keys as inserted.
  value["probe"] = nlohmann::ordered_json::parse(serialize_asset_probe(result.probe));
  return value;
}

bool complete_motion_job(BackgroundJob& job, const std::filesystem::path& output_path, std::string_view resource_url,
                         const MotionResult& result) {
  // Built before the progress is touched, so an exception from the JSON work leaves the job's
  // fields unchanged.
  nlohmann::ordered_json motion = motion_result_value(result);
  return job.with_progress([&](JobProgress& p) {
    // False leaves the progress as it was, and the render job then ends as cancelled.
    if (job.cancel_requested.load() || p.phase == kPhaseCancelling) return false;
    p.phase = std::string(kPhaseCompleted);
    p.completed = p.total;
    p.eta_ms.reset();
    // json::quote makes any byte the path holds valid text on the way out.
    p.output_path = output_path.string();
    p.resource_url = std::string(resource_url);
    p.motion = std::move(motion);
    p.error.reset();
    p.cancellable = false;
    return true;
  });
}

void remove_motion_staging_outputs(const std::filesystem::path& staging_folder) {
  std::error_code ec;
  // Removing a missing file is no error, and real errors are dropped, so a second call after a
  // successful run does no harm.
  for (const char* name : {"master.mov", "preview.webm", "proxy.webm"}) std::filesystem::remove(staging_folder / name, ec);
  // Removes only an empty folder: a file that is not ours stays with it.
  std::filesystem::remove(staging_folder, ec);
}

}  // namespace vexlo::nle::motion
