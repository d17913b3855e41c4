#pragma once
// Helpers shared by the JSON layer's own files.
#include <string>

namespace vexlo::json {

std::string describe_float(double value);
// Appends `text` to `out` as a JSON string literal (with quotes).
void append_quoted(std::string& out, std::string_view text);

}  // namespace vexlo::json
