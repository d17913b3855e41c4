#pragma once
// A source filter effect keeps its rectangles as JSON text in its `filters`
// parameter (the page writes it so): a list of filters, each an object with
// the six members below (others ignored) or an array of exactly the six
// values in that order. The list reads whole or not at all.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::nle {

struct SourceFilterRect {
  std::string mode;                            // any text; the routes take "blur" and "pixelate"
  double x = 0, y = 0, width = 0, height = 0;  // fractions of the source frame
  double amount = 0;
};

// One filter of the list: none unless every part is there, the mode a text
// and the rest numbers.
std::optional<SourceFilterRect> read_source_filter(const json::Value& filter);
// The list's text read as JSON: none when it is not an array or one of its
// filters does not read.
std::optional<std::vector<SourceFilterRect>> read_source_filter_list(std::string_view text);

}  // namespace vexlo::nle
