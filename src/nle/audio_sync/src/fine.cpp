#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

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

namespace {

// Short windows see a nearly constant lag (2 s at 1000 ppm moves it by two
// samples), so each one's peak belongs to its own centre; long windows lock
// onto their loudest moment instead, wherever it lies in the window.
constexpr double kDriftWindowSeconds = 2.0;
// Enough windows for a minute of speech to give one a second; a long
// recording spreads the same number over its length, bounding the cost.
constexpr std::int64_t kMaxDriftWindows = 256;
// A window whose best peak stands less than this far above the best lag
// outside its neighbourhood is noise or a pause, not a measurement.
constexpr double kMinPeakRatio = 1.5;
constexpr std::size_t kPeakNeighbourhood = 8;

struct LagSample {
  double t;  // window centre in the reference, samples
  double lag;
};

struct Line {
  double slope = 0;
  double intercept = 0;
};

double median_of(std::vector<double> v) {
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  if (v.size() % 2 == 1) return v[mid];
  const double upper = v[mid];
  return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2.0;
}

std::optional<Line> least_squares(std::span<const LagSample> s) {
  if (s.size() < 2) return std::nullopt;
  double mt = 0, my = 0;
  for (const LagSample& p : s) {
    mt += p.t;
    my += p.lag;
  }
  mt /= static_cast<double>(s.size());
  my /= static_cast<double>(s.size());
  double stt = 0, sty = 0;
  for (const LagSample& p : s) {
    stt += (p.t - mt) * (p.t - mt);
    sty += (p.t - mt) * (p.lag - my);
  }
  if (!(stt > 0)) return std::nullopt;
  const double slope = sty / stt;
  return Line{slope, my - slope * mt};
}

// Theil–Sen start (the median of the pairwise slopes ignores up to about a
// third of wild points), then least squares over the points that lie within
// three robust deviations of the line, twice.
std::optional<Line> robust_line(std::span<const LagSample> s, double min_gap) {
  std::vector<double> slopes;
  for (std::size_t i = 0; i < s.size(); ++i)
    for (std::size_t j = i + 1; j < s.size(); ++j)
      if (std::fabs(s[j].t - s[i].t) >= min_gap) slopes.push_back((s[j].lag - s[i].lag) / (s[j].t - s[i].t));
  if (slopes.empty()) return std::nullopt;
  Line line;
  line.slope = median_of(std::move(slopes));
  std::vector<double> offsets;
  for (const LagSample& p : s) offsets.push_back(p.lag - line.slope * p.t);
  line.intercept = median_of(std::move(offsets));
  for (int round = 0; round < 2; ++round) {
    std::vector<double> residuals;
    for (const LagSample& p : s) residuals.push_back(std::fabs(p.lag - (line.slope * p.t + line.intercept)));
    // Sub-sample peaks scatter by a fraction of a sample; a floor keeps a
    // near-perfect set from rejecting its own good points.
    const double limit = 3.0 * std::max(1.4826 * median_of(residuals), 0.1);
    std::vector<LagSample> kept;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (residuals[i] <= limit) kept.push_back(s[i]);
    if (kept.size() < 3) return std::nullopt;
    const auto fitted = least_squares(kept);
    if (!fitted) return std::nullopt;
    line = *fitted;
  }
  return line;
}

}  // namespace

std::optional<double> measure_drift_ppm(std::span<const std::int16_t> x, std::span<const std::int16_t> y,
                                        double coarse_lag, double rate, const AudioSyncConfig& config) {
  const auto lx = static_cast<std::int64_t>(x.size());
  const auto ly = static_cast<std::int64_t>(y.size());
  const std::int64_t e = round_saturate(coarse_lag);
  const std::int64_t start = std::max<std::int64_t>(0, -e);
  const std::int64_t end = std::min(ly - e, lx);
  if (end <= start) return std::nullopt;
  const double z = static_cast<double>(start + end) / 2.0;
  const double drift = std::max(config.max_drift_ppm, 0.0) * 0.000001;
  const double base = static_cast<double>(config.search_radius_us) * rate / 1'000'000.0;
  const std::int64_t l = search_reach(std::fabs(static_cast<double>(start) - z), drift, base);
  const std::int64_t first = std::max(start, l - e);
  const std::int64_t last = std::min(ly - e - l, end);
  const std::int64_t w = saturate(kDriftWindowSeconds * rate);
  const std::int64_t rest = last - first - w;
  if (w < 2 || rest <= 0) return std::nullopt;
  const std::int64_t count = std::clamp<std::int64_t>(rest / (w / 2) + 1, 2, kMaxDriftWindows);
  std::vector<LagSample> samples;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t d = first + static_cast<std::int64_t>(static_cast<double>(rest) * static_cast<double>(i) /
                                                             static_cast<double>(count - 1));
    const std::int64_t g = search_reach(std::fabs(static_cast<double>(d) + static_cast<double>(w) / 2.0 - z), drift, base);
    if (d < 0 || d + w > lx || d + e - g < 0 || d + e + w + g > ly) continue;
    const auto window = x.subspan(static_cast<std::size_t>(d), static_cast<std::size_t>(w));
    const auto region = y.subspan(static_cast<std::size_t>(d + e - g), static_cast<std::size_t>(w + 2 * g));
    if (static_cast<double>(config.silence_rms) > rms_of(window) ||
        static_cast<double>(config.silence_rms) > rms_of(region))
      continue;
    const auto [r, p] = phase_correlation(window, region);
    const auto lags = static_cast<std::size_t>(2 * g);
    std::size_t s = 0;
    for (std::size_t j = 1; j <= lags; ++j)
      if (r[j] > r[s]) s = j;
    if (s == 0 || s == lags || !(r[s] > 0)) continue;  // at the edge of the search: no true peak
    double rival = 0;
    for (std::size_t j = 0; j <= lags; ++j)
      if ((j + kPeakNeighbourhood < s || j > s + kPeakNeighbourhood) && r[j] > rival) rival = r[j];
    if (r[s] < kMinPeakRatio * rival) continue;
    const double delta = parabolic_offset(r[s - 1], r[s], r[s + 1]);
    samples.push_back({static_cast<double>(d) + static_cast<double>(w) / 2.0,
                       static_cast<double>(e) + (static_cast<double>(s) - static_cast<double>(g)) + delta});
  }
  // Too few trusted windows, or all in one stretch, cannot tell a slope.
  if (samples.size() < 4 || samples.back().t - samples.front().t < 2.0 * static_cast<double>(w)) return std::nullopt;
  const auto line = robust_line(samples, static_cast<double>(w));
  if (!line) return std::nullopt;
  return line->slope * 1'000'000.0;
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
