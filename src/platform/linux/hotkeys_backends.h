#pragma once
// The global-shortcut backends of Linux; `open_global_hotkeys` picks one.

#include <memory>

#include "vexlo/platform/hotkeys.h"

namespace vexlo::platform {

// The X11 facility on its own display connection (DISPLAY); fails when no
// display can be opened.
Result<std::unique_ptr<GlobalHotkeys>> open_x11_hotkeys();

// A facility that holds nothing, for the reason given.
std::unique_ptr<GlobalHotkeys> null_hotkeys(Error reason);

}  // namespace vexlo::platform
