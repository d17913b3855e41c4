/*
 * Turns a stream of raw float samples into a bounded list of peak levels. Bytes are joined into
 * samples and samples into buckets of bucket_ each; a list that reaches kWaveformPeakLimit is
 * halved while the bucket size doubles, so a longer stream costs detail rather than memory.
 * finish() comes last, since it moves the peaks out.
 */
#include "vexlo/nle/jobs/waveform_peaks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "vexlo/jobs/asset_cache.h"

namespace vexlo::nle::media_jobs {

using vexlo::jobs::kWaveformPeakLimit;
using vexlo::jobs::kWaveformSampleRate;
using vexlo::jobs::nle_text_error;

std::uint64_t initial_waveform_bucket(std::uint64_t duration_us) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of wrapping, as a wrapped product could give a far too small bucket.
  const std::uint64_t scaled = duration_us > max / kWaveformSampleRate ? max : duration_us * kWaveformSampleRate;
  const std::uint64_t samples = scaled / 1'000'000;
  // Rounds up: one sample more than kWaveformPeakLimit gives a bucket of 2.
  const std::uint64_t bucket = samples / kWaveformPeakLimit + (samples % kWaveformPeakLimit != 0 ? 1 : 0);
  return std::max<std::uint64_t>(1, bucket);
}

std::vector<float> collect_waveform_peaks(const std::vector<float>& peaks, std::size_t step) {
  std::vector<float> out;
  if (step == 0) return out;
  out.reserve(peaks.size() / step);
  for (std::size_t at = 0; at + step <= peaks.size(); at += step) {
    const float a = peaks[at];
    const float b = step > 1 ? peaks[at + 1] : a;
    out.push_back(std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)));
  }
  return out;
}

void WaveformPeakAccumulator::push_sample(float sample) {
  // A NaN or infinite sample adds no level but still counts below, which keeps later buckets at
  // their place in time.
  if (std::isfinite(sample)) bucket_max_ = std::max(bucket_max_, std::min(std::fabs(sample), 1.0f));
  if (++in_bucket_ < bucket_) return;
  peaks_.push_back(bucket_max_);
  in_bucket_ = 0;
  bucket_max_ = 0;
  if (peaks_.size() < kWaveformPeakLimit) return;
  peaks_ = collect_waveform_peaks(peaks_, 2);
  bucket_ *= 2;
}

void WaveformPeakAccumulator::push_bytes(std::string_view bytes) {
  static_assert(std::endian::native == std::endian::little, "samples arrive little-endian");
  while (!bytes.empty()) {
    const std::size_t take = std::min<std::size_t>(4 - pending_size_, bytes.size());
    // pending_ keeps up to three bytes between calls: of six bytes, four make a sample and two
    // wait.
    std::memcpy(pending_ + pending_size_, bytes.data(), take);
    pending_size_ += take;
    bytes.remove_prefix(take);
    if (pending_size_ < 4) return;
    float sample;
    std::memcpy(&sample, pending_, 4);
    pending_size_ = 0;
    push_sample(sample);
  }
}

Result<WaveformPeaks> WaveformPeakAccumulator::finish() {
  if (pending_size_ != 0) return nle_text_error("Incomplete waveform sample");
  if (in_bucket_ > 0) {
    // The last bucket may cover fewer samples than bucket_.
    peaks_.push_back(bucket_max_);
    in_bucket_ = 0;
  }
  if (peaks_.empty()) return nle_text_error("Waveform returned no samples");
  return WaveformPeaks{std::move(peaks_), bucket_};
}

}  // namespace vexlo::nle::media_jobs
