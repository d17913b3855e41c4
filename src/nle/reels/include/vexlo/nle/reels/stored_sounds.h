#pragma once
// The built-in image appearance sounds and bleep signals stored into a reels
// package's media/owned under one fixed name each ("reels-image-sound-<name>
// -v1.wav", "reels-bleep-<name>-v1.wav"): written once, registered again on
// every later store, never replaced by other bytes. The reply is the stored
// file's probe and its media resource.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/nle/reels/reels_services.h"

namespace vexlo::nle::reels {

using vexlo::nle::saving::CodeResult;

CodeResult<std::string> store_reels_image_sound(const ReelsServices& s, std::string_view label,
                                                const std::string& project_path, const std::string& sound);
CodeResult<std::string> store_reels_bleep_signal(const ReelsServices& s, std::string_view label,
                                                 const std::string& project_path,
                                                 const std::optional<std::string>& signal);

}  // namespace vexlo::nle::reels
