// Notifications through libnotify. They are shown from the GLib main loop
// (the window event loop): libnotify's bus proxy delivers the service's
// answers (a click, a close) on the context where it was made, so one
// context for all of them keeps every click deliverable; nothing blocks.
#include <libnotify/notify.h>

#include <memory>

#include "vexlo/platform/notify.h"

namespace vexlo::platform {
namespace {

struct Pending {
  DesktopNotification notification;
  std::function<void()> on_activated;
};

void on_action(NotifyNotification*, char*, gpointer data) {
  auto* activated = static_cast<std::function<void()>*>(data);
  if (*activated) (*activated)();
}

void free_action(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean show_on_main(gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  if (!notify_is_initted() && !notify_init("Vexlo")) return G_SOURCE_REMOVE;
  NotifyNotification* n = notify_notification_new(pending->notification.title.c_str(),
                                                  pending->notification.body.c_str(), nullptr);
  notify_notification_set_app_name(n, "Vexlo");
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(pending->notification.app_id.c_str()));
  // "default" is the action of a click on the notification itself.
  notify_notification_add_action(n, "default", "Open", &on_action,
                                 new std::function<void()>(std::move(pending->on_activated)), &free_action);
  // The notification keeps itself alive until the service closes it.
  g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* self, gpointer) { g_object_unref(self); }), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    if (error) g_error_free(error);
    g_object_unref(n);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_desktop_notification(DesktopNotification notification, std::function<void()> on_activated) {
  auto* pending = new Pending{std::move(notification), std::move(on_activated)};
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &show_on_main, pending, nullptr);
}

}  // namespace vexlo::platform
