/*
 * Turns 16-bit samples into a standardised curve that peaks where loudness rises, and holds the
 * saturating conversions and running sums that the alignment code relies on. The curve is built in
 * stages: log energy per chunk, rises between chunks, smoothing, then scaling to mean 0 and
 * deviation 1.
 */
#include <cmath>
#include <cstdlib>

#include "vexlo/nle/audio_sync/alignment.h"

namespace vexlo::nle::audio_sync {

std::int64_t saturate(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 9.223372036854775e18) return INT64_MAX;
  if (v <= -9.223372036854775e18) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

std::int64_t round_saturate(double v) { return saturate(std::round(v)); }

std::uint64_t saturate_unsigned(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 1.844674407370955e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

std::vector<double> chunk_log_energy(std::span<const std::int16_t> samples, std::size_t chunk) {
  std::vector<double> out;
  if (chunk == 0) return out;
  out.reserve(samples.size() / chunk);
  // A trailing partial chunk is dropped: 1050 samples in chunks of 100 give 10 values.
  for (std::size_t at = 0; at + chunk <= samples.size(); at += chunk) {
    double e = 0;
    for (std::size_t i = at; i < at + chunk; ++i) e += static_cast<double>(samples[i]) * samples[i];
    // Half the log of the mean square is the log of the RMS; adding 100 keeps digital silence
    // finite, at about 2.3.
    out.push_back(0.5 * std::log(e / static_cast<double>(chunk) + 100.0));
  }
  return out;
}

std::optional<std::vector<double>> onset_envelope(std::span<const std::int16_t> samples, std::size_t chunk) {
  // A zero chunk is a caller's mistake, never data.
  if (chunk == 0) std::abort();
  const std::vector<double> e = chunk_log_energy(samples, chunk);
  const std::size_t m = e.size();
  if (m < 2) return std::nullopt;
  std::vector<double> d(m, 0.0);
  // Falls count as 0, and d[0] stays 0 for want of a predecessor.
  for (std::size_t i = 1; i < m; ++i) d[i] = std::max(e[i] - e[i - 1], 0.0);
  std::vector<double> s(m, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    double acc = 0;
    // Triangular weights 1 to 5 to 1: a lone rise of 2 adds 10 at its own chunk and 2 four chunks
    // away.
    for (int k = -4; k <= 4; ++k) {
      const std::int64_t at = static_cast<std::int64_t>(j) + k;
      if (at < 0 || at >= static_cast<std::int64_t>(m)) continue;
      acc += (5 - std::abs(k)) * d[static_cast<std::size_t>(at)];
    }
    s[j] = acc;
  }
  double mean = 0;
  for (double v : s) mean += v;
  mean /= static_cast<double>(m);
  double variance = 0;
  for (double v : s) variance += (v - mean) * (v - mean);
  variance /= static_cast<double>(m);
  // A flat curve cannot be divided by its deviation.
  if (!(variance > 1e-18)) return std::nullopt;
  const double deviation = std::sqrt(variance);
  for (double& v : s) v = (v - mean) / deviation;
  return s;
}

// One extra leading zero makes any range a single subtraction: values 2, 3, 5 give sums 0, 2, 5,
// 10, so [1, 3) is 10 - 2 = 8.
PrefixSums prefix_sums(std::span<const double> values) {
  PrefixSums p;
  p.sum.assign(values.size() + 1, 0.0);
  p.square.assign(values.size() + 1, 0.0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    p.sum[i + 1] = p.sum[i] + values[i];
    p.square[i + 1] = p.square[i] + values[i] * values[i];
  }
  return p;
}

}  // namespace vexlo::nle::audio_sync
