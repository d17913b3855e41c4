// Notifications through libnotify on a worker thread of their own. Showing
// is a synchronous call to the notification service, so it never runs on
// the window event loop; the worker's own main context owns libnotify's
// bus proxy, which delivers the service's answers (a click, a close) there,
// and a click is handed to the event loop (the default context). Where no
// notification can be shown, the user still learns of the event: from the
// caller's own fallback, or else from our confirmation window.
#include <libnotify/notify.h>

#include <memory>
#include <mutex>

#include "confirmation_window.h"
#include "notify_server.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/platform/notify.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::platform {
namespace {

struct Pending {
  DesktopNotification notification;
  std::function<void()> on_activated;
  // Run on the window event loop when the notification could not be shown.
  std::function<void()> on_unshown;
};

gboolean show_on_worker(gpointer data);

// The worker thread with its own main context, started with the first
// notification and joined when the program ends.
class NotifyWorker {
 public:
  static NotifyWorker& instance() {
    // Lives as long as the process: notifications may be open at its end.
    static NotifyWorker* worker = new NotifyWorker();
    return *worker;
  }

  void show(Pending* pending) {
    std::lock_guard lock(mutex_);
    if (ended_ || !ensure_started_locked()) {
      delete pending;
      return;
    }
    post_locked(&show_on_worker, pending);
  }

  void end() {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      ended_ = true;
      if (!started_) return;
      // Through the context, not g_main_loop_quit: a loop that has not begun
      // running yet would forget the quit.
      post_locked(+[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      }, loop_);
    }
    thread_.close();
  }

 private:
  NotifyWorker() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

  // Runs `fn` on the worker's loop, never on the calling thread.
  void post_locked(GSourceFunc fn, gpointer data) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, fn, data, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  bool ensure_started_locked() {
    if (started_) return true;
    started_ = thread_.start([this] {
                 set_current_thread_name("vexlo-notify");
                 g_main_context_push_thread_default(context_);
                 g_main_loop_run(loop_);
                 // Shows asked for before the end are still made.
                 while (g_main_context_iteration(context_, FALSE)) {
                 }
                 g_main_context_pop_thread_default(context_);
               }).ok();
    return started_;
  }

  std::mutex mutex_;
  bool started_ = false;
  bool ended_ = false;
  GMainContext* context_;
  GMainLoop* loop_;
  ThreadGroup thread_{"vexlo-notify"};
};

void on_action(NotifyNotification*, char*, gpointer data) {
  const auto* activated = static_cast<std::function<void()>*>(data);
  if (*activated) desktop_main_loop().post(*activated);
}

void free_action(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Worker thread only.
linux_impl::NotificationServer& notification_server() {
  static linux_impl::NotificationServer server;
  return server;
}

void tell_unshown(Pending& pending) { desktop_main_loop().post(std::move(pending.on_unshown)); }

gboolean show_on_worker(gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Asked first (once, then kept): a desktop without a service, or without a
  // bus, is known without building a notification each time.
  if (!notification_server().answers() || (!notify_is_initted() && !notify_init("Vexlo"))) {
    tell_unshown(*pending);
    return G_SOURCE_REMOVE;
  }
  NotifyNotification* n = notify_notification_new(pending->notification.title.c_str(),
                                                  pending->notification.body.c_str(), nullptr);
  notify_notification_set_app_name(n, "Vexlo");
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(pending->notification.app_id.c_str()));
  // "default" is the action of a click on the notification itself.
  notify_notification_add_action(n, "default", pending->notification.action_label.c_str(), &on_action,
                                 new std::function<void()>(std::move(pending->on_activated)), &free_action);
  // The notification keeps itself alive until the service closes it.
  g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* self, gpointer) { g_object_unref(self); }), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    if (error) g_error_free(error);
    g_object_unref(n);
    notification_server().forget();
    tell_unshown(*pending);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_desktop_notification(DesktopNotification notification, std::function<void()> on_activated) {
  auto confirm = [title = notification.title, body = notification.body] {
    linux_impl::show_confirmation_window(title, body);
  };
  show_desktop_notification(std::move(notification), std::move(on_activated), std::move(confirm));
}

void show_desktop_notification(DesktopNotification notification, std::function<void()> on_activated,
                               std::function<void()> on_unshown) {
  NotifyWorker::instance().show(new Pending{std::move(notification), std::move(on_activated), std::move(on_unshown)});
}

void end_desktop_notifications() { NotifyWorker::instance().end(); }

}  // namespace vexlo::platform
