#pragma once
// Caption generation: the command's checks and preparation, and the caption
// job thread that transcribes one range of a package's media file with the
// speech worker and publishes the caption document into the package.
//
// The command holds the source (frozen for the job), reserves the model,
// registers a job of kind "captions" and starts the thread, which from then
// on owns the hold and the reservation and gives both back when it ends.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/speech/catalog.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::captions {
struct CaptionStates;
}

namespace vexlo::nle::captions {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;


struct CaptionGenerationRequest {
  std::string project_path;
  std::string asset_path;
  std::string model_id;
  std::string language;
  std::uint64_t duration_us = 0;
  std::optional<std::uint64_t> source_start_us;
  std::optional<std::uint64_t> source_duration_us;
  std::optional<std::string> prompt;
  std::optional<bool> recheck;
  std::optional<std::string> compute_preference;  // "auto" or "cpu"
};

// Where the job finds the speech runtimes; the installed ones unless a
// managed stand-in names others (a test build's runtime folder).
struct CaptionSpeechRuntimes {
  speech::SpeechRuntimeRoots roots;
};

struct CaptionGenerationContext {
  const commands::App& app;
  JobRegistry& state;
  const media::PackageMediaApprovals& approvals;
  media::LocalMediaRegistry& registry;
  const update_safety::UpdateSafety& safety;
  std::string window_label;
  // The speech runtimes' stand-in, when the program has one.
  const CaptionStates* caption_states = nullptr;
};

// The registered job's progress record (phase "queued"), or the first
// refusal (its message is the page's text).
Result<JobProgress> start_caption_generation(const CaptionGenerationContext& context,
                                                const CaptionGenerationRequest& request);

// The request checks that need no files, in the order the command makes
// them (each refusal CAPTION_GENERATION with the page's text); the
// effective requested length when given.
struct CheckedCaptionRequest {
  std::uint64_t start_us = 0;
  std::optional<std::uint64_t> length_us;
  std::string language;  // lower-cased
};
Result<CheckedCaptionRequest> check_caption_request(const CaptionGenerationRequest& request);

}  // namespace vexlo::nle::captions
