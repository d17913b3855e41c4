#pragma once
// Looks a JSON pointer up in a value without throwing: "" is the value itself,
// "~1" stands for "/" and "~0" for "~" in a token, array tokens are plain
// decimal indexes ("0", "12"; not "01" or "+1"). Nothing found: nullptr.

#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::nle::detail {

const json::Value* find_pointer(const json::Value& root, std::string_view pointer);

}  // namespace vexlo::nle::detail
