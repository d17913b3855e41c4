/*
 * Builds small recognition results in memory and turns them into transcript candidates for one
 * window of a longer recording. The tests follow a word from its excerpt time to its place on the
 * timeline, through cutting at the window's core, choice of precision and the coverage and
 * probability measures, and they pin the inputs that are refused. Further tests cover the
 * repetition measure, the comparison of two candidates and the languages chosen for a recheck. No
 * audio and no worker process are involved.
 */
#include <gtest/gtest.h>

#include "vexlo/core/error_text.h"
#include "vexlo/nle/speech/mixed/candidate.h"
#include "vexlo/nle/speech/words/whisper_words.h"

namespace {

using namespace vexlo::nle::speech::mixed;
using Json = nlohmann::json;

// A recognition result whose segments each hold one word token (times in ms
// of the excerpt).
struct Word {
  std::string text;
  std::uint64_t from, to;
  // Tests that leave this out expect a probability mean of 0.9.
  double p = 0.9;
};
// Puts a bracketed special token of zero length before the word token in each segment. Its p of
// 0.01 would pull the mean from 0.9 down to 0.455 if it were counted, so the mean also shows that
// special tokens are skipped.
Json result(const std::vector<Word>& words, const std::string& language = "ru") {
  Json segments = Json::array();
  for (const Word& w : words)
    segments.push_back({{"text", " " + w.text},
                        {"offsets", {{"from", w.from}, {"to", w.to}}},
                        {"tokens", Json::array({{{"id", 50365}, {"text", "[_TT_]"}, {"p", 0.01},
                                                 {"offsets", {{"from", w.from}, {"to", w.from}}}},
                                                {{"id", 100}, {"text", " " + w.text}, {"p", w.p},
                                                 {"offsets", {{"from", w.from}, {"to", w.to}}}}})}});
  return {{"transcription", segments}, {"result", {{"language", language}}}};
}

// The values are the window index, the start and end of the core, then the start and end of the
// excerpt, in microseconds. The excerpt begins at 23.5 s, so an offset of 1400 ms means 24.9 s on
// the timeline. Neighbouring excerpts overlap, and the core decides which window keeps a word.
const TranscriptionWindow kSecond{1, 25'000'000, 50'000'000, 23'500'000, 51'500'000};
const TranscriptionWindow kFirst{0, 0, 25'000'000, 0, 26'500'000};

// The same word, 24.9 to 25.3 s, is offered to both windows. Its midpoint of 25.1 s lies in the
// second core, so the second window keeps it and the first returns no tokens.
TEST(MixedCandidate, WordOnTheBoundaryGoesToTheWindowHoldingItsMidpoint) {
  auto second = build_transcript_candidate(result({{"слово", 1400, 1800}}), kSecond, "segment", 0.5);
  ASSERT_TRUE(second) << text_of_error(second.error());
  ASSERT_EQ(second->tokens.size(), 1u);
  const MixedTranscriptToken& t = second->tokens[0];
  // The start of 24.9 s is cut to the core's start at 25 s. A word that has been cut no longer has
  // its own timing, so its precision drops to "segment".
  EXPECT_EQ(t.startUs, 25'000'000u);
  EXPECT_EQ(t.endUs, 25'300'000u);
  EXPECT_EQ(t.precision, TokenPrecision::Segment);
  EXPECT_EQ(t.id, "window-1:segment:segment-0:word-0");
  EXPECT_EQ(t.language, "ru");
  EXPECT_EQ(second->text, "слово");
  auto first = build_transcript_candidate(result({{"слово", 24900, 25300}}), kFirst, "primary", 0.5);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->tokens.empty());
  EXPECT_DOUBLE_EQ(first->diagnostics.textCoverageRatio, 0.0);
}

