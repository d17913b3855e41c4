// The toolkit's connection to the X server buffers requests until its main
// loop iterates; a capture started on the main thread would otherwise grab
// the screen before its own windows' unmaps even left the process.
#include <gtk/gtk.h>

#include <chrono>

#include "vexlo/platform/main_loop.h"
#include "vexlo/platform/window_sync.h"

namespace vexlo::platform {
namespace {

constexpr auto kMainLoopWait = std::chrono::seconds(5);

void sync_now() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

}  // namespace

Status sync_window_system() {
  Status s = desktop_main_loop().call(sync_now, kMainLoopWait);
  if (!s.ok()) return make_error("WINDOW_SYNC", "the main loop did not answer: " + s.error().message);
  return {};
}

}  // namespace vexlo::platform
