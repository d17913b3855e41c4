/*
 * Finds the lag at which `b` best matches `a`, by scoring the normalised correlation of every
 * allowed lag. One FFT pass supplies the raw products for all lags, and prefix sums supply the
 * mean and variance of each overlap, so a lag costs constant time. The best score then passes
 * through a rival search for the confidence and a parabola for the fractional part.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "rounding.h"
#include "vexlo/nle/audio_sync/alignment.h"
#include "vexlo/nle/audio_sync/fft.h"

namespace vexlo::nle::audio_sync {

namespace {

// C[k] = sum over i of a[i] × b[i + k] for every lag k, negative lags at
// index n + k: one pair of forward transforms and one inverse.
RealBuffer cross_correlate(std::span<const double> a, std::span<const double> b, std::size_t n) {
  RealBuffer ra(n), rb(n);
  std::copy(a.begin(), a.end(), ra.data());
  std::copy(b.begin(), b.end(), rb.data());
  SpectrumBuffer fa(n / 2 + 1), fb(n / 2 + 1);
  RealBuffer c(n);
  // A length of 1 means neither input has more than one sample, so the only product is computed
  // directly.
  if (n < 2) {
    c[0] = ra[0] * rb[0];
    return c;
  }
  forward_real_fft(n, ra, fa);
  forward_real_fft(n, rb, fb);
  for (std::size_t k = 0; k < fa.size(); ++k) fa[k] = std::conj(fa[k]) * fb[k];
  inverse_real_fft(n, fa, c);
  // FFTW's inverse is unnormalised and returns n times the sum.
  const double scale = 1.0 / static_cast<double>(n);
  for (std::size_t k = 0; k < n; ++k) c[k] *= scale;
  return c;
}

}  // namespace

// A positive lag k pairs a[i] with b[i + k]. Gives none when `min_overlap` and `bounds` leave no
// lag.
std::optional<CoarseMatch> coarse_align(std::span<const double> a, std::span<const double> b, std::int64_t min_overlap,
                                        std::optional<std::pair<std::int64_t, std::int64_t>> bounds,
                                        std::uint64_t exclusion) {
  const auto la = static_cast<std::int64_t>(a.size());
  const auto lb = static_cast<std::int64_t>(b.size());
  std::int64_t lowest = min_overlap - la;
  std::int64_t highest = lb - min_overlap;
  if (bounds) {
    lowest = std::max(lowest, bounds->first);
    highest = std::min(highest, bounds->second);
  }
  if (highest < lowest) return std::nullopt;
  // Room for la + lb - 1 lags keeps the circular correlation from wrapping one lag onto another.
  // With la = 3 and lb = 4, n is 8 and lag -2 sits at index 6, clear of lag 3.
  const std::size_t n = fft_length_for(a.size() + b.size() >= 1 ? a.size() + b.size() - 1 : 0);
  const RealBuffer c = cross_correlate(a, b, n);
  const PrefixSums pa = prefix_sums(a);
  const PrefixSums pb = prefix_sums(b);
  const auto nn = static_cast<std::int64_t>(n);

  auto lag_correlation = [&](std::int64_t k) -> double {
    // The overlap in indices of `a`: for la = 5, lb = 4 and k = -2 it is [2, 5), which pairs with
    // [0, 3) of `b`.
    const std::int64_t start = std::max<std::int64_t>(0, -k);
    const std::int64_t end = std::min(lb - k, la);
    const std::int64_t count = end - start;
    if (count <= 0) return 0.0;
    const double cnt = static_cast<double>(count);
    const double sa = pa.sum[end] - pa.sum[start];
    const double saa = pa.square[end] - pa.square[start];
    const double sb = pb.sum[end + k] - pb.sum[start + k];
    const double sbb = pb.square[end + k] - pb.square[start + k];
    const double va = saa - sa * sa / cnt;
    const double vb = sbb - sb * sb / cnt;
    // A flat overlap has no defined correlation and scores 0; the negated test catches NaN too.
    if (!(va > 1e-12) || !(vb > 1e-12)) return 0.0;
    const std::int64_t index = ((k % nn) + nn) % nn;
    return (c[static_cast<std::size_t>(index)] - sa * sb / cnt) / std::sqrt(va * vb);
  };

  std::vector<double> scores(static_cast<std::size_t>(highest - lowest + 1));
  for (std::int64_t k = lowest; k <= highest; ++k) scores[static_cast<std::size_t>(k - lowest)] = lag_correlation(k);

  std::size_t best = 0;
  for (std::size_t i = 1; i < scores.size(); ++i)
    if (scores[i] > scores[best]) best = i;
  const double j = scores[best];
  double k_other = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const std::uint64_t distance = i > best ? i - best : best - i;
    if (distance > exclusion) k_other = std::max(k_other, scores[i]);
  }
  // With no positive rival outside the exclusion zone, the floor of 0.001 * j caps the confidence
  // at 1000.
  const float confidence = j > 0 ? static_cast<float>(j / std::max(k_other, 0.001 * j)) : 0.0f;
  double delta = 0;
  if (best > 0 && best + 1 < scores.size()) delta = parabolic_offset(scores[best - 1], j, scores[best + 1]);
  return CoarseMatch{static_cast<double>(lowest) + static_cast<double>(best) + delta, static_cast<float>(j),
                     confidence};
}

}  // namespace vexlo::nle::audio_sync
