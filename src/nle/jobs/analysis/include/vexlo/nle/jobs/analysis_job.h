#pragma once
// The media analysis job: one thumbnail still (assets with video) and the
// waveform peaks (assets with audio) of a held input, written into the
// package's cache/thumbnails and cache/waveforms, admitted for the window's
// media owner, the record's path and media URL in the job's progress.
//
// Both FFmpeg children read the held input through their standard input;
// their output is read here with the job's cancel flag and an inactivity
// limit, after which the child's whole group is ended.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/jobs/job_thread.h"

namespace vexlo::media {
struct MediaStates;
}

namespace vexlo::nle::media_jobs {

using vexlo::jobs::AnalysisCachePaths;
using vexlo::jobs::HeldInputs;
using vexlo::jobs::BackgroundJob;

inline constexpr std::size_t kThumbnailByteLimit = 2 * 1024 * 1024;
inline constexpr std::uint32_t kThumbnailWidthLimit = 320;
inline constexpr std::uint32_t kThumbnailHeightLimit = 4096;
// A child silent on its output this long is taken for hung and ended.
inline constexpr std::chrono::seconds kAnalysisInactivityLimit{60};

struct MediaAnalysisJobInput {
  media::MediaOwnerToken owner;
  std::string package_root;
  AnalysisCachePaths paths;
  std::string asset_id;
  std::string fingerprint;
  std::uint64_t duration_us = 0;
  bool has_video = false;
  bool has_audio = false;
  std::shared_ptr<BackgroundJob> job;
};

// The seek time of the thumbnail: half the duration, at most 5 s.
std::uint64_t thumbnail_time_us(std::uint64_t duration_us);
// "-ss" with six decimals, the input, then one PNG still scaled to 320
// pixels wide on standard output.
Result<std::vector<std::string>> build_thumbnail_args(const media::MediaInputRef& input, std::uint64_t time_us,
                                                      fs::UniqueFd& stdin_fd);
// The waveform decode: mono f32le at 8000 Hz of the first audio stream.
Status build_envelope_decode_args(const media::MediaInputRef& input, std::vector<std::string>& args,
                                  fs::UniqueFd& stdin_fd);

// The job thread's body; every outcome ends in the job's progress record.
// `held` holds the job's one input, settled before the final phase.
void run_media_analysis_job(const commands::App& app, media::MediaStates& media_states, MediaAnalysisJobInput input, HeldInputs held, std::chrono::nanoseconds inactivity_limit = kAnalysisInactivityLimit);

// MEDIA_PACKAGE_UNAVAILABLE or MEDIA_ANALYSIS_LOCATION.
Status check_thumbnail_location(std::string_view owner_project, std::string_view package_root,
                                std::string_view thumbnail);
// Writes, admits and grants a thumbnail still; its media URL.
Result<std::string> publish_analysis_thumbnail(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                               std::string_view package_root, std::string_view thumbnail,
                                               std::string_view png, media::MediaGrantStore& store);
// The media URL of a thumbnail the package already holds, when the grant
// store records it as an image the program produced.
Result<std::string> publish_project_image_url(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                              std::string_view package_root, std::string_view image,
                                              const media::MediaGrantStore& store);

}  // namespace vexlo::nle::media_jobs
