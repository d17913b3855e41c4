// Recognition results into timed words, and the coverage check built on it.
#include <gtest/gtest.h>

#include "vexlo/core/error_text.h"
#include "vexlo/nle/speech/words/whisper_words.h"
#include "vexlo/nle/speech/coverage.h"

namespace {

using nlohmann::json;
using vexlo::nle::speech::words::parse_whisper_transcription;
using vexlo::nle::speech::check_speech_coverage;

// Both times are whole milliseconds, as the parser expects them; its output is in microseconds, so
// an offset of 400 here is compared with 400000 in the tests.
json tok(std::uint64_t id, const std::string& text, std::uint64_t from, std::uint64_t to) {
  return {{"id", id}, {"text", text}, {"offsets", {{"from", from}, {"to", to}}}};
}

// Left without tokens, a segment still has text and a time range, which is enough for the refusal
// cases that fail on the range alone.
json seg(const std::string& text, std::uint64_t from, std::uint64_t to, json tokens = json::array()) {
  return {{"text", text}, {"offsets", {{"from", from}, {"to", to}}}, {"tokens", std::move(tokens)}};
}

// Keys in `extra` are merged into the inner "result" object and replace a key of the same name,
// which is how the tests add a timing policy and speech ranges without repeating the language.
json result_of(json segments, json extra = json::object()) {
  json r{{"transcription", std::move(segments)}, {"result", {{"language", "en"}}}};
  for (auto& [k, v] : extra.items()) r["result"][k] = v;
  return r;
}

// This returns a value, so it can't use the ASSERT macros, which need a void function. A refused
// input gives a null json whose size is 0, so a caller that asserts the size before indexing stops
// there.
json words(const json& r) {
  auto parsed = parse_whisper_transcription(r);
  EXPECT_TRUE(parsed) << (parsed ? "" : text_of_error(parsed.error()));
  return parsed ? (*parsed)["tokens"] : json();
}

TEST(WhisperWords, EmptyTranscriptionGivesNoWords) {
  // The whole object is compared, so the test also pins that no "speechSegments" key appears when
  // the input names no timing policy.
  auto parsed = parse_whisper_transcription(result_of(json::array()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (json{{"version", 1}, {"language", "en"}, {"timing", "whisper-token"}, {"tokens", json::array()}}));
}

TEST(WhisperWords, TokensBecomeWordsWithTheirOwnTimes) {
  // The "[_BEG_]" token leaves no trace in the words. The "." has no leading space, so it joins "
  // world" and moves that word's end from 800 to 820 ms, giving 400000 to 820000 microseconds.
  const json w = words(result_of(json::array(
      {seg(" Hello world.", 0, 820, {tok(50363, "[_BEG_]", 0, 0), tok(10, " Hello", 0, 400), tok(11, " world", 400, 800),
                                      tok(12, ".", 800, 820)})})));
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], (json{{"id", "segment-0:word-0"}, {"text", "Hello"}, {"precision", "word"}, {"startUs", 0}, {"endUs", 400000}}));
  EXPECT_EQ(w[1], (json{{"id", "segment-0:word-1"}, {"text", "world."}, {"precision", "word"}, {"startUs", 400000}, {"endUs", 820000}}));
}

TEST(WhisperWords, UntrustedTokensGiveOneSegmentWord) {
  struct Case {
    const char* name;
    json segment;
    const char* text;
  };
  // Each case breaks the match between tokens and segment in one way. In the second, the tokens
  // join to " Helloworld" while the segment says "Hello world". In the third, the token ends at
  // 511 ms in a segment that ends at 500. In all three the text comes from the segment, with outer
  // spaces trimmed.
  const Case cases[] = {
      {"replacement character", seg(" ab", 100, 400, {tok(1, " a\xEF\xBF\xBD", 100, 400)}), "ab"},
      {"joined text differs", seg("Hello world", 0, 500, {tok(1, " Hello", 0, 200), tok(2, "world", 200, 500)}), "Hello world"},
      {"token 11 ms past the end", seg(" hi", 0, 500, {tok(1, " hi", 0, 511)}), "hi"},
  };
  for (const auto& c : cases) {
    const json w = words(result_of(json::array({c.segment})));
    ASSERT_EQ(w.size(), 1u) << c.name;
    // A word standing for the whole segment has no ":word-N" part in its id, unlike words built
    // from tokens.
    EXPECT_EQ(w[0]["id"], "segment-0") << c.name;
    EXPECT_EQ(w[0]["text"], c.text) << c.name;
    EXPECT_EQ(w[0]["precision"], "segment") << c.name;
  }
}

