// Request-level rules of recognize that need no model: prompt limits,
// progress scaling and the cutting of detector segments.

#include <string>

#include <gtest/gtest.h>

#include "vexlo/speech_worker/commands.h"
#include "vexlo/speech_worker/worker_error.h"

namespace {
using namespace vexlo::speech_worker;

// Turns a refusal into false and checks its message on the way, so a NUL byte must be reported
// with the same text as a prompt that is too long. An exception of another type is not caught and
// fails the calling test.
bool prompt_ok(const std::string& prompt) {
  try {
    check_prompt(prompt);
    return true;
  } catch (const WorkerError& e) {
    EXPECT_EQ(e.message(), "Prompt exceeds 1000 Unicode characters");
    return false;
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RequestChecksTest, PromptLimitsCountCodePointsBytesAndNul) {
  EXPECT_TRUE(prompt_ok(""));
  EXPECT_TRUE(prompt_ok(repeat("ж", 1000)));   // 2,000 bytes
  EXPECT_FALSE(prompt_ok(repeat("ж", 1001)));
  EXPECT_TRUE(prompt_ok(std::string(1000, 'a')));
  EXPECT_FALSE(prompt_ok(std::string(1001, 'a')));
  EXPECT_TRUE(prompt_ok(repeat("😀", 1000)));  // 4,000 bytes
  // 1,001 code points in 4,001 bytes: a single ASCII letter after the longest accepted emoji
  // prompt is refused.
  EXPECT_FALSE(prompt_ok(repeat("😀", 1000) + "a"));
  // The length is passed explicitly because a string built from the literal alone would end at the
  // NUL and hold just "a".
  EXPECT_FALSE(prompt_ok(std::string("a\0b", 3)));
}

// The arguments are segment index, segment count and percent within the segment. The results match
// (index * 100 + percent) / count rounded down: (100 + 99) / 2 gives 99 and (200 + 50) / 3 gives
// 83. A percent outside 0 to 100 is clamped first.
TEST(RequestChecksTest, ProgressOfTwoSegmentsRunsToHalfThenToTheEnd) {
  EXPECT_EQ(scale_segment_progress(0, 2, 0), 0);
  EXPECT_EQ(scale_segment_progress(0, 2, 100), 50);
  EXPECT_EQ(scale_segment_progress(1, 2, 0), 50);
  EXPECT_EQ(scale_segment_progress(1, 2, 99), 99);
  EXPECT_EQ(scale_segment_progress(1, 2, 100), 100);
  EXPECT_EQ(scale_segment_progress(0, 1, 37), 37);
  EXPECT_EQ(scale_segment_progress(0, 1, 140), 100);
  EXPECT_EQ(scale_segment_progress(0, 1, -5), 0);
  EXPECT_EQ(scale_segment_progress(2, 3, 50), 83);
}

TEST(RequestChecksTest, DetectorSegmentsAreCutToWholeUnitsInsideTheAudio) {
  std::int64_t from = 0;
  std::int64_t to = 0;
  // 5 s of audio: 80,000 samples, 500 units of 10 ms.
  ASSERT_TRUE(clip_speech_segment(12.9f, 250.7f, 80000, from, to));
  // Both edges lose their fraction: 12.9 becomes 12 and 250.7 becomes 250.
  EXPECT_EQ(from, 12);
  EXPECT_EQ(to, 250);
  ASSERT_TRUE(clip_speech_segment(-3.0f, 600.0f, 80000, from, to));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 500);
  // 80,100 samples are 500.625 units of 160 samples each.
  ASSERT_TRUE(clip_speech_segment(0.0f, 600.0f, 80100, from, to));
  EXPECT_EQ(to, 500);  // the last partial unit is dropped
  // Both edges become 300, which leaves an empty segment. The next call lies wholly past the 500
  // units of audio; nothing remains of it either, and false is returned.
  EXPECT_FALSE(clip_speech_segment(300.0f, 300.9f, 80000, from, to));
  EXPECT_FALSE(clip_speech_segment(510.0f, 520.0f, 80000, from, to));
}

}  // namespace
