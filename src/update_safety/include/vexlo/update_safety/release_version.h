#pragma once
// The embedded build identity's version is accepted only as three plain
// decimal numbers: no sign, no leading zero, no pre-release or build suffix,
// each within 64 bits.

#include <string_view>

namespace vexlo::update_safety {

bool is_strict_semver(std::string_view text);

}  // namespace vexlo::update_safety
