#pragma once
// The click sound stem of an export: a mono 32-bit float WAV at 48000 Hz as
// long as the sequence, with the built-in click at every planned time and a
// synthesized transition sound at the end motion of a side-by-side layout.
// Written in one-second blocks, so memory stays small for hours of sequence.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::nle::audio {

inline constexpr std::uint32_t kStemRate = 48000;
// The largest sample count whose RIFF size (36 + 4 × N) fits 32 bits.
inline constexpr std::uint64_t kStemMaxSamples = 1'073'741'814;
inline constexpr std::uint64_t kTransitionMaxUs = 400'000;

struct TransitionSound {
  std::uint64_t start_us = 0;
  std::uint64_t length_us = 0;  // 1 ..= 400,000
  float volume = 0;             // above 0, at most 1
};

// Where the stem's bytes go; a failure carries the system's text.
using StemSink = std::function<Status(std::string_view bytes)>;

// ceil(t × 48000 / 1e6), the product saturating.
std::uint64_t stem_sample_count(std::uint64_t time_us);
// floor((t × 48000 + 500000) / 1e6), the nearest sample, halves up.
std::uint64_t stem_first_sample(std::uint64_t time_us);

// The click sample's 23,824 values, each PCM value / 32768.
std::vector<float> decode_click_sample();
// L values of band-limited noise under a triangle (L at least 2).
std::vector<float> synthesize_transition_sound(std::uint64_t length);

// `clicks`: ascending, distinct, each below `duration_us`. Fails with "Click
// sound stem exceeds WAV size limit" before writing anything, or with the
// sink's text.
Status render_click_sound_stem(const StemSink& sink, std::uint64_t duration_us, std::span<const std::uint64_t> clicks,
                               float click_volume, const std::optional<TransitionSound>& transition);

}  // namespace vexlo::nle::audio
