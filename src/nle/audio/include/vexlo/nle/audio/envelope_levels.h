#pragma once
// Loudness levels of decoded audio (mono 32-bit float samples at 8 kHz): one
// byte per 40 samples (5 ms), in half-decibel steps above -120 dB full
// scale: 2 × (10 × log10(S / n) + 120), rounded and clamped to 0..255, S the
// sum of the squared samples (each clamped to -1..1, non-finite ones counted
// as 0), 0 for silence. Samples are folded as they arrive; the audio is
// never held whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::nle::audio {

inline constexpr std::size_t kEnvelopeBucketSamples = 40;
inline constexpr std::size_t kEnvelopeLevelLimit = 4'320'000;  // six hours

// The level of a bucket of `count` samples whose squares sum to `sum`.
std::uint8_t envelope_level(double sum, std::size_t count);

class EnvelopeDecoder {
 public:
  void push(std::string_view bytes);
  std::uint64_t decoded_bytes() const { return decoded_; }
  // The levels, or "AUDIO_ENVELOPE_TOO_LONG: the audio is longer than 6
  // hours", or "Audio envelope returned no samples". Stray bytes of an
  // incomplete last sample are ignored.
  Result<std::string> finish();

 private:
  std::string levels_;
  unsigned char pending_[4] = {};
  std::size_t pending_size_ = 0;
  double sum_ = 0;
  std::size_t count_ = 0;
  std::uint64_t decoded_ = 0;
  bool too_long_ = false;
};

}  // namespace vexlo::nle::audio
