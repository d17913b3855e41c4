#pragma once
// The candidate transcriptions of a reviewed stretch of a mixed-language
// transcription, as JSON values. The values keep their keys sorted by bytes
// (nlohmann's object), so their written text lists keys in that order; no
// reader rebuilds the records, token objects are read back by key only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::nle::speech::mixed {

enum class TokenPrecision { Word, Segment };

struct MixedTranscriptToken {
  std::string id;
  std::string text;
  std::uint64_t startUs = 0;
  std::uint64_t endUs = 0;
  TokenPrecision precision = TokenPrecision::Word;
  std::string language;
  std::optional<std::string> reviewId;
};

struct Diagnostics {
  std::optional<double> tokenProbabilityMean;
  double audioActivityRatio = 0;
  double textCoverageRatio = 0;
  double repeatRatio = 0;
};

struct MixedTranscriptCandidate {
  std::string id;
  std::string language;
  std::string text;
  std::vector<MixedTranscriptToken> tokens;
  Diagnostics diagnostics;
};

json::Value to_json_value(const MixedTranscriptToken& token);
json::Value to_json_value(const Diagnostics& diagnostics);
json::Value to_json_value(const MixedTranscriptCandidate& candidate);

}  // namespace vexlo::nle::speech::mixed
