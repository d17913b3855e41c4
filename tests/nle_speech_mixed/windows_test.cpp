/*
 * Checks how a recording of up to ten minutes is cut into windows, how source ranges and glossary
 * prompts are accepted or refused, and how progress within a window becomes a position in
 * microseconds. The tests are plain calls on values and share no state beyond one message text.
 * Refusals are compared as whole errors, so changing a code or a message breaks them.
 */
#include <gtest/gtest.h>

#include "vexlo/core/error_text.h"
#include "vexlo/nle/speech/mixed/windows.h"

namespace {

using namespace vexlo::nle::speech::mixed;
const std::string kTenMinutes = "Mixed transcription requires a bounded range of at most ten minutes";

TEST(MixedWindows, PlanTable) {
  struct Row {
    std::uint64_t duration;
    std::size_t count;
    TranscriptionWindow last;
  };
  // Windows are 25 s long with up to 1.5 s of padding on each side, cut off at the ends of the
  // recording. One microsecond past 25 s adds a second window of that single microsecond, whose
  // padding still reaches back to 23,500,000.
  const Row rows[] = {
      {1, 1, {0, 0, 1, 0, 1}},
      {25'000'000, 1, {0, 0, 25'000'000, 0, 25'000'000}},
      {25'000'001, 2, {1, 25'000'000, 25'000'001, 23'500'000, 25'000'001}},
      {60'000'000, 3, {2, 50'000'000, 60'000'000, 48'500'000, 60'000'000}},
      {600'000'000, 24, {23, 575'000'000, 600'000'000, 573'500'000, 600'000'000}},
  };
  for (const Row& row : rows) {
    auto plan = build_mixed_transcription_windows(row.duration);
    ASSERT_TRUE(plan) << row.duration;
    ASSERT_EQ(plan->size(), row.count) << row.duration;
    EXPECT_EQ(plan->back(), row.last) << row.duration;
    EXPECT_EQ(plan->front().paddedStartUs, 0u);
    // Holds the end of the previous window: without padding, the windows must join with no gap or
    // overlap and end exactly at the duration.
    std::uint64_t at = 0;
    for (const TranscriptionWindow& w : *plan) {
      EXPECT_EQ(w.startUs, at);
      EXPECT_LE(w.paddedStartUs, w.startUs);
      EXPECT_LE(w.endUs, w.paddedEndUs);
      at = w.endUs;
    }
    EXPECT_EQ(at, row.duration);
    EXPECT_TRUE(plan_mixed_transcription_windows(row.duration));
  }
  // The middle window of three has room on both sides, so it alone shows the full padding before
  // and after.
  auto sixty = build_mixed_transcription_windows(60'000'000);
  EXPECT_EQ((*sixty)[1], (TranscriptionWindow{1, 25'000'000, 50'000'000, 23'500'000, 51'500'000}));
  for (std::uint64_t bad : {std::uint64_t{0}, std::uint64_t{600'000'001}}) {
    EXPECT_EQ(build_mixed_transcription_windows(bad).error(), (vexlo::Error{"SPEECH_MIXED_RANGE_INVALID", kTenMinutes}));
    EXPECT_EQ(plan_mixed_transcription_windows(bad).error(), (vexlo::Error{"SPEECH_MIXED_RANGE_INVALID", kTenMinutes}));
  }
}

TEST(MixedWindows, SourceRanges) {
  // The end of a range must stay below 2^53: start 1 with limit - 2 ends at limit - 1 and passes,
  // while one microsecond more is refused.
  const std::uint64_t limit = std::uint64_t{1} << 53;
  auto whole = resolve_transcription_source_range(std::nullopt, std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->startUs, 0u);
  EXPECT_FALSE(whole->durationUs);
  EXPECT_EQ(resolve_transcription_source_range(0, std::nullopt).error(),
            (vexlo::Error{"SPEECH_SOURCE_RANGE_INVALID", "A selected source start requires a source duration"}));
  const vexlo::Error invalid{"SPEECH_SOURCE_RANGE_INVALID", "Invalid transcription source range"};
  EXPECT_EQ(resolve_transcription_source_range(0, 0).error(), invalid);
  EXPECT_EQ(resolve_transcription_source_range(1, limit - 1).error(), invalid);
  EXPECT_EQ(resolve_transcription_source_range(limit, 1).error(), invalid);
  // Added in 64 bits, this start and duration would wrap round to 1 and look valid.
  EXPECT_EQ(resolve_transcription_source_range(UINT64_MAX, 2).error(), invalid);
  auto edge = resolve_transcription_source_range(1, limit - 2);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->durationUs, limit - 2);
  auto no_start = resolve_transcription_source_range(std::nullopt, 5);
  ASSERT_TRUE(no_start);
  EXPECT_EQ(no_start->startUs, 0u);
}

TEST(MixedWindows, PromptCheck) {
  // The letter takes two bytes in UTF-8, so 1000 of them pass only if characters are counted, not
  // bytes.
  std::string cyrillic;
  for (int i = 0; i < 1000; ++i) cyrillic += "ж";
  EXPECT_TRUE(validate_speech_prompt(cyrillic));
  EXPECT_TRUE(validate_speech_prompt(""));
  const vexlo::Error refusal{"SPEECH_PROMPT_INVALID", "Recognition glossary must contain at most 1000 characters and no NUL"};
  EXPECT_EQ(validate_speech_prompt(cyrillic + "a").error(), refusal);
  // The explicit length keeps the NUL and the letter after it in the string.
  EXPECT_EQ(validate_speech_prompt(std::string("ab\0c", 4)).error(), refusal);
}

}  // namespace

namespace {

using namespace vexlo::nle::speech::mixed;

TEST(MixedWindows, ProgressPositions) {
  // The first tenth of a window's 25 s belongs to extraction, so recognition starts at 27,500,000.
  // Positions are scaled by 0.95.
  const TranscriptionWindow second{1, 25'000'000, 50'000'000, 23'500'000, 51'500'000};
  EXPECT_DOUBLE_EQ(recognition_progress_us(second, 0, true, 0), 0.95 * 27'500'000);
  EXPECT_DOUBLE_EQ(recognition_progress_us(second, 0, false, 50), 0.95 * 31'250'000);
  EXPECT_DOUBLE_EQ(recognition_progress_us(second, 3, false, 100), 0.95 * 50'000'000);  // clamped to the end
  // Extraction is measured over the padded 28 s: 13 s of it earns 13/28 of 2,500,000, about
  // 1,160,714, which gives 26,160,714 before scaling.
  EXPECT_NEAR(extraction_progress_us(second, 13'000'000), 0.95 * (25'000'000 + 25'000'000 * 0.1 * 13.0 / 28.0), 1e-6);
  EXPECT_NEAR(extraction_progress_us(second, 13'000'000), 24'852'679, 1);
  EXPECT_DOUBLE_EQ(extraction_progress_us(second, 1e12), 0.95 * 27'500'000);
}

}  // namespace
