#pragma once
// Waiting for the window system to carry out what the program asked of it.

#include "vexlo/core/result.h"

namespace vexlo::platform {

// Sends the toolkit's pending window requests (hides, moves) to the window
// system and waits until it has processed them, so that a screen grab made
// afterwards no longer sees a window hidden a moment ago (nor the program's
// own confirmation plate, which it closes). Runs on the main
// loop; from another thread it waits for the main loop, up to a bound.
Status sync_window_system();

}  // namespace vexlo::platform
