#include <algorithm>
#include <cmath>

#include "rounding.h"
#include "vexlo/nle/audio_sync/alignment.h"
#include "vexlo/nle/audio_sync/fft.h"

namespace vexlo::nle::audio_sync {

namespace {

double rms_of(std::span<const std::int16_t> s) {
  if (s.empty()) return 0.0;
  double acc = 0;
  for (std::int16_t v : s) acc += static_cast<double>(v) * v;
  return std::sqrt(acc / static_cast<double>(s.size()));
}

double mean_of(std::span<const std::int16_t> s) {
  if (s.empty()) return 0.0;
  double acc = 0;
  for (std::int16_t v : s) acc += v;
  return acc / static_cast<double>(s.size());
}

// How far the search reaches beyond the coarse lag at `distance` samples
// from the overlap's centre: the base radius plus the largest drift.
std::int64_t search_reach(double distance, double drift, double base) {
  return saturate(std::ceil(distance * drift + base)) + 1;
}

// Phase-weighted correlation of the reference window `a` against the search
// region `b` (|b| = |a| + 2g); the scores of the 2g + 1 lags and the length.
std::pair<RealBuffer, std::size_t> phase_correlation(std::span<const std::int16_t> a, std::span<const std::int16_t> b) {
  const std::size_t p = fft_length_for(a.size() + b.size());
  RealBuffer ra(p), rb(p);
  const double ma = mean_of(a), mb = mean_of(b);
  for (std::size_t j = 0; j < a.size(); ++j) ra[j] = a[j] - ma;
  for (std::size_t j = 0; j < b.size(); ++j) rb[j] = b[j] - mb;
  SpectrumBuffer fa(p / 2 + 1), fb(p / 2 + 1);
  forward_real_fft(p, ra, fa);
  forward_real_fft(p, rb, fb);
  for (std::size_t k = 0; k < fa.size(); ++k) {
    const std::complex<double> x = std::conj(fa[k]) * fb[k];
    const double magnitude = std::hypot(x.real(), x.imag());
    fa[k] = magnitude > 1e-12 ? x / magnitude : std::complex<double>(0.0, 0.0);
  }
  RealBuffer r(p);
  inverse_real_fft(p, fa, r);
  return {std::move(r), p};
}

}  // namespace

std::vector<FineAlignmentPoint> fine_align(std::span<const std::int16_t> x, std::span<const std::int16_t> y,
                                           double coarse_lag, double rate, const AudioSyncConfig& config) {
  std::vector<FineAlignmentPoint> points;
  const auto lx = static_cast<std::int64_t>(x.size());
  const auto ly = static_cast<std::int64_t>(y.size());
  const std::int64_t e = round_saturate(coarse_lag);
  const std::int64_t start = std::max<std::int64_t>(0, -e);
  const std::int64_t end = std::min(ly - e, lx);
  if (end <= start) return points;
  const double z = static_cast<double>(start + end) / 2.0;
  const double drift = std::max(config.max_drift_ppm, 0.0) * 0.000001;
  const double base = static_cast<double>(config.search_radius_us) * rate / 1'000'000.0;
  const std::int64_t l = search_reach(std::fabs(static_cast<double>(start) - z), drift, base);
  const std::int64_t first = std::max(start, l - e);
  const std::int64_t last = std::min(ly - e - l, end);
  const std::int64_t span = last - first;
  const auto k = static_cast<std::int64_t>(std::max<std::uint64_t>(config.window_count, 1));
  const std::int64_t w = std::min(span / k, saturate(static_cast<double>(config.window_us) * rate / 1'000'000.0));
  if (w < saturate(0.5 * rate)) return points;
  const std::int64_t rest = span - w;
  for (std::int64_t i = 0; i < k; ++i) {
    const std::int64_t d = config.window_count < 2 ? first + rest / 2 : first + rest * i / (k - 1);
    const std::int64_t g = search_reach(std::fabs(static_cast<double>(d) + static_cast<double>(w) / 2.0 - z), drift, base);
    // Inside by construction; checked so that a fault can never read out of bounds.
    if (d < 0 || d + w > lx || d + e - g < 0 || d + e + w + g > ly) continue;
    const auto window = x.subspan(static_cast<std::size_t>(d), static_cast<std::size_t>(w));
    const auto region = y.subspan(static_cast<std::size_t>(d + e - g), static_cast<std::size_t>(w + 2 * g));
    if (static_cast<double>(config.silence_rms) > rms_of(window) ||
        static_cast<double>(config.silence_rms) > rms_of(region))
      continue;
    const auto [r, p] = phase_correlation(window, region);
    std::size_t s = 0;
    for (std::size_t j = 1; j <= static_cast<std::size_t>(2 * g); ++j)
      if (r[j] > r[s]) s = j;
    double delta = 0;
    if (s > 0 && s < static_cast<std::size_t>(2 * g)) delta = parabolic_offset(r[s - 1], r[s], r[s + 1]);
    FineAlignmentPoint point;
    point.window_start_us = round_saturate(static_cast<double>(d) * 1'000'000.0 / rate);
    point.window_length_us = round_saturate(static_cast<double>(w) * 1'000'000.0 / rate);
    point.lag_samples = static_cast<double>(e) + (static_cast<double>(s) - static_cast<double>(g)) + delta;
    point.lag_us = round_saturate(point.lag_samples * 1'000'000.0 / rate);
    point.peak = static_cast<float>(r[s] / static_cast<double>(p));
    points.push_back(point);
  }
  return points;
}

double estimate_drift_ppm(std::span<const FineAlignmentPoint> points, double rate) {
  if (points.size() < 2) return 0.0;
  std::vector<double> t, y;
  for (const FineAlignmentPoint& p : points) {
    t.push_back((static_cast<double>(p.window_start_us) + 0.5 * static_cast<double>(p.window_length_us)) * rate /
                1'000'000.0);
    y.push_back(p.lag_samples);
  }
  double mt = 0, my = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    mt += t[i];
    my += y[i];
  }
  mt /= static_cast<double>(t.size());
  my /= static_cast<double>(y.size());
  double stt = 0, sty = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    stt += (t[i] - mt) * (t[i] - mt);
    sty += (t[i] - mt) * (y[i] - my);
  }
  if (!(stt > 0)) return 0.0;
  return sty / stt * 1'000'000.0;
}

}  // namespace vexlo::nle::audio_sync
