// The toolkit's connection to the X server buffers requests until its main
// loop iterates; a capture started on the main thread would otherwise grab
// the screen before its own windows' unmaps even left the process.
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "vexlo/platform/window_sync.h"

namespace vexlo::platform {
namespace {

constexpr auto kMainLoopWait = std::chrono::seconds(5);

struct SyncJob {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

void sync_now() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

}  // namespace

Status sync_window_system() {
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) {
    sync_now();
    return {};
  }
  auto job = std::make_shared<SyncJob>();
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto* holder = static_cast<std::shared_ptr<SyncJob>*>(data);
        sync_now();
        {
          std::lock_guard lock((*holder)->mu);
          (*holder)->done = true;
        }
        (*holder)->cv.notify_all();
        delete holder;
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<SyncJob>(job));
  std::unique_lock lock(job->mu);
  if (!job->cv.wait_for(lock, kMainLoopWait, [&] { return job->done; }))
    return make_error("WINDOW_SYNC", "the main loop did not answer");
  return {};
}

}  // namespace vexlo::platform
