#include <algorithm>

#include "shell_internal.h"
#include "vexlo/image_editor/middle_mouse.h"
#include "vexlo/platform/pointer_probe.h"
#include "vexlo/platform/window_chrome.h"

namespace vexlo::app {

std::shared_ptr<image_editor::MiddleMouseWatch> start_editor_middle_mouse_watch(Shell& shell) {
  auto handle = platform::window_native_handle("main");
  if (!handle.ok() || !*handle) return nullptr;
  // The scale of the main window now; the watch keeps it.
  double scale = 1.0;
  if (auto read = platform::window_scale("main"); read.ok()) scale = std::max(*read, 0.25);
  return image_editor::spawn_middle_mouse_watch(shell.app(), platform::open_pointer_probe(), **handle, scale);
}

}  // namespace vexlo::app
