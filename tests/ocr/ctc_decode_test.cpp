#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "log_capture.h"
#include "recognition.h"

namespace vexlo::ocr {
namespace {

// Keys of a tiny recogniser: class i stands for keys[i - 1]; class 5 is "a",
// class 7 is "b", class 3 is the two-character key "ий".
const std::vector<std::string> kKeys = {"x", "y", "ий", "z", "a", "q", "b", " "};
constexpr std::size_t kClasses = 10;  // blank + 8 keys + one class without a key

// One row per step whose highest class is the given one, with probability p.
ClassRows rows_of(const std::vector<std::size_t>& winners, float p = 0.9f) {
  ClassRows rows;
  rows.steps = winners.size();
  rows.classes = kClasses;
  for (std::size_t w : winners) {
    std::vector<float> row(kClasses, (1.0f - p) / (kClasses - 1));
    row[w] = p;
    rows.values.insert(rows.values.end(), row.begin(), row.end());
  }
  return rows;
}

struct DecodeCase {
  const char* name;
  std::vector<std::size_t> winners;
  std::string text;
};

TEST(CtcGreedyDecode, CollapsesRepeatsAndBlanks) {
  const DecodeCase cases[] = {
      {"blank separates repeats", {0, 5, 5, 0, 5, 7}, "aab"},
      {"repeats collapse", {5, 5, 5, 7, 7}, "ab"},
      {"all blank", {0, 0, 0}, ""},
      {"no steps", {}, ""},
      {"out of range still separates equal neighbours", {5, 9, 5}, "aa"},
      {"space key", {5, 8, 7}, "a b"},
      {"multi-character key", {3, 0, 3}, "ийий"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ctc_greedy_decode(rows_of(c.winners), kKeys).text, c.text);
  }
}

TEST(CtcGreedyDecode, PositionsAndConfidencePerCharacter) {
  ClassRows rows = rows_of({0, 5, 3, 0});
  // Step 1 ("a") at 0.6, step 2 (the two-character key) at 0.9.
  rows.values[1 * kClasses + 5] = 0.6f;
  const auto line = ctc_greedy_decode(rows, kKeys);
  EXPECT_EQ(line.text, "aий");
  ASSERT_EQ(line.positions.size(), 3u);
  EXPECT_FLOAT_EQ(line.positions[0], 1.5f / 4);
  EXPECT_FLOAT_EQ(line.positions[1], 2.5f / 4);
  EXPECT_FLOAT_EQ(line.positions[2], 2.5f / 4);
  // The two-character key counts twice: (0.6 + 0.9 + 0.9) / 3.
  EXPECT_FLOAT_EQ(line.confidence, (0.6f + 0.9f + 0.9f) / 3);
}

TEST(CtcGreedyDecode, EmptyTextHasZeroConfidence) {
  EXPECT_EQ(ctc_greedy_decode(rows_of({0, 0}), kKeys).confidence, 0.0f);
}

TEST(CtcGreedyDecode, EqualProbabilitiesPickTheHigherClass) {
  ClassRows rows;
  rows.steps = 1;
  rows.classes = kClasses;
  rows.values.assign(kClasses, 0.0f);
  rows.values[5] = 0.5f;
  rows.values[7] = 0.5f;
  EXPECT_EQ(ctc_greedy_decode(rows, kKeys).text, "b");
}

TEST(CtcGreedyDecode, RowsWithFewerThanTwoClassesAreBlank) {
  ClassRows rows;
  rows.steps = 3;
  rows.classes = 1;
  rows.values = {0.9f, 0.9f, 0.9f};
  EXPECT_EQ(ctc_greedy_decode(rows, kKeys).text, "");
}

TEST(CtcGreedyDecode, NotANumberNeverWins) {
  ClassRows rows = rows_of({5, 7});
  rows.values[0 * kClasses + 5] = std::numeric_limits<float>::quiet_NaN();
  rows.values[0 * kClasses + 6] = 0.8f;  // class 6 ("q") now leads step 0
  std::fill(rows.values.begin() + kClasses, rows.values.end(), std::numeric_limits<float>::quiet_NaN());
  // Step 1 is all NaN: a blank.
  EXPECT_EQ(ctc_greedy_decode(rows, kKeys).text, "q");
}

TEST(CtcGreedyDecode, OutOfRangeIndicesAreCountedInOneWarning) {
  testing::LogCapture log;
  ClassRows rows = rows_of({5, 9, 9, 0, 9, 5});
  rows.values[4 * kClasses + 9] = 0.95f;  // the highest probability of the output
  const auto line = ctc_greedy_decode(rows, kKeys);
  EXPECT_EQ(line.text, "aa");
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_EQ(log.warnings()[0], "[ctc_decode] dropped 2 out-of-range indices (keys: 8, max max_idx seen: 9).");
}

TEST(CtcGreedyDecode, NoWarningWhenEveryIndexHasAKey) {
  testing::LogCapture log;
  (void)ctc_greedy_decode(rows_of({5, 0, 7}), kKeys);
  EXPECT_TRUE(log.warnings().empty());
}

}  // namespace
}  // namespace vexlo::ocr

namespace vexlo::ocr {
namespace {

TEST(CtcGreedyDecode, SpaceEvidenceIsTheSpaceClassPeakBeforeEachCharacter) {
  // a, then a step where the blank wins but the space class (8) has 0.3,
  // then b: b carries 0.3; a written space carries its own probability.
  ClassRows rows = rows_of({5, 0, 7, 8, 5});
  rows.values[1 * kClasses + 8] = 0.3f;
  const LineRecognition line = ctc_greedy_decode(rows, kKeys);
  ASSERT_EQ(line.text, "ab a");
  ASSERT_EQ(line.space_evidence.size(), 4u);
  EXPECT_NEAR(line.space_evidence[0], 0.1f / 9, 1e-6);
  EXPECT_FLOAT_EQ(line.space_evidence[1], 0.3f);
  EXPECT_FLOAT_EQ(line.space_evidence[2], 0.9f);
  EXPECT_NEAR(line.space_evidence[3], 0.1f / 9, 1e-6);
  // Without a space key there is no evidence to give.
  const std::vector<std::string> no_space = {"x", "y", "ий", "z", "a", "q", "b", "w"};
  const LineRecognition plain = ctc_greedy_decode(rows_of({5, 0, 7}), no_space);
  EXPECT_EQ(plain.space_evidence, std::vector<float>({0.0f, 0.0f}));
}

}  // namespace
}  // namespace vexlo::ocr
