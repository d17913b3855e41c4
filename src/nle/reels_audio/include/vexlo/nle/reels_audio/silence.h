#pragma once
// Pauses in one audio source over a range of it: FFmpeg's silencedetect over
// the held source (read through its standard input, never by name), the
// silences written as intervals of absolute source time into a new file
// cache/waveforms/reels-silence-<microseconds>.json of the package.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::reels_audio {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;

inline constexpr std::string_view kSilenceLeaseLabel = "NLE analysis setup/worker/tail";

struct ReelsSilenceRequest {
  std::string projectPath;
  std::string assetPath;
  std::string assetId;
  std::uint64_t sourceStartUs = 0;
  std::uint64_t sourceDurationUs = 0;
  double thresholdDb = 0;
  std::uint64_t minimumPauseUs = 0;
};
Status read_json(const json::Node& node, ReelsSilenceRequest& out);

// "Invalid transcription source range", then "Invalid silence detection
// settings" (both NLE_SILENCE); success when both hold.
Status check_silence_request(const ReelsSilenceRequest& request);
// The arguments after the program, with the held input's arguments in place
// of `input_args`.
std::vector<std::string> build_silence_args(const ReelsSilenceRequest& request, const std::vector<std::string>& input_args);
// The analysis file's compact JSON, silences (relative to the range start)
// shifted to source time.
std::string serialize_silence_analysis(const ReelsSilenceRequest& request, const std::string& fingerprint,
                                       const std::vector<std::pair<std::uint64_t, std::uint64_t>>& silences);

// Writes `bytes` as a new file named after `micros` in the package's
// cache/waveforms, never over an existing one: another analysis that took
// the name in the same microsecond gets "-1", "-2" ... added. The path, or
// the publication's failure (NLE_SILENCE with its text) or
// "PUBLICATION_ID_EXHAUSTED".
Result<std::filesystem::path> write_silence_analysis(const std::string& package, const std::string& bytes,
                                                     std::uint64_t micros);

struct SilenceContext {
  commands::App& app;
  JobRegistry& state;
  const media::PackageMediaApprovals& approvals;
  media::LocalMediaRegistry& registry;
  const update_safety::UpdateSafety& safety;
  std::string window_label;
};
// The registered job's progress record (phase "queued"), or the refusal.
Result<JobProgress> detect_reels_silence(const SilenceContext& context, const ReelsSilenceRequest& request);

}  // namespace vexlo::nle::reels_audio
