/*
 * Turns a stream of little-endian float samples into one loudness byte per bucket of
 * kEnvelopeBucketSamples samples. Push gathers the bytes and sums squares, and finish closes a
 * part-filled bucket and hands over the bytes.
 */
#include "vexlo/nle/audio/envelope_levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vexlo::nle::audio {

namespace {
Error envelope_error(std::string text) { return make_error("NLE_AUDIO_ENVELOPE", std::move(text)); }
constexpr const char* kTooLong = "AUDIO_ENVELOPE_TOO_LONG: the audio is longer than 6 hours";
}  // namespace

std::uint8_t envelope_level(double sum, std::size_t count) {
  if (!(sum > 0) || count == 0) return 0;
  // Half-decibel steps above -120 dB: a mean square of 1.0 gives 240, and 0.25 (-6.02 dB) gives
  // 228.
  const double level = std::round(2.0 * (10.0 * std::log10(sum / static_cast<double>(count)) + 120.0));
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

void EnvelopeDecoder::push(std::string_view bytes) {
  static_assert(std::endian::native == std::endian::little, "samples arrive little-endian");
  decoded_ += bytes.size();
  while (!bytes.empty()) {
    // A sample may be split between two pushes, so up to three bytes wait in pending_ for the next
    // call.
    const std::size_t take = std::min<std::size_t>(4 - pending_size_, bytes.size());
    std::memcpy(pending_ + pending_size_, bytes.data(), take);
    pending_size_ += take;
    bytes.remove_prefix(take);
    if (pending_size_ < 4) return;
    pending_size_ = 0;
    if (too_long_) continue;  // the rest of the stream is read and dropped
    // Checked before the sample is counted, so audio that exactly fills the limit still passes.
    if (levels_.size() >= kEnvelopeLevelLimit) {
      too_long_ = true;
      continue;
    }
    float sample;
    std::memcpy(&sample, pending_, 4);
    // NaN and infinity count as silence; one of them would otherwise spoil the whole bucket's sum.
    const double v = std::isfinite(sample) ? std::clamp(static_cast<double>(sample), -1.0, 1.0) : 0.0;
    sum_ += v * v;
    if (++count_ == kEnvelopeBucketSamples) {
      levels_.push_back(static_cast<char>(envelope_level(sum_, count_)));
      sum_ = 0;
      count_ = 0;
    }
  }
}

Result<std::string> EnvelopeDecoder::finish() {
  if (too_long_) return envelope_error(kTooLong);
  if (count_ > 0) {
    if (levels_.size() >= kEnvelopeLevelLimit) return envelope_error(kTooLong);
    levels_.push_back(static_cast<char>(envelope_level(sum_, count_)));
    count_ = 0;
  }
  if (levels_.empty()) return envelope_error("Audio envelope returned no samples");
  return std::move(levels_);
}

}  // namespace vexlo::nle::audio
