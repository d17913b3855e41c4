/*
 * Writes tokens, diagnostics and candidates as JSON objects, with each candidate nesting the other
 * two.
 */
#include "vexlo/nle/speech/mixed/mixed_transcript.h"

#include <cmath>

namespace vexlo::nle::speech::mixed {
namespace {

// A measure that is not a number cannot be written as one.
json::Value measure(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

}  // namespace

json::Value to_json_value(const MixedTranscriptToken& token) {
  json::Value out = json::Value::object();
  out["id"] = token.id;
  out["text"] = token.text;
  out["startUs"] = token.startUs;
  out["endUs"] = token.endUs;
  out["precision"] = token.precision == TokenPrecision::Word ? "word" : "segment";
  out["language"] = token.language;
  // Left out when the token's window has no review segment, so readers must treat the key as
  // optional.
  if (token.reviewId) out["reviewId"] = *token.reviewId;
  return out;
}

json::Value to_json_value(const Diagnostics& diagnostics) {
  json::Value out = json::Value::object();
  // An absent key means that no probability was found, whereas null means a value that was not
  // finite. The other measures are written every time.
  if (diagnostics.tokenProbabilityMean) out["tokenProbabilityMean"] = measure(*diagnostics.tokenProbabilityMean);
  out["audioActivityRatio"] = measure(diagnostics.audioActivityRatio);
  out["textCoverageRatio"] = measure(diagnostics.textCoverageRatio);
  out["repeatRatio"] = measure(diagnostics.repeatRatio);
  return out;
}

// Used for the alternatives in a review segment. Token order is kept, and a candidate without
// words still gets an empty array.
json::Value to_json_value(const MixedTranscriptCandidate& candidate) {
  json::Value out = json::Value::object();
  out["id"] = candidate.id;
  out["language"] = candidate.language;
  out["text"] = candidate.text;
  json::Value tokens = json::Value::array();
  for (const MixedTranscriptToken& token : candidate.tokens) tokens.push_back(to_json_value(token));
  out["tokens"] = std::move(tokens);
  out["diagnostics"] = to_json_value(candidate.diagnostics);
  return out;
}

}  // namespace vexlo::nle::speech::mixed
