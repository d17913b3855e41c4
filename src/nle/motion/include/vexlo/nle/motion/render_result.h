#pragma once
// Where a motion render's files go, the result a finished motion job
// carries, the one step that completes it, and the clean-up of its staging
// folder. The master is named by its render hash, so a second render of
// the same content finds its master already in place.

#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/jobs/job_record.h"

namespace vexlo::nle::motion {

using vexlo::jobs::BackgroundJob;
using vexlo::media_probe::NleAssetProbe;

// "<package>/media/owned/motion-<hash>.mov"; "MOTION_INVALID_REQUEST:
// render hash is invalid" unless the hash is 64 of "0"-"9", "a"-"f".
Result<std::filesystem::path> motion_output_path(const std::filesystem::path& package_root, std::string_view render_hash);
// "<package>/cache/motion/<hash>.preview.webm".
std::filesystem::path motion_preview_cache_path(const std::filesystem::path& package_root, std::string_view render_hash);
// "<package>/cache/motion/<hash>.json", the render's metadata.
std::filesystem::path motion_metadata_path(const std::filesystem::path& package_root, std::string_view render_hash);
// "<package>/cache/motion/staging/<job id>".
std::filesystem::path motion_staging_folder(const std::filesystem::path& package_root, std::string_view job_id);

struct MotionResult {
  NleAssetProbe probe;
  std::string asset_id;
  std::string render_hash;
  bool deterministic = false;
};

MotionResult make_motion_result(NleAssetProbe probe, std::string_view asset_id, std::string_view render_hash,
                                bool deterministic);
// {"assetId", "renderHash", "deterministic", "probe"} in that order.
nlohmann::ordered_json motion_result_value(const MotionResult& result);

// Under the job's lock: false (nothing changed) when cancel was requested
// or the job is cancelling; otherwise "completed" with the master as its
// output, the URL and the result. The caller publishes the progress.
bool complete_motion_job(BackgroundJob& job, const std::filesystem::path& output_path, std::string_view resource_url,
                         const MotionResult& result);

// master.mov, preview.webm and proxy.webm, then the folder when empty;
// every failure is ignored.
void remove_motion_staging_outputs(const std::filesystem::path& staging_folder);

}  // namespace vexlo::nle::motion
