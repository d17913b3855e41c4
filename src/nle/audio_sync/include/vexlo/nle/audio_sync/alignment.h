#pragma once
// Finds the offset between two recordings of one sound (mono 16-bit samples
// at one rate). The coarse stage correlates onset envelopes (how fast the
// loudness rises, in 10 ms chunks) over the whole signals; the fine stage
// refines that lag to a fraction of a sample with phase-weighted
// correlation of up to a few windows of the raw samples, and the lag change
// across those windows gives the drift between the two clocks.
//
// Lag convention: a lag L (samples, may be negative and fractional) means
// reference sample i is heard at sample i + L of the other signal.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace vexlo::nle::audio_sync {

struct AudioSyncConfig {
  std::optional<std::pair<std::int64_t, std::int64_t>> lag_bounds_us;
  std::uint64_t min_length_us = 10'000'000;
  std::uint64_t window_us = 20'000'000;
  std::uint64_t window_count = 3;
  std::uint64_t search_radius_us = 20'000;
  double max_drift_ppm = 1000.0;
  float min_confidence = 1.5f;
  float min_correlation = 0.2f;
  float silence_rms = 4.0f;
};

struct CoarseMatch {
  double lag_chunks = 0;
  float correlation = 0;
  float confidence = 0;
};

struct FineAlignmentPoint {
  std::int64_t window_start_us = 0;
  std::int64_t window_length_us = 0;
  double lag_samples = 0;
  std::int64_t lag_us = 0;
  float peak = 0;
};

struct AudioAlignment {
  std::vector<FineAlignmentPoint> points;
  double lag_samples = 0;
  std::int64_t lag_us = 0;
  std::int64_t coarse_lag_us = 0;
  double drift_ppm = 0;
  std::int64_t drift_us_over_overlap = 0;
  std::int64_t overlap_us = 0;
  float confidence = 0;
  float correlation = 0;
};

enum class AlignmentFailureKind { InvalidSampleRate, TooShort, NoOverlap, LowConfidence, Silent };

struct AlignmentFailure {
  AlignmentFailureKind kind;
  std::uint32_t sample_rate = 0;  // InvalidSampleRate
  float confidence = 0;           // LowConfidence
  float correlation = 0;          // LowConfidence
};

using AlignmentOutcome = std::variant<AudioAlignment, AlignmentFailure>;

AlignmentOutcome align_audio(std::span<const std::int16_t> reference, std::span<const std::int16_t> other,
                             std::uint32_t sample_rate, const AudioSyncConfig& config);

// ---- The stages, exposed for their own tests --------------------------------

// Nearest integer, halves away from zero, saturated; NaN gives 0.
std::int64_t round_saturate(double v);
// Truncated into the signed 64-bit range; NaN gives 0.
std::int64_t saturate(double v);
// Truncated into the unsigned 64-bit range; negative and NaN give 0.
std::uint64_t saturate_unsigned(double v);

// 0.5 × ln(E / chunk + 100) per complete chunk, E the sum of squares.
std::vector<double> chunk_log_energy(std::span<const std::int16_t> samples, std::size_t chunk);
// The normalised, smoothed rises of the chunk log energy; none when the
// signal has fewer than two chunks or the result would be flat.
std::optional<std::vector<double>> onset_envelope(std::span<const std::int16_t> samples, std::size_t chunk);

struct PrefixSums {
  std::vector<double> sum;     // n + 1 running sums
  std::vector<double> square;  // n + 1 running sums of squares
};
PrefixSums prefix_sums(std::span<const double> values);

std::optional<CoarseMatch> coarse_align(std::span<const double> reference, std::span<const double> other,
                                        std::int64_t min_overlap,
                                        std::optional<std::pair<std::int64_t, std::int64_t>> bounds,
                                        std::uint64_t exclusion);

std::vector<FineAlignmentPoint> fine_align(std::span<const std::int16_t> reference, std::span<const std::int16_t> other,
                                           double coarse_lag, double rate, const AudioSyncConfig& config);

double estimate_drift_ppm(std::span<const FineAlignmentPoint> points, double rate);

// The drift from many short windows spread over the overlap at the coarse
// lag: a line through their lags against their centres, fitted robustly
// (windows without a clear peak and lags off the line left out). None when
// too few windows are trusted to tell a slope.
std::optional<double> measure_drift_ppm(std::span<const std::int16_t> reference, std::span<const std::int16_t> other,
                                        double coarse_lag, double rate, const AudioSyncConfig& config);

}  // namespace vexlo::nle::audio_sync
