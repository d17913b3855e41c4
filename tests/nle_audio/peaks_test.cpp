// Waveform peaks of the analysis job: the starting bucket from the expected
// duration, the fold at 100,000 peaks and its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vexlo/nle/jobs/waveform_peaks.h"

namespace vexlo::nle {

using vexlo::nle::media_jobs::WaveformPeakAccumulator;
using vexlo::nle::media_jobs::collect_waveform_peaks;
using vexlo::nle::media_jobs::initial_waveform_bucket;

namespace {

std::string zeros(std::size_t samples) { return std::string(samples * 4, '\0'); }

TEST(Peaks, StartingBucket) {
  EXPECT_EQ(initial_waveform_bucket(0), 1u);
  EXPECT_EQ(initial_waveform_bucket(12'500'000), 1u);  // 100,000 samples
  EXPECT_EQ(initial_waveform_bucket(12'500'125), 2u);  // 100,001 samples
}

TEST(Peaks, FoldsOnceAtTheLimit) {
  // 12.5 s: B = 1 and the 100,000th peak folds the list to 50,000 with B = 2.
  WaveformPeakAccumulator acc(initial_waveform_bucket(12'500'000));
  acc.push_bytes(zeros(100'000));
  auto done = acc.finish();
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->peaks.size(), 50'000u);
  EXPECT_EQ(done->bucket_samples, 2u);
  // One sample more: a partial bucket, appended without folding.
  WaveformPeakAccumulator more(1);
  more.push_bytes(zeros(100'001));
  auto longer = more.finish();
  ASSERT_TRUE(longer.ok());
  EXPECT_EQ(longer->peaks.size(), 50'001u);
}

TEST(Peaks, SamplesAndStreams) {
  const float values[] = {-3.0f, NAN};
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), values, 8);
  WaveformPeakAccumulator acc(1);
  acc.push_bytes(bytes);
  auto done = acc.finish();
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->peaks, (std::vector<float>{1.0f, 0.0f}));  // clamped; NaN counted but no peak
  WaveformPeakAccumulator nine(1);
  nine.push_bytes(std::string(9, '\0'));
  EXPECT_EQ(nine.finish().error().message, "Incomplete waveform sample");
  WaveformPeakAccumulator none(1);
  EXPECT_EQ(none.finish().error().message, "Waveform returned no samples");
}

TEST(Peaks, Fold) {
  EXPECT_EQ(collect_waveform_peaks({0.1f, 0.4f, 0.3f, 0.2f, 0.9f}, 2), (std::vector<float>{0.4f, 0.3f}));
  EXPECT_EQ(collect_waveform_peaks({NAN, 0.4f, 0.3f, NAN}, 2), (std::vector<float>{0.4f, 0.3f}));
  EXPECT_TRUE(collect_waveform_peaks({0.5f}, 2).empty());
}

}  // namespace
}  // namespace vexlo::nle
