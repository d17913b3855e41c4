// Transcription records of one speech segment: the move to the file's clock,
// clamping, joining of split characters, time texts, and replies that stay
// writable whatever bytes the recogniser produced.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexlo/speech_worker/reply_writer.h"
#include "vexlo/speech_worker/segment_records.h"
#include "vexlo/speech_worker/worker_error.h"
#include "worker_harness.h"

namespace {
using namespace vexlo::speech_worker;
using nlohmann::json;

// One recogniser segment as plain data. Its times and those of its tokens are in units of 10 ms,
// counted from the start of the speech segment and not of the file.
struct FakeSegment {
  std::string text;
  std::int64_t t0;
  std::int64_t t1;
  std::vector<TokenData> tokens;
};

// Answers straight from the two public members, which a test fills before it calls
// build_segment_result. Segment and token indexes are not bounds-checked, and vocab.at throws for
// an id without an entry, so vocab must list the id of each token whose text is asked for.
class FakeSource : public SegmentSource {
 public:
  std::vector<FakeSegment> segments;
  std::map<std::int32_t, std::string> vocab;

  int n_segments() const override { return static_cast<int>(segments.size()); }
  std::string segment_text(int s) const override { return segments[s].text; }
  std::int64_t segment_t0(int s) const override { return segments[s].t0; }
  std::int64_t segment_t1(int s) const override { return segments[s].t1; }
  int n_tokens(int s) const override { return static_cast<int>(segments[s].tokens.size()); }
  TokenData token_data(int s, int k) const override { return segments[s].tokens[k]; }
  std::string token_text(std::int32_t id) const override { return vocab.at(id); }
  std::string detected_language() const override { return "ru"; }
};

TokenData tok(std::int32_t id, std::int64_t t0, std::int64_t t1, float p = 0.5f) {
  TokenData d;
  d.id = id;
  d.p = p;
  d.t0 = t0;
  d.t1 = t1;
  d.t_dtw = -1;
  return d;
}

TEST(RecordsTest, SrtTimesDoNotWrapHours) {
  EXPECT_EQ(format_srt_time(0), "00:00:00,000");
  EXPECT_EQ(format_srt_time(1250), "00:00:12,500");
  EXPECT_EQ(format_srt_time(360000), "01:00:00,000");
  // 36,000,000 units of 10 ms are 360,000 s, or 100 hours: the hour field grows to three digits
  // and does not start again at 00 after a day.
  EXPECT_EQ(format_srt_time(36000000), "100:00:00,000");
  EXPECT_EQ(format_srt_time(6123), "00:01:01,230");
}

TEST(RecordsTest, TimesMoveToTheFileClockAndStayInsideTheSpeechSegment) {
  FakeSource src;
  src.vocab = {{1, " да"}, {2, " нет"}, {3, " ещё"}, {4, " x"}};
  // Speech segment 12.50 s to 20.00 s: M = 1250, B = 2000.
  src.segments = {
      {" да нет", 0, 320, {tok(1, 0, 100), tok(2, 100, 320)}},
      {" ещё", 700, 900, {tok(3, 750, 760), tok(4, 850, 900)}},  // ends past B
  };
  // The second argument is the offset added to each time, the third is the upper bound in file
  // time; both are in units of 10 ms, like the segment times.
  const auto [language, items] = build_segment_result(src, 1250, 2000);
  EXPECT_EQ(language, "ru");
  ASSERT_EQ(items.size(), 2u);
  // (0 + 1250) * 10 = 12500 and (320 + 1250) * 10 = 15700: offsets are in milliseconds of the
  // file.
  EXPECT_EQ(items[0]["offsets"], json::parse(R"({"from":12500,"to":15700})"));
  EXPECT_EQ(items[0]["timestamps"], json::parse(R"({"from":"00:00:12,500","to":"00:00:15,700"})"));
  EXPECT_EQ(items[0]["tokens"][1]["offsets"], json::parse(R"({"from":13500,"to":15700})"));
  // The start, 700 + 1250 = 1950, lies inside the bound and is kept; the end, 900 + 1250 = 2150,
  // is cut to 2000.
  EXPECT_EQ(items[1]["offsets"], json::parse(R"({"from":19500,"to":20000})"));
  // Both start at or past B: moved to B - 1, lasting 10 ms.
  EXPECT_EQ(items[1]["tokens"][1]["offsets"], json::parse(R"({"from":19990,"to":20000})"));
  // This token starts at 750 + 1250 = 2000, exactly on B, while the other starts beyond it at
  // 2100. Together they cover both "at" and "past", and neither record ends up empty or reversed.
  EXPECT_EQ(items[1]["tokens"][0]["offsets"], json::parse(R"({"from":19990,"to":20000})"));
}

TEST(RecordsTest, SplitCharacterBecomesOneTokenWithTheFirstIdAndTheLastEnd) {
  FakeSource src;
  // The vocabulary cuts characters between tokens: ids 10 and 11 hold the two bytes of "п", ids 12
  // to 14 the four bytes of the emoji. None of these five is valid UTF-8 by itself.
  src.vocab = {{10, " \xD0"}, {11, "\xBF"}, {12, "\xF0\x9F"}, {13, "\x98"}, {14, "\x80"}, {15, " ok"}};
  src.segments = {{" п😀 ok", 0, 100,
                   {tok(10, 0, 10, 0.9f), tok(11, 10, 20), tok(12, 20, 30, 0.7f), tok(13, -1, -1),
                    tok(14, 30, 40), tok(15, 50, 60)}}};
  const auto [language, items] = build_segment_result(src, 0, 100);
  const json& tokens = items[0]["tokens"];
  // Six tokens become three: 10 with 11, 12 with 13 and 14, and 15 alone. The count is asserted
  // first because the lines below index the array.
  ASSERT_EQ(tokens.size(), 3u) << tokens.dump();
  EXPECT_EQ(tokens[0]["text"], " п");
  EXPECT_EQ(tokens[0]["id"], 10);
  // The first part's probability is kept as it is, not averaged with the 0.5 of the second part.
  EXPECT_FLOAT_EQ(tokens[0]["p"].get<float>(), 0.9f);
  EXPECT_EQ(tokens[0]["offsets"], json::parse(R"({"from":0,"to":200})"));
  EXPECT_EQ(tokens[1]["text"], "😀");
  EXPECT_EQ(tokens[1]["id"], 12);
  // The middle part had no end; the last known one wins.
  EXPECT_EQ(tokens[1]["offsets"], json::parse(R"({"from":200,"to":400})"));
  EXPECT_EQ(tokens[2]["text"], " ok");
}

TEST(RecordsTest, TokensWithoutTimesGetNoOffsets) {
  FakeSource src;
  src.vocab = {{1, " a"}, {2, " b"}};
  // Each token lacks a different end, so one missing time is enough to leave out both the offsets
  // and the time texts.
  src.segments = {{" a b", 0, 50, {tok(1, -1, 10), tok(2, 10, -1)}}};
  const auto [language, items] = build_segment_result(src, 0, 100);
  for (const json& t : items[0]["tokens"]) {
    EXPECT_FALSE(t.contains("offsets"));
    EXPECT_FALSE(t.contains("timestamps"));
  }
}

TEST(RecordsTest, TextCutInsideACharacterIsWrittenWithReplacementCharacters) {
  FakeSource src;
  src.vocab = {{1, " hello"}, {2, " \xD0"}};
  // The last token is a lone lead byte: nothing follows to complete it.
  src.segments = {{" hello \xD0", 0, 50, {tok(1, 0, 20), tok(2, 20, 50)}}};
  const auto [language, items] = build_segment_result(src, 0, 100);
  // The json value still holds the lone lead byte here. By default nlohmann's dump() throws on
  // invalid UTF-8, so serialise_reply has to replace such bytes for the reply to be written at
  // all.
  const json reply = {{"id", "r"}, {"result", {{"transcription", items}}}, {"type", "result"}};
  const std::string text = serialise_reply(reply);
  EXPECT_TRUE(speech_test::is_valid_utf8(text)) << text;
  const json back = json::parse(text);
  // EF BF BD is U+FFFD. Only the broken byte is replaced; the space before it stays, in the
  // segment text and in the token text alike.
  EXPECT_EQ(back["result"]["transcription"][0]["text"], " hello \xEF\xBF\xBD");
  EXPECT_EQ(back["result"]["transcription"][0]["tokens"][1]["text"], " \xEF\xBF\xBD");
}

TEST(RecordsTest, RepliesAreCompactSortedAndBoundedAt8MiB) {
  const json reply = {{"type", "progress"}, {"stage", "transcribing"}, {"progress", 5}, {"id", "ж"}};
  EXPECT_EQ(serialise_reply(reply), R"({"id":"ж","progress":5,"stage":"transcribing","type":"progress"})");

  // {"a":"…"} is 8 bytes around the text.
  const std::size_t limit = 8388608;
  // The text of 8,388,600 bytes plus the 8 around it gives exactly the limit, which is still
  // accepted. The call in the try block has one byte more and must throw.
  EXPECT_EQ(serialise_reply(json{{"a", std::string(limit - 8, 'x')}}).size(), limit);
  try {
    serialise_reply(json{{"a", std::string(limit - 7, 'x')}});
    // Reached only when nothing was thrown; without it an accepted oversized reply would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const WorkerError& e) {
    EXPECT_EQ(e.code(), "protocol-error");
    EXPECT_EQ(e.message(), "Response exceeds 8 MiB");
    EXPECT_FALSE(e.retryable());
  }
}

}  // namespace
