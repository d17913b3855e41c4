#pragma once
// Why a person should look at a window of a mixed-language transcript,
// judged from its primary candidate, the language of the last window that
// had words, and whether the user asked for a review of every window.

#include <optional>
#include <string>
#include <vector>

#include "vexlo/nle/speech/mixed/mixed_transcript.h"

namespace vexlo::nle::speech::mixed {

inline constexpr const char* kApproximateTiming = "approximate-timing";

std::vector<std::string> compute_review_flags(const MixedTranscriptCandidate& candidate,
                                              const std::optional<std::string>& previous_language,
                                              bool review_requested);

}  // namespace vexlo::nle::speech::mixed
