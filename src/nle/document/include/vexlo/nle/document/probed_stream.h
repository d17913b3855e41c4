#pragma once
// What the export reads of one stream of FFprobe's reply (not the document,
// but read the same lenient way): its frame rates as FFprobe writes them,
// "30000/1001", each when a text, else absent.

#include <optional>
#include <string>

#include "vexlo/core/json.h"

namespace vexlo::nle {

struct ProbedStreamRates {
  std::optional<std::string> frameRate;         // `r_frame_rate`
  std::optional<std::string> averageFrameRate;  // `avg_frame_rate`
};

ProbedStreamRates probed_stream_rates(const json::Value& stream);

}  // namespace vexlo::nle
