// The alignment on synthetic signals: the failure kinds in their order, the
// exact lag of a delayed copy, and the stages' own rules.
#include <gtest/gtest.h>

#include <cmath>

#include "signals.h"
#include "vexlo/nle/audio_sync/alignment.h"

namespace vexlo::nle::audio_sync {
namespace {

using nle::testing::burst_signal;
using nle::testing::delayed;

AudioSyncConfig job_config() { return AudioSyncConfig{}; }

const AlignmentFailure* failure_of(const AlignmentOutcome& o) { return std::get_if<AlignmentFailure>(&o); }
const AudioAlignment* success_of(const AlignmentOutcome& o) { return std::get_if<AudioAlignment>(&o); }

TEST(Alignment, SampleRateAndLength) {
  const auto sig = burst_signal(80'000, 1);
  auto r = align_audio(sig, sig, 999, job_config());
  ASSERT_TRUE(failure_of(r));
  EXPECT_EQ(failure_of(r)->kind, AlignmentFailureKind::InvalidSampleRate);
  EXPECT_EQ(failure_of(r)->sample_rate, 999u);
  // At 1000 per second the chunk is 10 samples and 10 s are 10,000 samples.
  const auto slow = burst_signal(12'000, 2);
  EXPECT_TRUE(success_of(align_audio(slow, slow, 1000, job_config())));

  const std::vector<std::int16_t> short_one(sig.begin(), sig.end() - 1);
  r = align_audio(short_one, sig, 8000, job_config());
  ASSERT_TRUE(failure_of(r));
  EXPECT_EQ(failure_of(r)->kind, AlignmentFailureKind::TooShort);
  r = align_audio(sig, short_one, 8000, job_config());
  EXPECT_EQ(failure_of(r)->kind, AlignmentFailureKind::TooShort);
  EXPECT_TRUE(success_of(align_audio(sig, sig, 8000, job_config())));
}

TEST(Alignment, SilenceAndFlatEnvelopes) {
  const auto sig = burst_signal(80'000, 3);
  const std::vector<std::int16_t> zero(80'000, 0), constant(80'000, 1000), quiet(80'000, 3);
  for (const auto* bad : {&zero, &constant, &quiet}) {
    auto r = align_audio(*bad, sig, 8000, job_config());
    ASSERT_TRUE(failure_of(r));
    EXPECT_EQ(failure_of(r)->kind, AlignmentFailureKind::Silent);
    r = align_audio(sig, *bad, 8000, job_config());
    EXPECT_EQ(failure_of(r)->kind, AlignmentFailureKind::Silent);
  }
}

TEST(Alignment, IdenticalSignalsAreCertain) {
  // 80,000 samples: the one admissible lag is 0, none lies outside the
  // exclusion radius, so the confidence is its ceiling.
  const auto sig = burst_signal(80'000, 4);
  auto r = align_audio(sig, sig, 8000, job_config());
  ASSERT_TRUE(success_of(r));
  EXPECT_EQ(success_of(r)->lag_us, 0);
  EXPECT_EQ(success_of(r)->coarse_lag_us, 0);
  EXPECT_NEAR(success_of(r)->correlation, 1.0f, 1e-5);
  EXPECT_EQ(success_of(r)->confidence, 1000.0f);
  EXPECT_NEAR(success_of(r)->drift_ppm, 0.0, 0.01);
  EXPECT_EQ(success_of(r)->overlap_us, 10'000'000);
}

TEST(Alignment, DelayedCopiesToTheSample) {
  const auto sig = burst_signal(30 * 8000, 5);
  struct Case {
    std::int64_t delay;
    double noise;
  };
  for (Case c : {Case{4000, 0.0}, Case{4000, 300.0}, Case{-12'345, 300.0}, Case{1, 200.0}, Case{25'737, 500.0}}) {
    const auto other = delayed(sig, c.delay, c.noise, 77);
    auto r = align_audio(sig, other, 8000, job_config());
    ASSERT_TRUE(success_of(r)) << c.delay;
    const AudioAlignment& a = *success_of(r);
    EXPECT_NEAR(static_cast<double>(a.lag_us), c.delay * 125.0, 125.0 / 4) << c.delay;
    EXPECT_NEAR(static_cast<double>(a.coarse_lag_us), c.delay * 125.0, 10'000.0) << c.delay;
    EXPECT_GE(a.confidence, 1.5f);
    EXPECT_EQ(a.points.size(), 3u);
    EXPECT_NEAR(a.drift_ppm, 0.0, 5.0);
  }
  const auto late = delayed(sig, 4000, 0.0, 1);
  EXPECT_EQ(success_of(align_audio(sig, late, 8000, job_config()))->lag_us, 500'000);
}

TEST(Alignment, UnrelatedSignalsHaveLowConfidence) {
  const auto a = burst_signal(40 * 8000, 6);
  const auto b = burst_signal(40 * 8000, 7);
  auto r = align_audio(a, b, 8000, job_config());
  ASSERT_TRUE(failure_of(r));
  EXPECT_EQ(failure_of(r)->kind, AlignmentFailureKind::LowConfidence);
  EXPECT_TRUE(failure_of(r)->confidence < 1.5f || failure_of(r)->correlation < 0.2f);
  EXPECT_GT(failure_of(r)->correlation, 0.0f);  // the measured values travel with the failure
}

TEST(Alignment, LagBoundsOutsideTheRangeMeanNoOverlap) {
  const auto sig = burst_signal(80'000, 8);
  AudioSyncConfig config;
  config.lag_bounds_us = std::make_pair<std::int64_t, std::int64_t>(5'000'000, 6'000'000);
  auto r = align_audio(sig, sig, 8000, config);
  ASSERT_TRUE(failure_of(r));
  EXPECT_EQ(failure_of(r)->kind, AlignmentFailureKind::NoOverlap);
}

TEST(Alignment, FineWindowsAndDrift) {
  const auto sig = burst_signal(30 * 8000, 9);
  AudioSyncConfig one;
  one.window_count = 1;
  auto points = fine_align(sig, sig, 0.0, 8000.0, one);
  ASSERT_EQ(points.size(), 1u);
  // A single window is centred in the usable span.
  const double centre = points[0].window_start_us + points[0].window_length_us / 2.0;
  EXPECT_NEAR(centre, 15'000'000.0, 50'000.0);
  EXPECT_NEAR(points[0].peak, 1.0f, 0.05f);
  // A span shorter than half a second gives no window: the coarse lag stands.
  const std::vector<std::int16_t> tiny(sig.begin(), sig.begin() + 4000);
  EXPECT_TRUE(fine_align(tiny, tiny, 0.0, 8000.0, job_config()).empty());
  // Silent reference windows are skipped.
  auto half = sig;
  std::fill(half.begin(), half.begin() + 12 * 8000, 0);
  EXPECT_EQ(fine_align(half, half, 0.0, 8000.0, job_config()).size(), 2u);

  std::vector<FineAlignmentPoint> line = {{0, 1'000'000, 10.0, 0, 1}, {10'000'000, 1'000'000, 10.8, 0, 1}};
  EXPECT_NEAR(estimate_drift_ppm(line, 8000.0), 10.0, 1e-9);  // 0.8 samples over 80,000
  EXPECT_EQ(estimate_drift_ppm(std::span(line).first(1), 8000.0), 0.0);
}

// `signal` as heard by a clock `ppm` fast: sample i of the result is the
// signal at i × (1 + ppm / 10^6), by linear interpolation.
std::vector<std::int16_t> drifted(const std::vector<std::int16_t>& signal, double ppm) {
  const double step = 1.0 + ppm * 1e-6;
  std::vector<std::int16_t> out;
  for (double at = 0; at + 1 < static_cast<double>(signal.size()); at = static_cast<double>(out.size()) * step) {
    const auto i = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(i);
    out.push_back(static_cast<std::int16_t>(std::lround(signal[i] * (1 - f) + signal[i + 1] * f)));
  }
  return out;
}

TEST(Alignment, DriftFromManyShortWindows) {
  const auto sig = burst_signal(60 * 8000, 21);
  struct Case {
    double ppm;
    std::int64_t delay;
    bool unrelated_stretch;  // 12 s in the middle of the other replaced by other sound
  };
  for (Case c : {Case{100, 0, false}, Case{-100, 0, false}, Case{100, 2000, true}, Case{30, -3000, false},
                 Case{0, 1500, true}, Case{500, 800, false}}) {
    auto other = delayed(drifted(sig, c.ppm), c.delay, 150.0, 5);
    if (c.unrelated_stretch) {
      const auto noise = burst_signal(12 * 8000, 99);
      std::copy(noise.begin(), noise.end(), other.begin() + 24 * 8000);
    }
    // The lag falls by ppm / (1 + ppm) of the elapsed time.
    const double truth = -c.ppm / (1 + c.ppm * 1e-6);
    const auto measured = measure_drift_ppm(sig, other, static_cast<double>(c.delay), 8000.0, job_config());
    ASSERT_TRUE(measured) << c.ppm;
    EXPECT_NEAR(*measured, truth, 2.0) << c.ppm << " " << c.delay;
    auto r = align_audio(sig, other, 8000, job_config());
    ASSERT_TRUE(success_of(r)) << c.ppm;
    EXPECT_NEAR(success_of(r)->drift_ppm, truth, 2.0) << c.ppm << " " << c.delay;
  }
  // Three seconds of overlap cannot hold the spread windows a slope needs.
  const std::vector<std::int16_t> brief(sig.begin(), sig.begin() + 3 * 8000);
  EXPECT_FALSE(measure_drift_ppm(brief, brief, 0.0, 8000.0, job_config()));
}

TEST(Alignment, StagesAndRounding) {
  EXPECT_EQ(round_saturate(2.5), 3);
  EXPECT_EQ(round_saturate(-2.5), -3);
  EXPECT_EQ(round_saturate(NAN), 0);
  EXPECT_EQ(saturate(1e300), INT64_MAX);
  EXPECT_EQ(saturate(-1e300), INT64_MIN);
  EXPECT_EQ(saturate_unsigned(-1.0), 0u);
  EXPECT_EQ(saturate_unsigned(1e300), UINT64_MAX);
  const std::vector<std::int16_t> three = {10, 10, 0, 0, 0};
  auto e = chunk_log_energy(three, 2);
  ASSERT_EQ(e.size(), 2u);  // the trailing partial chunk is dropped
  EXPECT_NEAR(e[0], 0.5 * std::log(200.0), 1e-12);
  EXPECT_FALSE(onset_envelope(three, 4).has_value());  // one chunk
  const std::vector<double> values = {1, 2, 3};
  auto p = prefix_sums(values);
  EXPECT_EQ(p.sum, (std::vector<double>{0, 1, 3, 6}));
  EXPECT_EQ(p.square, (std::vector<double>{0, 1, 5, 14}));
  // coarse_align on envelopes: b is a shifted by 7 chunks.
  std::vector<double> a(400), b(400);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::sin(i * 0.37) + std::cos(i * i * 0.011);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = i >= 7 ? a[i - 7] : 0.0;
  auto m = coarse_align(a, b, 100, std::nullopt, 50);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->lag_chunks, 7.0, 0.5);
  EXPECT_FALSE(coarse_align(a, b, 100, std::make_pair<std::int64_t, std::int64_t>(400, 500), 50));
}

}  // namespace
}  // namespace vexlo::nle::audio_sync
