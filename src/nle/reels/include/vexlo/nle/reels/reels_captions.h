#pragma once
// The captions of a reels project: a captions document checked cue by cue
// and published as a new, never-overwritten JSON file in the package's
// "media/owned" folder under an update lease, admitted for the window's
// media. The documents are read back by the caption reader of the editor's
// captions (caption_cues.h).

#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/reels/reels_services.h"

namespace vexlo::nle::reels {


inline constexpr std::size_t kMaxCaptionsBytes = 32u * 1024 * 1024;

// The first rule a cue breaks: "Caption cues are required", "Invalid
// caption count", "Caption id is required", "Invalid caption start",
// "Invalid caption end", "Caption text is required", "Invalid caption cue".
Status validate_reels_caption_cues(const json::Value& data);

// {"path","resourceUrl"?,"cueCount","durationUs","fingerprint"} as JSON text.
Result<std::string> store_reels_captions(const ReelsServices& s, std::string_view label,
                                             const std::string& project_path, const json::Value& data);

}  // namespace vexlo::nle::reels
