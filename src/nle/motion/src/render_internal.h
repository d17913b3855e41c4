#pragma once
// Steps shared by the render command and the render job's thread.
#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/core/error_text.h"
#include "vexlo/commands/app.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/nle/motion/render_job.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/media/media_states.h"

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs


namespace vexlo::nle::motion {

using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;

// The identity of the regular file at `path` (a link is not followed);
// none for anything else. An engine's staged outputs are named by it.
std::optional<fs::FileIdentity> staged_file_identity(const std::filesystem::path& path);

media::MediaOwnerToken owner_token(const MediaOwner& owner);

// The master's media URL when a master with alpha is already at the path
// and may be used by the owner; none otherwise (its admission released).
std::optional<std::string> find_reusable_motion_master(media::LocalMediaRegistry& registry,
                                                       const media::MediaOwnerToken& owner,
                                                       const std::filesystem::path& master_path);

// Completes `job` from the master already in place. True: completed; false:
// cancelled meanwhile; an error when the master cannot be probed.
Result<bool> complete_motion_render_from_cache(const commands::App& app, BackgroundJob& job,
                                               media::LocalMediaRegistry& registry,
                                               const media::MediaOwnerToken& owner,
                                               const MotionRenderJobRequest& request, const std::string& master_url);

// Makes the asset's proxy from the cached preview through the staging
// folder. Failure texts: MOTION_PREVIEW_CACHE_MISSING, MOTION_PREVIEW_COPY,
// "MOTION_IO: create staging folder: …" and the publication's.
Status create_motion_proxy_from_preview(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                        const std::filesystem::path& package_root, const std::string& asset_id,
                                        const std::string& fingerprint, const std::string& render_hash,
                                        const std::filesystem::path& staging_folder);

void run_motion_render_job_thread(const commands::App& app, media::MediaStates& media_states, vexlo::jobs::JobStates& job_states,
                                  std::shared_ptr<BackgroundJob> job, MotionRenderJobRequest request);

}  // namespace vexlo::nle::motion
