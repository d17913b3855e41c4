#pragma once
// The guardian's last word to the user (library vexlo_update_failure_dialog):
// the failure message of `kind` in the desktop session's language, in a
// modal warning box, or on standard error when there is no display.

#include <cstdint>

namespace vexlo::update_safety {

void show_update_failure_message(std::uint8_t kind);

}  // namespace vexlo::update_safety
