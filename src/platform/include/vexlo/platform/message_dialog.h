#pragma once
// A warning shown by a process that has no window of its own (the update
// guardian): one modal box above every other window with a single OK button.

#include <string_view>

namespace vexlo::platform {

// Returns when the user closes the box. Without a display the title and the
// text go to standard error instead. Call it on the thread that owns the
// process's toolkit (or in a process that has none running).
void show_warning_message(std::string_view title, std::string_view text);

}  // namespace vexlo::platform
