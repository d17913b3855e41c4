/*
 * Builds the FFmpeg filter text and the exact sample count of the cleaned-up sound, refusing a bad
 * strength, a zero rate or an empty duration.
 */
#include "vexlo/nle/reels_audio/enhancement_filter.h"

#include <cmath>

#include "vexlo/core/decimal_text.h"
#include "vexlo/nle/reels_audio/reels_audio_errors.h"

namespace vexlo::nle::reels_audio {

bool valid_enhancement_strength(double strength) { return std::isfinite(strength) && strength >= 0.0 && strength <= 1.0; }

Result<EnhancementChain> build_enhancement_chain(std::uint64_t duration_us, std::optional<std::uint32_t> rate,
                                                 double strength, bool normalize) {
  EnhancementChain out;
  out.rate = rate.value_or(kDefaultEnhancementRate);
  // 128 bits keep the product from wrapping. Adding 999,999 rounds up: 1 microsecond at 48000
  // gives 1,047,999 / 1,000,000, so 1 sample.
  const unsigned __int128 product = static_cast<unsigned __int128>(duration_us) * out.rate;
  const unsigned __int128 samples = (product + 999'999) / 1'000'000;
  if (!valid_enhancement_strength(strength) || out.rate == 0 || samples == 0 || samples > UINT64_MAX)
    return enhancement_error("Invalid audio enhancement settings");
  out.samples = static_cast<std::uint64_t>(samples);
  out.filter = "aresample=async=1:first_pts=0";
  if (strength > 0) {
    // Strength 0.5 gives nr 16.5 and strength 1 gives 30; zero leaves the filter out.
    out.filter += ",afftdn=nr=" + fixed_decimal(strength * 27 + 3, 4) + ":nf=-50:tn=1";
  }
  if (normalize) out.filter += ",loudnorm=I=-16:LRA=11:TP=-1.5";
  const std::string r = std::to_string(out.rate), n = std::to_string(out.samples);
  // Padding fills a short result and trimming cuts a long one, so both together give exactly n
  // samples.
  out.filter += ",aresample=" + r + ",apad=whole_len=" + n + ",atrim=end_sample=" + n + ",asetpts=PTS-STARTPTS";
  return out;
}

}  // namespace vexlo::nle::reels_audio
