#pragma once
// GTK's start, shared by everything of ours that opens a window.

namespace vexlo::platform {

// gtk_init_check with the process's locale settled: the user's for what the
// toolkit shows (messages, collation, character classes) and "C" for
// numbers. False when the display cannot be opened. After
// settle_toolkit_language the locale is already settled and GTK leaves it.
bool start_gtk();

}  // namespace vexlo::platform
