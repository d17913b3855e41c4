// The mixed-transcript records as JSON: optional keys left out, measures
// that are not numbers written as null, and the written key order.
#include <gtest/gtest.h>

#include <limits>

#include "vexlo/nle/speech/mixed/mixed_transcript.h"

namespace vexlo::nle::speech::mixed {
namespace {

// The other fields are fixed, so the written forms differ by the review id alone.
MixedTranscriptToken token(std::optional<std::string> review) {
  return {"t1", "привет", 1'000'000, 1'450'000, TokenPrecision::Word, "ru", std::move(review)};
}

// Whole strings are compared, which pins the alphabetical key order along with the values. An
// absent review id leaves its key out instead of writing null, hence six keys against seven.
TEST(MixedTranscript, TokenKeysAndOrder) {
  struct Case {
    std::optional<std::string> review;
    std::size_t keys;
    const char* text;
  };
  const Case cases[] = {
      {std::nullopt, 6,
       R"({"endUs":1450000,"id":"t1","language":"ru","precision":"word","startUs":1000000,"text":"привет"})"},
      {"r7", 7,
       R"({"endUs":1450000,"id":"t1","language":"ru","precision":"word","reviewId":"r7","startUs":1000000,"text":"привет"})"},
  };
  for (const Case& c : cases) {
    json::Value v = to_json_value(token(c.review));
    EXPECT_EQ(v.size(), c.keys);
    EXPECT_EQ(v.dump(), c.text);
  }
  MixedTranscriptToken segment = token(std::nullopt);
  segment.precision = TokenPrecision::Segment;
  EXPECT_EQ(to_json_value(segment)["precision"], "segment");
  // The largest 64-bit value has to come back exactly; passing through a double, with its 53 bits
  // of precision, would change it.
  segment.endUs = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(to_json_value(segment)["endUs"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
}

TEST(MixedTranscript, DiagnosticsMeasures) {
  // The order is token probability mean, audio activity, text coverage, repeat ratio. The absent
  // mean loses its key, so three remain, while the NaN keeps its key and becomes null.
  Diagnostics d{std::nullopt, 0.5, 0.0, std::numeric_limits<double>::quiet_NaN()};
  json::Value v = to_json_value(d);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.dump(), R"({"audioActivityRatio":0.5,"repeatRatio":null,"textCoverageRatio":0.0})");
  // A coverage of zero is a real measurement and has to stay a number.
  EXPECT_TRUE(v["textCoverageRatio"].is_number());
  // A mean that is present but infinite is written as null, which keeps it distinct from a mean
  // that was never measured.
  d.tokenProbabilityMean = std::numeric_limits<double>::infinity();
  d.repeatRatio = 0.25;
  EXPECT_EQ(to_json_value(d).dump(),
            R"({"audioActivityRatio":0.5,"repeatRatio":0.25,"textCoverageRatio":0.0,"tokenProbabilityMean":null})");
}

TEST(MixedTranscript, CandidateWithAndWithoutTokens) {
  // With no tokens the key is still written, as an empty array.
  MixedTranscriptCandidate c{"c1", "uk", "", {}, {0.9, 1.0, 1.0, 0.0}};
  EXPECT_EQ(to_json_value(c).dump(),
            R"({"diagnostics":{"audioActivityRatio":1.0,"repeatRatio":0.0,"textCoverageRatio":1.0,"tokenProbabilityMean":0.9},)"
            R"("id":"c1","language":"uk","text":"","tokens":[]})");
  // The review id is decided token by token: the first object lacks the key and the second has it.
  c.tokens = {token(std::nullopt), token("r1")};
  json::Value v = to_json_value(c);
  ASSERT_EQ(v["tokens"].size(), 2u);
  EXPECT_FALSE(v["tokens"][0].contains("reviewId"));
  EXPECT_EQ(v["tokens"][1]["reviewId"], "r1");
}

}  // namespace
}  // namespace vexlo::nle::speech::mixed
