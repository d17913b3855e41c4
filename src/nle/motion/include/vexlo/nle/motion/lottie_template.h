#pragma once
// A Lottie template's animations: prepared once with their fonts and kept
// in a process-wide cache, checked against the template when it loads, and
// the mapping of a clip's output frames onto the animation's own frames.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/lottie/document.h"
#include "vexlo/nle/motion/manifest.h"

namespace vexlo::nle::motion {

inline constexpr std::uint64_t kMaxAnimationBytes = 32ull * 1024 * 1024;

struct PreparedLottieAnimation {
  std::string animation_sha256;
  std::vector<std::pair<std::string, std::string>> fonts;  // fName -> SHA-256, ascending names
  lottie::LottieDocument document;  // copies share the read-only parts and keep their own slots
};

// The animation `animation_file` of the template folder with its fonts from
// `<templates_root>/_fonts` registered. Errors begin "MOTION_TEMPLATE: ".
// The cache entry is renewed when the animation file or one of the font
// files it used changed size or modification time.
Result<PreparedLottieAnimation> prepare_lottie_animation(const std::filesystem::path& templates_root,
                                                         const std::filesystem::path& template_folder,
                                                         const LottieTemplateSpec& spec,
                                                         std::string_view animation_file);

// Each animation the template names loads, has the slots it binds, and its
// intro and outro fit the shortest duration.
Status check_lottie_template(const std::filesystem::path& templates_root, const std::filesystem::path& template_folder,
                             std::string_view template_id, const json::Value& manifest, const LottieTemplateSpec& spec);

struct LottieFrameTiming {
  double animation_frame_rate = 0;   // r
  double animation_frame_count = 0;  // T
  std::uint32_t fps_numerator = 0, fps_denominator = 0;
  std::uint32_t frame_count = 0;  // N
  std::optional<std::pair<std::uint32_t, std::uint32_t>> segments;
  LottieHold hold = LottieHold::Freeze;
};

// The animation frame drawn for output frame `index`: the intro and outro at
// their own speed, the middle held or repeated to fill the clip.
float lottie_frame_for_output_frame(const LottieFrameTiming& timing, std::uint32_t index);

}  // namespace vexlo::nle::motion
