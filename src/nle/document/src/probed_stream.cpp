/*
 * Copies the r_frame_rate and avg_frame_rate texts out of a probed stream's JSON, unparsed; either
 * is empty on its own when text_member finds no text.
 */
#include "vexlo/nle/document/probed_stream.h"

#include "vexlo/nle/document/json_members.h"

namespace vexlo::nle {
namespace {

std::optional<std::string> stream_rate_text(const json::Value& stream, std::string_view key) {
  const std::string* text = detail::text_member(stream, key);
  if (text == nullptr) return std::nullopt;
  return *text;
}

}  // namespace

ProbedStreamRates probed_stream_rates(const json::Value& stream) {
  return {stream_rate_text(stream, "r_frame_rate"), stream_rate_text(stream, "avg_frame_rate")};
}

}  // namespace vexlo::nle
