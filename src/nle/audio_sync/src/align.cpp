/*
 * Aligns two recordings in stages: it rejects input that is too short or silent, finds a coarse
 * lag from the onset envelopes, then refines it on the raw samples and measures drift. Each early
 * return names the stage that failed. Work is done in chunks or samples, and converted to
 * microseconds only at the end.
 */
#include <cmath>

#include "vexlo/nle/audio_sync/alignment.h"

namespace vexlo::nle::audio_sync {

namespace {

// An empty span gives 0, which avoids a division by zero.
double rms_of(std::span<const std::int16_t> s) {
  double acc = 0;
  for (std::int16_t v : s) acc += static_cast<double>(v) * v;
  return s.empty() ? 0.0 : std::sqrt(acc / static_cast<double>(s.size()));
}

// ceil(a × b / 1,000,000) without overflow, saturated.
std::uint64_t scaled_up(std::uint64_t a, std::uint64_t b) {
  // For 10,000,000 µs at 8000 Hz the result is 80,000 samples.
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  const unsigned __int128 q = product / 1'000'000 + (product % 1'000'000 != 0 ? 1 : 0);
  return q > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(q);
}

AlignmentFailure failure(AlignmentFailureKind kind) { return AlignmentFailure{kind}; }

}  // namespace

AlignmentOutcome align_audio(std::span<const std::int16_t> reference, std::span<const std::int16_t> other,
                             std::uint32_t sample_rate, const AudioSyncConfig& config) {
  if (sample_rate < 1000) return AlignmentFailure{AlignmentFailureKind::InvalidSampleRate, sample_rate};
  const double rate = sample_rate;
  // The 1000 Hz minimum above makes this at least 10, so the divisions by chunk below are sound.
  // At 8000 Hz it is 80.
  const std::uint64_t chunk = sample_rate / 100;
  // At least two chunks are required whatever the configuration, as an onset envelope needs them.
  const std::uint64_t min_length = std::max(scaled_up(config.min_length_us, sample_rate), 2 * chunk);
  if (reference.size() < min_length || other.size() < min_length) return failure(AlignmentFailureKind::TooShort);
  const double silence = config.silence_rms;
  if (silence > rms_of(reference) || silence > rms_of(other)) return failure(AlignmentFailureKind::Silent);
  const auto ref_envelope = onset_envelope(reference, chunk);
  if (!ref_envelope) return failure(AlignmentFailureKind::Silent);
  const auto other_envelope = onset_envelope(other, chunk);
  if (!other_envelope) return failure(AlignmentFailureKind::Silent);
  const auto min_overlap = static_cast<std::int64_t>(min_length / chunk + (min_length % chunk != 0 ? 1 : 0));
  std::optional<std::pair<std::int64_t, std::int64_t>> bounds;
  if (config.lag_bounds_us) {
    // Converts microseconds to chunks. Rounding outwards keeps the whole requested range: at 8000
    // Hz, ±15,000 µs is ±1.5 chunks and becomes -2 to 2.
    const double q = rate / 1'000'000.0 / static_cast<double>(chunk);
    bounds = std::make_pair(saturate(std::floor(static_cast<double>(config.lag_bounds_us->first) * q)),
                            saturate(std::ceil(static_cast<double>(config.lag_bounds_us->second) * q)));
  }
  // Half a second in chunks, 50 at 8000 Hz.
  const std::uint64_t exclusion = saturate_unsigned(std::round(0.5 * rate / static_cast<double>(chunk)));
  const auto coarse = coarse_align(*ref_envelope, *other_envelope, min_overlap, bounds, exclusion);
  if (!coarse) return failure(AlignmentFailureKind::NoOverlap);
  // A NaN passes both tests, as comparisons with it are false.
  if (coarse->confidence < config.min_confidence || coarse->correlation < config.min_correlation)
    return AlignmentFailure{AlignmentFailureKind::LowConfidence, 0, coarse->confidence, coarse->correlation};
  const double coarse_lag = coarse->lag_chunks * static_cast<double>(chunk);

  AudioAlignment out;
  out.points = fine_align(reference, other, coarse_lag, rate, config);
  // With no fine window to go by, the coarse lag stands and drift stays 0.
  out.lag_samples = out.points.empty() ? coarse_lag : out.points.front().lag_samples;
  // The few long windows give the lag; their lags follow the loudest moment
  // in each, too coarse a clock for the drift, which comes from many short
  // windows when they can tell it.
  if (out.points.size() >= 2) {
    const auto measured = measure_drift_ppm(reference, other, coarse_lag, rate, config);
    out.drift_ppm = measured ? *measured : estimate_drift_ppm(out.points, rate);
  }
  const std::int64_t f = round_saturate(out.lag_samples);
  const auto lx = static_cast<std::int64_t>(reference.size());
  const auto ly = static_cast<std::int64_t>(other.size());
  // Reference indices that have a partner run from max(0, -f) to min(ly - f, lx). With lx 100,000,
  // ly 90,000 and f -5,000 that is 5,000 to 95,000, so 90,000 samples or 11.25 s at 8000 Hz.
  const std::int64_t overlap = std::max<std::int64_t>(0, std::min(ly - f, lx) - std::max<std::int64_t>(0, -f));
  out.overlap_us = round_saturate(static_cast<double>(overlap) * 1'000'000.0 / rate);
  out.lag_us = round_saturate(out.lag_samples * 1'000'000.0 / rate);
  out.coarse_lag_us = round_saturate(coarse_lag * 1'000'000.0 / rate);
  // A drift of 50 ppm over a 60 s overlap gives 3,000 µs.
  out.drift_us_over_overlap = round_saturate(static_cast<double>(out.overlap_us) * (out.drift_ppm * 0.000001));
  // Both scores describe the coarse match; the fine stage does not change them.
  out.confidence = coarse->confidence;
  out.correlation = coarse->correlation;
  return out;
}

}  // namespace vexlo::nle::audio_sync
