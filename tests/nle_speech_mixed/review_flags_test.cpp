/*
 * Checks which review flags a transcript candidate earns, and in which order. Each test starts
 * from a candidate whose measures raise no flag and changes the value under test, then compares
 * the complete list, so an unexpected extra flag fails as well. The rows come in pairs on both
 * sides of a limit where there is one. The last test combines several causes to fix the order of
 * the flags.
 */
#include <gtest/gtest.h>

#include "vexlo/nle/speech/mixed/review_flags.h"

namespace {

using namespace vexlo::nle::speech::mixed;
using vexlo::nle::speech::mixed::MixedTranscriptCandidate;
using vexlo::nle::speech::mixed::TokenPrecision;
using Flags = std::vector<std::string>;

// Activity 0 and coverage 1 keep the two audio flags quiet, and the probability mean stays unset.
// The token count is independent of the text, so a row can pair any text with any number of
// tokens.
MixedTranscriptCandidate candidate(std::size_t tokens, const std::string& text = "слово", const std::string& language = "ru") {
  MixedTranscriptCandidate c;
  c.id = "primary";
  c.language = language;
  c.text = text;
  for (std::size_t i = 0; i < tokens; ++i) c.tokens.push_back({"t" + std::to_string(i), "w", 0, 1, TokenPrecision::Word, language, {}});
  c.diagnostics.audioActivityRatio = 0;
  c.diagnostics.textCoverageRatio = 1;
  return c;
}

TEST(MixedReviewFlags, Boundaries) {
  struct Row {
    const char* name;
    MixedTranscriptCandidate c;
    Flags flags;
  };
  // The limits themselves raise nothing: 0.1 activity, 0.55 probability and 0.2 repetition pass,
  // and the next value beyond each is flagged. Coverage of 0.175 passes at an activity of 0.5. One
  // token with segment precision out of two is enough for "approximate-timing".
  std::vector<Row> rows;
  auto add = [&](const char* name, MixedTranscriptCandidate c, Flags flags) { rows.push_back({name, std::move(c), std::move(flags)}); };
  { auto c = candidate(0, ""); c.diagnostics.audioActivityRatio = 0.1; add("activity 0.1", c, {}); }
  { auto c = candidate(0, ""); c.diagnostics.audioActivityRatio = 0.1000001; add("activity above 0.1", c, {"audio-without-text"}); }
  { auto c = candidate(1); c.diagnostics.audioActivityRatio = 0.5; c.diagnostics.textCoverageRatio = 0.175; add("coverage 0.175", c, {}); }
  { auto c = candidate(1); c.diagnostics.audioActivityRatio = 0.5; c.diagnostics.textCoverageRatio = 0.1749; add("coverage 0.1749", c, {"sparse-text-over-audio"}); }
  { auto c = candidate(1); c.diagnostics.tokenProbabilityMean = 0.55; add("p 0.55", c, {}); }
  { auto c = candidate(1); c.diagnostics.tokenProbabilityMean = 0.5499; add("p below", c, {"low-token-probability"}); }
  { auto c = candidate(1); c.diagnostics.repeatRatio = 0.2; add("repeat 0.2", c, {}); }
  { auto c = candidate(1); c.diagnostics.repeatRatio = 0.2001; add("repeat above", c, {"repetition"}); }
  { auto c = candidate(2); c.tokens[1].precision = TokenPrecision::Segment; add("segment word", c, {"approximate-timing"}); }
  // Two Latin letters beside a Russian word count as mixed script. The next two rows show that a
  // single letter of either script does not, so a lone "K" or "я" is no reason for review.
  add("OK and a Russian word", candidate(2, "OK привет"), {"mixed-script"});
  add("one Latin letter", candidate(2, "K привет"), {});
  add("one Cyrillic letter", candidate(2, "OK я"), {});
  // The letter і is at odds with any result not recognised as Ukrainian, so it is flagged for ru
  // and en but not for uk.
  add("і recognised as ru", candidate(1, "і"), {"ukrainian-script"});
  add("і recognised as en", candidate(1, "і", "en"), {"ukrainian-script"});
  add("і recognised as uk", candidate(1, "і", "uk"), {});
  // The language is questioned only when there are tokens; an empty candidate may stay "auto".
  add("auto with tokens", candidate(1, "x", "auto"), {"language-outside-policy"});
  add("auto without tokens", candidate(0, "", "auto"), {});
  for (const Row& row : rows) EXPECT_EQ(compute_review_flags(row.c, std::nullopt, false), row.flags) << row.name;
}

// The second argument is the language to compare with. The change is flagged when that language is
// given, differs, and the candidate has tokens; taking away either the language or the tokens
// clears the flag.
TEST(MixedReviewFlags, LanguageChangeAndRequestedReview) {
  EXPECT_EQ(compute_review_flags(candidate(1, "hello", "en"), std::string("ru"), false), Flags{"language-change"});
  EXPECT_EQ(compute_review_flags(candidate(1, "hello", "en"), std::nullopt, false), Flags{});
  EXPECT_EQ(compute_review_flags(candidate(0, "", "en"), std::string("ru"), false), Flags{});
  // Five causes at once: the true argument, the 0.5 repetition, two scripts, a language outside
  // the policy and a change from ru. The flags come out in a fixed order with the requested review
  // first.
  auto c = candidate(1, "OK привет", "de");
  c.diagnostics.repeatRatio = 0.5;
  EXPECT_EQ(compute_review_flags(c, std::string("ru"), true),
            (Flags{"requested-review", "repetition", "mixed-script", "language-outside-policy", "language-change"}));
}

}  // namespace
