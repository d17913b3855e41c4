/*
 * Checks how a caption document is read into cues and transcript tokens, and how the word timings
 * of one cue are judged. The two lists follow different rules: a malformed cue makes the whole
 * document unreadable and surplus cues are cut off, while a malformed token is skipped alone and
 * an overlong token list is dropped entirely. A cue's words are kept as raw JSON by the document
 * reader and interpreted only by the separate timing reader. Generators build inputs right at the
 * size limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "vexlo/nle/captions/caption_cues.h"

namespace vexlo::nle {

using vexlo::nle::captions::CaptionData;
using vexlo::nle::captions::kMaxCaptionCues;
using vexlo::nle::captions::kMaxTranscriptTokens;
using vexlo::nle::captions::read_caption_document;
using vexlo::nle::captions::read_caption_word_timings;

namespace {

Result<CaptionData> read(const std::string& text) { return read_caption_document(text); }

TEST(CaptionCues, MinimalCueReadsWithEmptyIdAndNullWords) {
  auto data = read(R"({"cues":[{"startUs":0,"endUs":1000000,"text":"hi"}],"language":"en"})");
  ASSERT_TRUE(data.ok()) << data.error().message;
  ASSERT_EQ(data->cues.size(), 1u);
  EXPECT_EQ(data->cues[0].id, "");
  EXPECT_EQ(data->cues[0].endUs, 1000000);
  // Missing words stay null, which keeps them distinct from an empty list.
  EXPECT_TRUE(data->cues[0].words.is_null());
  EXPECT_TRUE(data->transcriptTokens.empty());
}

TEST(CaptionCues, MalformedCuesMakeTheDocumentUnreadable) {
  struct Row {
    const char* cue;
    const char* message;
  };
  // Times must be written as integers: 1e6 is a whole number but is refused for its floating-point
  // form. 9223372036854775808 is one more than a signed 64-bit integer can hold.
  const Row rows[] = {
      {R"({"startUs":1.5,"endUs":2,"text":"a"})", "expected i64"},
      {R"({"startUs":"0","endUs":2,"text":"a"})", "expected i64"},
      {R"({"startUs":1e6,"endUs":2,"text":"a"})", "expected i64"},
      {R"({"startUs":9223372036854775808,"endUs":2,"text":"a"})", "i64"},
      {R"({"startUs":0,"endUs":2})", "missing field `text`"},
      {R"({"id":"a","id":"b","startUs":0,"endUs":2,"text":"a"})", "duplicate field `id`"},
      {R"({"id":3,"startUs":0,"endUs":2,"text":"a"})", "expected a string"},
  };
  for (const Row& row : rows) {
    // Each bad cue follows a good one, which shows that the good one is not returned on its own.
    auto data = read(std::string(R"({"cues":[{"startUs":0,"endUs":1,"text":"ok"},)") + row.cue + "]}");
    ASSERT_FALSE(data.ok()) << row.cue;
    // Only a part of the message is matched, since the reader may add its position or other
    // detail.
    EXPECT_NE(data.error().message.find(row.message), std::string::npos) << row.cue << ": " << data.error().message;
  }
  // Anything but whitespace after the closing brace is an error.
  EXPECT_FALSE(read(R"({"cues":[]} x)").ok());
  EXPECT_TRUE(read("{\"cues\":[]} \n\t").ok());
}

TEST(CaptionCues, NegativeStartAndUnknownKeysRead) {
  // A negative start is kept as it is, "speaker" is ignored, and words holding a bare 1 passes
  // because the entries are not examined at this stage.
  auto data = read(R"({"cues":[{"startUs":-5,"endUs":2,"text":"a","speaker":"x","words":[1]}]})");
  ASSERT_TRUE(data.ok()) << data.error().message;
  EXPECT_EQ(data->cues[0].startUs, -5);
  EXPECT_TRUE(data->cues[0].words.is_array());
}

// Writes n valid cues in which cue i runs from i to i + 1, so a cue's start tells its place in the
// list.
std::string many_cues(std::size_t n) {
  std::string text = R"({"cues":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ',';
    text += R"({"startUs":)" + std::to_string(i) + R"(,"endUs":)" + std::to_string(i + 1) + R"(,"text":"w"})";
  }
  return text + "]}";
}

TEST(CaptionCues, CuesBeyondTheLimitAreDropped) {
  auto data = read(many_cues(kMaxCaptionCues + 1));
  ASSERT_TRUE(data.ok()) << data.error().message;
  ASSERT_EQ(data->cues.size(), kMaxCaptionCues);
  // The last kept start is the limit minus one, so the cue dropped was the one at the end.
  EXPECT_EQ(data->cues.back().startUs, static_cast<std::int64_t>(kMaxCaptionCues - 1));
}

// Starts run downwards from n to 1, so the tokens arrive in reverse order and the reader has to
// sort them.
std::string with_tokens(std::size_t n) {
  std::string text = R"({"cues":[],"reelsTranscript":{"tokens":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ',';
    text += R"({"text":"w","startUs":)" + std::to_string(n - i) + R"(,"endUs":)" + std::to_string(n - i + 1) +
            R"(,"precision":"word"})";
  }
  return text + "]}}";
}

TEST(CaptionCues, TokenListLimit) {
  auto full = read(with_tokens(kMaxTranscriptTokens));
  ASSERT_TRUE(full.ok()) << full.error().message;
  ASSERT_EQ(full->transcriptTokens.size(), kMaxTranscriptTokens);
  EXPECT_EQ(full->transcriptTokens.front().startUs, 1);  // sorted
  // One token too many empties the whole list instead of trimming it, and the document still
  // reads.
  auto over = read(with_tokens(kMaxTranscriptTokens + 1));
  ASSERT_TRUE(over.ok()) << over.error().message;
  EXPECT_TRUE(over->transcriptTokens.empty());
}

TEST(CaptionCues, TokensAreFilteredAndStablySorted) {
  auto data = read(R"({"cues":[],"reelsTranscript":{"tokens":[
      {"text":"late","startUs":50,"endUs":60,"precision":"word"},
      {"text":"seg","startUs":10,"endUs":20,"precision":"segment"},
      {"text":"frac","startUs":10.5,"endUs":20},
      {"startUs":1,"endUs":2},
      {"text":"tieA","startUs":30,"endUs":40,"id":"x"},
      {"text":"tieB","startUs":30,"endUs":35,"precision":"word"}]}})");
  ASSERT_TRUE(data.ok()) << data.error().message;
  const auto& t = data->transcriptTokens;
  // Two of the six are dropped: "frac" for its start of 10.5 and the one without text.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "seg");
  EXPECT_FALSE(t[0].wordPrecise);
  // tieA and tieB both start at 30 and keep the document's order, although tieB ends earlier. tieA
  // states no precision, which counts as not word precise.
  EXPECT_EQ(t[1].text, "tieA");
  EXPECT_FALSE(t[1].wordPrecise);
  EXPECT_EQ(t[2].text, "tieB");
  EXPECT_TRUE(t[2].wordPrecise);
  EXPECT_EQ(t[3].text, "late");
}

// The arguments are the cue's start and end, the number of words in its text and the raw list. The
// result is all or nothing: one bad entry refuses every timing of the cue.
TEST(CaptionCues, PerWordTimingRules) {
  const auto j = [](const char* text) { return json::parse_value(text).value(); };
  // Words may touch the cue's bounds and each other: the first end rounds to 41, exactly where the
  // second word starts.
  auto ok = read_caption_word_timings(0, 100, 2, j(R"([{"startUs":0,"endUs":40.5},{"startUs":41,"endUs":100}])"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)[0].second, 41);  // 40.5 rounds away from zero
  struct Row {
    std::size_t n;
    const char* words;
  };
  // Each row breaks one rule against a cue from 0 to 100. The last shows that zero words with an
  // empty list is also refused, although the counts agree.
  const Row refused[] = {
      {2, R"([{"startUs":0,"endUs":50}])"},                               // one entry for two words
      {2, R"([{"startUs":0,"endUs":50},{"startUs":40,"endUs":60}])"},     // overlaps the previous
      {1, R"([{"startUs":-1,"endUs":50}])"},                              // before the cue
      {1, R"([{"startUs":50,"endUs":50}])"},                              // empty
      {1, R"([{"startUs":0,"endUs":101}])"},                              // past the cue
      {1, R"([{"startUs":"0","endUs":10}])"},                             // not a number
      {1, R"({"startUs":0,"endUs":10})"},                                 // not a list
      {0, R"([])"},
  };
  for (const Row& row : refused) EXPECT_FALSE(read_caption_word_timings(0, 100, row.n, j(row.words))) << row.words;
}

}  // namespace
}  // namespace vexlo::nle