TEST(WhisperWords, OverrunsAndOverlapsLosePrecision) {
  // A closing mark 5 ms late keeps "word"; a real word 5 ms late is clamped and gets "segment".
  json w = words(result_of(json::array({seg(" go.", 0, 500, {tok(1, " go", 0, 400), tok(2, ".", 400, 505)})})));
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["precision"], "word");
  // The mark ends at 505 ms, but the word's end is held to the segment's 500 ms, so keeping "word"
  // precision does not let a time run past the segment.
  EXPECT_EQ(w[0]["endUs"], 500000);
  w = words(result_of(json::array({seg(" go", 0, 500, {tok(1, " go", 0, 505)})})));
  EXPECT_EQ(w[0]["precision"], "segment");
  EXPECT_EQ(w[0]["endUs"], 500000);
  // " two" starts at 250 ms, before " one" ends at 300. The two are merged into one word from 100
  // to 400 ms, so the output has no overlapping words. It keeps a word id although its precision
  // drops to "segment".
  w = words(result_of(json::array({seg(" one two", 100, 400, {tok(1, " one", 100, 300), tok(2, " two", 250, 400)})})));
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], (json{{"id", "segment-0:word-0"}, {"text", "one two"}, {"precision", "segment"}, {"startUs", 100000}, {"endUs", 400000}}));
}

TEST(WhisperWords, EnglishModelMakesEndOfTextSpecial) {
  json r = result_of(json::array({seg(" a", 0, 300, {tok(50256, " zz", 0, 100), tok(1, " a", 100, 300)})}));
  // "model" sits beside "result" at the top level, so it is set here and can't go through the
  // `extra` argument of result_of.
  r["model"] = {{"multilingual", false}};
  EXPECT_EQ(words(r)[0]["text"], "a");
}

TEST(WhisperWords, Refusals) {
  // Speech is declared from 0 to 1000 ms. The two cases that use it end at 1011, 11 ms past that
  // range: once by a token, once by the segment while its token stays inside.
  const json cover = {{"timingPolicy", "vad-source-v1"}, {"speechSegments", json::array({{{"from", 0}, {"to", 1000}}})}};
  struct Case {
    json input;
    const char* error;
  };
  // A policy that is present but null is refused as unsupported and not treated as absent. An
  // empty range (5 to 5) and a negative start give different messages. Segments may not overlap
  // (200 is before 300) or have zero length. A time written as 5.0 is refused although its value
  // is whole, and the blank segment before it raises no error of its own.
  const Case cases[] = {
      {json::object(), "Whisper transcription is missing"},
      {result_of(json::array(), {{"timingPolicy", nullptr}}), "Unsupported speech timing policy"},
      {result_of(json::array(), {{"timingPolicy", "vad-source-v1"}}), "Missing source speech coverage"},
      {result_of(json::array(), {{"timingPolicy", "vad-source-v1"}, {"speechSegments", json::array({{{"from", 5}, {"to", 5}}})}}),
       "Invalid speech coverage range"},
      {result_of(json::array(), {{"timingPolicy", "vad-source-v1"}, {"speechSegments", json::array({{{"from", -1}, {"to", 5}}})}}),
       "Invalid speech coverage"},
      {result_of(json::array({seg(" a", 0, 500, {tok(1, " a", 990, 1011)})}), cover),
       "Mapped speech token is outside source speech coverage"},
      {result_of(json::array({seg(" a", 0, 1011, {tok(1, " a", 0, 100)})}), cover),
       "Mapped speech segment is outside source speech coverage"},
      {result_of(json::array({seg(" a", 100, 300), seg(" b", 200, 400)})), "Invalid Whisper time range"},
      {result_of(json::array({seg(" a", 100, 100)})), "Invalid Whisper time range"},
      {result_of(json::array({json{{"offsets", {{"from", 0}, {"to", 1}}}}})), "Invalid Whisper segment text"},
      {result_of(json::array({seg("  ", 0, 1), json{{"text", "a"}, {"offsets", {{"from", 5.0}, {"to", 9}}}}})),
       "Invalid Whisper segment time"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_whisper_transcription(c.input);
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error().code, "SPEECH_RESULT_INVALID") << c.error;
    // The code is the same for every refusal, so only the text shows which rule stopped the input.
    EXPECT_EQ(text_of_error(parsed.error()), c.error);
  }
}

