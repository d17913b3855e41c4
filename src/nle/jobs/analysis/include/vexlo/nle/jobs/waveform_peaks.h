#pragma once
// Waveform peaks folded from a stream of little-endian 32-bit float samples
// (mono, 8000 Hz): one peak per bucket of samples, the largest absolute
// value clamped to 1. The list never holds more than 100,000 peaks: when it
// reaches that size each neighbouring pair becomes its maximum and the
// bucket doubles, so memory stays bounded whatever the duration.

#include <cstdint>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::nle::media_jobs {

// max(1, ceil(S / 100,000)) with S = duration × 8000 / 1,000,000 (saturating).
std::uint64_t initial_waveform_bucket(std::uint64_t duration_us);

// One value per complete group of `step` entries, the larger of the group's
// first two (a not-a-number loses to the other); a trailing incomplete group
// is dropped. The accumulator folds with step 2: the pairwise maxima.
std::vector<float> collect_waveform_peaks(const std::vector<float>& peaks, std::size_t step);

struct WaveformPeaks {
  std::vector<float> peaks;
  std::uint64_t bucket_samples = 0;
};

class WaveformPeakAccumulator {
 public:
  explicit WaveformPeakAccumulator(std::uint64_t bucket_samples) : bucket_(bucket_samples ? bucket_samples : 1) {}
  void push_bytes(std::string_view bytes);
  // "Incomplete waveform sample" for a trailing partial sample, "Waveform
  // returned no samples" when no peak came out.
  Result<WaveformPeaks> finish();

 private:
  void push_sample(float sample);
  std::uint64_t bucket_;
  std::uint64_t in_bucket_ = 0;
  float bucket_max_ = 0;
  std::vector<float> peaks_;
  unsigned char pending_[4] = {};
  std::size_t pending_size_ = 0;
};

}  // namespace vexlo::nle::media_jobs
