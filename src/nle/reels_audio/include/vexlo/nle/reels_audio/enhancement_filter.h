#pragma once
// The FFmpeg audio chain that cleans up a clip's sound: optional noise
// reduction and loudness normalisation, then a re-timing to exactly the
// source's sample count so the result stays aligned with the picture.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::nle::reels_audio {

inline constexpr std::uint32_t kDefaultEnhancementRate = 48000;

bool valid_enhancement_strength(double strength);

struct EnhancementChain {
  std::uint32_t rate = 0;
  std::uint64_t samples = 0;  // ceil(duration x rate / 1e6)
  std::string filter;
};
// `rate` none: 48000. Fails "Invalid audio enhancement settings"
// (NLE_AUDIO_ENHANCEMENT).
Result<EnhancementChain> build_enhancement_chain(std::uint64_t duration_us, std::optional<std::uint32_t> rate,
                                                 double strength, bool normalize);

}  // namespace vexlo::nle::reels_audio
