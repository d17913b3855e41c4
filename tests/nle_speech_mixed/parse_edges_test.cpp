// The recognition result reader at the edges the mixed transcription leans
// on: coverage across intervals, results without a timing policy, blank
// segments and special tokens.
#include <gtest/gtest.h>

#include "vexlo/core/error_text.h"
#include "vexlo/nle/speech/words/whisper_words.h"

namespace {

using nlohmann::json;
using vexlo::nle::speech::words::parse_whisper_transcription;

// Times are in milliseconds of the source; the reader turns them into microseconds.
json tok(std::uint64_t id, const std::string& text, std::uint64_t from, std::uint64_t to) {
  return {{"id", id}, {"text", text}, {"offsets", {{"from", from}, {"to", to}}}};
}
json seg(const std::string& text, std::uint64_t from, std::uint64_t to, json tokens) {
  return {{"text", text}, {"offsets", {{"from", from}, {"to", to}}}, {"tokens", std::move(tokens)}};
}

// The first result has a segment from 500 to 1500 ms across two touching speech intervals, with
// each of its tokens inside one of them, and it parses. The edits that follow make one token leave
// the coverage and expect a refusal.
TEST(MixedResultReading, ASegmentMaySpanIntervalsATokenMayNot) {
  const json coverage = json::array({{{"from", 0}, {"to", 1000}}, {{"from", 1000}, {"to", 2000}}});
  json r{{"transcription", json::array({seg(" a b", 500, 1500, json::array({tok(1, " a", 500, 900), tok(2, " b", 1100, 1500)}))})},
         {"result", {{"language", "ru"}, {"timingPolicy", "vad-source-v1"}, {"speechSegments", coverage}}}};
  auto parsed = parse_whisper_transcription(r);
  ASSERT_TRUE(parsed) << text_of_error(parsed.error());
  EXPECT_EQ((*parsed)["tokens"].size(), 2u);
  // The policy name is carried over into the parsed result.
  EXPECT_EQ((*parsed)["timingPolicy"], "vad-source-v1");
  // Apart intervals: a token from one into the gap fails the parse.
  r["result"]["speechSegments"] = json::array({{{"from", 0}, {"to", 1000}}, {{"from", 1200}, {"to", 2000}}});
  r["transcription"][0]["tokens"][1] = tok(2, " b", 990, 1011);
  // The segment and its first token now start at 1200, where the second interval begins, so
  // neither is what the parse objects to.
  r["transcription"][0]["offsets"]["from"] = 1200;
  r["transcription"][0]["tokens"][0] = tok(1, " a", 1200, 1300);
  // This token runs from 1300 to 2011, which is 11 ms past the end of the last interval at 2000,
  // and the whole parse fails because of it.
  r["transcription"][0]["tokens"][1] = tok(2, " b", 1300, 2011);
  EXPECT_EQ(text_of_error(parse_whisper_transcription(r).error()), "Mapped speech token is outside source speech coverage");
}

// The input has no "result" object, so there is no policy, no coverage and no language to read.
// The parse still succeeds: the two timing keys stay out and the language becomes "auto".
TEST(MixedResultReading, NoPolicyNoCoverageKeysAndSpecialTokensSkipped) {
  const json r{{"transcription", json::array({seg("   ", 0, 10, json::array()),
                                              seg(" да", 100, 400, json::array({tok(50363, "[_BEG_]", 100, 100),
                                                                                tok(7, " да", 100, 400),
                                                                                tok(50257, "[_EOT_]", 400, 400)}))})}};
  auto parsed = parse_whisper_transcription(r);
  ASSERT_TRUE(parsed) << text_of_error(parsed.error());
  EXPECT_FALSE(parsed->contains("timingPolicy"));
  EXPECT_FALSE(parsed->contains("speechSegments"));
  EXPECT_EQ((*parsed)["language"], "auto");
  // Of the three tokens in the second segment, the two bracketed ones are dropped, and the blank
  // segment adds none.
  ASSERT_EQ((*parsed)["tokens"].size(), 1u);
  // The blank segment still counts in the numbering, so the word belongs to segment-1. The skipped
  // token before it does not, so it is word-0. The text loses its leading space, and 100 to 400 ms
  // becomes 100,000 to 400,000 us.
  EXPECT_EQ((*parsed)["tokens"][0],
            (json{{"id", "segment-1:word-0"}, {"text", "да"}, {"precision", "word"}, {"startUs", 100000}, {"endUs", 400000}}));
}

}  // namespace
