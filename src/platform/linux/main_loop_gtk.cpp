// The desktop main loop on GLib's default context, which GTK iterates. Jobs
// wait in our own queue (so the end of the loop can drop them and tell
// their callers) and one idle source at a time drains it in order.
#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "vexlo/platform/main_loop.h"

namespace vexlo::platform {
namespace {

class GtkMainLoop final : public MainLoop {
 public:
  void post(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      if (!ended_) {
        queue_.push_back(std::move(job));
        if (!scheduled_) {
          scheduled_ = true;
          g_idle_add_full(G_PRIORITY_DEFAULT, &GtkMainLoop::drain, this, nullptr);
        }
        return;
      }
    }
    // Refused: destroyed here, outside the lock (its destructor may wake a caller).
    job = nullptr;
  }

  bool on_main_thread() const override {
    {
      std::lock_guard lock(mutex_);
      if (thread_) return *thread_ == std::this_thread::get_id();
    }
    return g_main_context_is_owner(g_main_context_default());
  }

  void bind_to_this_thread() {
    std::lock_guard lock(mutex_);
    thread_ = std::this_thread::get_id();
  }

  void end() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      dropped.swap(queue_);
    }
  }

 private:
  static gboolean drain(gpointer data) {
    auto* self = static_cast<GtkMainLoop*>(data);
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(self->mutex_);
      jobs.swap(self->queue_);
      self->scheduled_ = false;
    }
    // Nothing may unwind through GLib's dispatch.
    for (auto& job : jobs) {
      try {
        job();
      } catch (...) {
      }
    }
    return G_SOURCE_REMOVE;
  }

  mutable std::mutex mutex_;  // guards every member; never held while a job runs
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool ended_ = false;
  std::optional<std::thread::id> thread_;
};

GtkMainLoop& instance() {
  // Lives as long as the process: GLib may dispatch its idle source late.
  static auto* loop = new GtkMainLoop();
  return *loop;
}

}  // namespace

MainLoop& desktop_main_loop() { return instance(); }

void bind_desktop_main_loop_to_this_thread() { instance().bind_to_this_thread(); }

void end_desktop_main_loop() { instance().end(); }

}  // namespace vexlo::platform
