#pragma once
// A clip's sound cleaned up: the held source's first audio stream through
// the enhancement chain into a new FLAC (32-bit samples, exactly the
// source's sample count) in the package's media/owned, written by FFmpeg as
// a media process of the job (its own process group, ended with the
// program), then checked, admitted and granted to the package. A failed or
// cancelled run removes its output, by identity.

#include <string>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/reels_audio/silence.h"

namespace vexlo::nle::reels_audio {

using vexlo::jobs::JobProgress;

struct ReelsAudioEnhancementRequest {
  std::string projectPath;
  std::string assetPath;
  std::string expectedFingerprint;
  double strength = 0;
  bool normalize = false;
};
Status read_json(const json::Node& node, ReelsAudioEnhancementRequest& out);

// The registered job's first progress record, or the refusal.
Result<JobProgress> start_reels_audio_enhancement(const SilenceContext& context,
                                                     const ReelsAudioEnhancementRequest& request);

}  // namespace vexlo::nle::reels_audio