TEST(MixedCandidate, TimingAndEvidenceTable) {
  // The length of the second window's excerpt, 51.5 minus 23.5 s.
  const std::uint64_t excerpt_ms = 28'000;
  struct Row {
    std::vector<Word> words;
    double activity;
    std::string error;  // empty: accepted
  };
  // A word may end up to 250 ms past the excerpt but may not begin at its end. The 251 ms row is
  // refused although the word's midpoint, about 51.1 s, lies outside the core, so timing is
  // checked for words that would not be kept. Activity and probability both accept 0 and 1
  // themselves, and activity that is not a number is refused.
  const Row rows[] = {
      {{{"a", 27'000, excerpt_ms + 250}}, 0.1, ""},
      {{{"a", 27'000, excerpt_ms + 251}}, 0.1, "Whisper timing exceeds the extracted audio"},
      {{{"a", excerpt_ms, excerpt_ms + 1}}, 0.1, "Whisper timing exceeds the extracted audio"},
      {{{"a", 2000, 3000}}, -0.01, "Invalid audio activity evidence"},
      {{{"a", 2000, 3000}}, 1.01, "Invalid audio activity evidence"},
      {{{"a", 2000, 3000}}, std::nan(""), "Invalid audio activity evidence"},
      {{{"a", 2000, 3000, 0.0}}, 0.0, ""},
      {{{"a", 2000, 3000, 1.0}}, 1.0, ""},
      {{{"a", 2000, 3000, 1.01}}, 0.5, "Invalid native token probability"},
      {{{"a", 2000, 3000, -0.01}}, 0.5, "Invalid native token probability"},
  };
  for (const Row& row : rows) {
    auto c = build_transcript_candidate(result(row.words), kSecond, "primary", row.activity);
    // In the other branch a wrongly accepted row yields "accepted", so the error is never read
    // from a successful result.
    if (row.error.empty()) EXPECT_TRUE(c) << text_of_error(c.error());
    else EXPECT_EQ(c ? std::string("accepted") : text_of_error(c.error()), row.error);
  }
  // Bad activity and a bad recognition result carry different codes, so a caller can tell which
  // input was at fault.
  EXPECT_EQ(build_transcript_candidate(result({{"a", 2000, 3000}}), kSecond, "primary", 1.01).error().code,
            "SPEECH_MIXED_AUDIO_INVALID");
  EXPECT_EQ(build_transcript_candidate(result({{"a", 2000, 3000, 1.01}}), kSecond, "primary", 0.5).error().code,
            "SPEECH_RESULT_INVALID");
  EXPECT_EQ(build_transcript_candidate(Json::object(), kSecond, "primary", 0).error(),
            (vexlo::Error{"SPEECH_RESULT_INVALID", "Whisper transcription is missing"}));
}

TEST(MixedCandidate, PrecisionAndMeasures) {
  // Inside the core: 5 s long keeps "word", 5,000,001 us becomes "segment".
  auto five = build_transcript_candidate(result({{"long", 3000, 8000}, {"longer", 10'000, 15'001}}), kSecond, "retry-1", 0.5);
  ASSERT_TRUE(five) << text_of_error(five.error());
  ASSERT_EQ(five->tokens.size(), 2u);
  EXPECT_EQ(five->tokens[0].precision, TokenPrecision::Word);
  // The times are whole milliseconds, so 10,000 to 15,001 is the smallest step over five seconds.
  EXPECT_EQ(five->tokens[1].precision, TokenPrecision::Segment);
  EXPECT_EQ(five->tokens[0].id, "window-1:retry-1:segment-0:word-0");
  EXPECT_EQ(five->tokens[1].id, "window-1:retry-1:segment-1:word-0");
  EXPECT_EQ(five->text, "long longer");
  // The two words last 5,000,000 and 5,001,000 us, together 10,001,000 of the 25,000,000 us core,
  // or about 0.4.
  EXPECT_NEAR(five->diagnostics.textCoverageRatio, 10'001'000.0 / 25'000'000.0, 1e-12);
  ASSERT_TRUE(five->diagnostics.tokenProbabilityMean);  // the special token's p is left out
  EXPECT_NEAR(*five->diagnostics.tokenProbabilityMean, 0.9, 1e-12);
  // A whole-segment word stays "segment" however well it lies.
  Json raw = result({{"x", 3000, 4000}});
  // The replacement character U+FFFD marks token text that did not decode, so the word is taken
  // from the segment instead. It lasts one second well inside the core, which would otherwise earn
  // "word". This token has no p, so there is no mean either.
  raw["transcription"][0]["tokens"] = Json::array({{{"id", 1}, {"text", " x\xEF\xBF\xBD"}, {"offsets", {{"from", 3000}, {"to", 4000}}}}});
  auto whole = build_transcript_candidate(raw, kSecond, "primary", 0.5);
  ASSERT_TRUE(whole) << text_of_error(whole.error());
  EXPECT_EQ(whole->tokens[0].precision, TokenPrecision::Segment);
  EXPECT_FALSE(whole->diagnostics.tokenProbabilityMean);
  // No transcription tokens at all: no probability mean, no language.
  auto empty = build_transcript_candidate(Json{{"transcription", Json::array()}}, kSecond, "primary", 0.2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->language, "auto");
  EXPECT_FALSE(empty->diagnostics.tokenProbabilityMean);
}

// The ratios are repeats over the number of words. Four equal words give 3/4 with case ignored,
// while three in a row count as ordinary speech and give 0. A repeated phrase counts as well: "one
// two three" said twice gives 1/6.
TEST(MixedCandidate, RepetitionRatio) {
  const struct {
    const char* text;
    double ratio;
  } rows[] = {
      {"", 0.0},
      {"да да да", 0.0},
      {"Да да ДА да", 0.75},
      {"one two three one two three", 1.0 / 6.0},
      {"a b c d e f", 0.0},
      {"we go we go we go", 2.0 / 6.0},
  };
  for (const auto& row : rows) EXPECT_NEAR(transcript_repetition_ratio(row.text), row.ratio, 1e-12) << row.text;
}

}  // namespace

namespace {

using namespace vexlo::nle::speech::mixed;

// Makes four words one second apart, each half a second long, and then moves the start of the last
// one alone. Two candidates from here differ in at most that one time.
MixedTranscriptCandidate four_words(std::uint64_t fourth_start) {
  MixedTranscriptCandidate c;
  c.text = "a b c d";
  for (std::uint64_t i = 0; i < 4; ++i)
    c.tokens.push_back({"t", "w", i * 1'000'000, i * 1'000'000 + 500'000, TokenPrecision::Word, "ru", {}});
  c.tokens[3].startUs = fourth_start;
  return c;
}

TEST(MixedCandidate, RecheckAgreement) {
  const MixedTranscriptCandidate primary = four_words(3'000'000);
  // A start may differ by 250,000 us, that amount included; one microsecond more breaks the
  // agreement.
  EXPECT_TRUE(candidates_agree(primary, four_words(3'250'000)));
  EXPECT_FALSE(candidates_agree(primary, four_words(3'250'001)));
  MixedTranscriptCandidate other = primary;
  other.text = "a b c e";
  EXPECT_FALSE(candidates_agree(primary, other));
  other = primary;
  other.language = "en";  // languages are not compared
  EXPECT_TRUE(candidates_agree(primary, other));
  // The text is still equal and the language has just been shown not to matter, so the missing
  // token alone causes the refusal.
  other.tokens.pop_back();
  EXPECT_FALSE(candidates_agree(primary, other));
}

// A known language is rechecked with the other two of ru, uk and en, in that order. Anything else,
// "auto" included, falls back to ru and en.
TEST(MixedCandidate, RecheckLanguages) {
  using Pair = std::array<std::string_view, 2>;
  EXPECT_EQ(recheck_languages("ru"), (Pair{"uk", "en"}));
  EXPECT_EQ(recheck_languages("uk"), (Pair{"ru", "en"}));
  EXPECT_EQ(recheck_languages("en"), (Pair{"ru", "uk"}));
  EXPECT_EQ(recheck_languages("auto"), (Pair{"ru", "en"}));
  EXPECT_EQ(recheck_languages("de"), (Pair{"ru", "en"}));
}

}  // namespace
