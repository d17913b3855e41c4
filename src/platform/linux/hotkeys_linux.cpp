// Global shortcuts need an X display here (no Wayland backend); without one
// the program still runs, with no shortcut.
#include "hotkeys_backends.h"

namespace vexlo::platform {

std::unique_ptr<GlobalHotkeys> open_global_hotkeys() {
  auto x11 = open_x11_hotkeys();
  if (x11.ok()) return std::move(x11).value();
  return null_hotkeys(std::move(x11).error());
}

}  // namespace vexlo::platform