TEST(WhisperWords, CoverageOutputAndLanguageDefault) {
  // The inner "result" object is built by hand because result_of would always add a language, and
  // this test needs it absent.
  json r{{"transcription", json::array({seg(" a", 0, 500, {tok(1, " a", 0, 500)})})},
         {"result", {{"timingPolicy", "vad-source-v1"}, {"speechSegments", json::array({{{"from", 0}, {"to", 500}}})}}}};
  auto parsed = parse_whisper_transcription(r);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["language"], "auto");
  EXPECT_EQ((*parsed)["speechSegments"], json::array({{{"startUs", 0}, {"endUs", 500000}}}));
}

// A window of 1 s whose one segment and word end at the given milliseconds
// past its start (the check works in microseconds, so times are given there).
json window_result(std::uint64_t segment_end_ms, std::uint64_t word_end_ms) {
  // The speech range and the word get separate ends so that either can be moved against the
  // window.
  return {{"transcription", json::array({seg(" a", 0, word_end_ms, {tok(1, " a", 0, word_end_ms)})})},
          {"result", {{"timingPolicy", "vad-source-v1"}, {"speechSegments", json::array({{{"from", 0}, {"to", segment_end_ms}}})}}}};
}

TEST(SpeechCoverage, TolerancesAtTheirExactEdges) {
  // Times are whole milliseconds, so the edges are checked through windows one microsecond apart.
  struct Case {
    std::uint64_t segment_end_ms, word_end_ms, window_us;
    const char* error;
  };
  // An end of 1010 ms is 1010000 microseconds. Against a window of 1000000 it is 10000 late, which
  // passes; against 999999 it is 10001 late, which fails.
  const Case cases[] = {
      {1010, 1010, 1000000, nullptr},
      {1010, 1010, 999999, "Speech coverage exceeds prepared audio"},
      // Both late: the segments are checked first.
      {1000, 1000, 500000, "Speech coverage exceeds prepared audio"},
  };
  for (const auto& c : cases) {
    auto checked = check_speech_coverage(window_result(c.segment_end_ms, c.word_end_ms), c.window_us);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.window_us << " " << (checked ? "" : checked.error().message);
    } else {
      ASSERT_FALSE(checked) << c.window_us;
      EXPECT_EQ(checked.error().code, "invalid-result");
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
  // Words alone (no coverage): 250 ms past the end passes, one microsecond more fails.
  const json plain{{"transcription", json::array({seg(" a", 0, 1250, {tok(1, " a", 0, 1250)})})}};
  EXPECT_TRUE(check_speech_coverage(plain, 1000000));
  auto late = check_speech_coverage(plain, 999999);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "Speech timestamps exceed prepared audio");
  // A parser refusal comes back from the coverage check with its text unchanged as the message.
  auto broken = check_speech_coverage(json::object(), 1);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "Whisper transcription is missing");
}

}  // namespace
