// The notification service's presence through GIO: NameHasOwner and
// ListActivatableNames on the bus daemon, each one bounded round trip.
#include <string_view>

#include "notify_server.h"

namespace vexlo::platform::linux_impl {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr int kCallLimitMs = 2000;

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                     kCallLimitMs, nullptr, nullptr);
}

}  // namespace

bool NotificationServer::answers() {
  if (!known_) known_ = ask();
  return *known_;
}

bool NotificationServer::ask() {
  // A bus that ended may have a successor; GIO hands out a new connection.
  if (bus_ && g_dbus_connection_is_closed(bus_)) drop_bus();
  if (!bus_tried_) connect();
  if (!bus_) return false;
  return has_owner() || activatable();
}

void NotificationServer::connect() {
  // Without a session bus now there is none later either: the bus's address
  // is fixed for the process.
  bus_tried_ = true;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;
  watch_ = g_bus_watch_name_on_connection(
      bus_, kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<NotificationServer*>(self)->known_ = true;
      },
      // Gone: whether the bus could start another is asked next time.
      +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<NotificationServer*>(self)->forget(); },
      this, nullptr);
}

void NotificationServer::drop_bus() {
  if (watch_) g_bus_unwatch_name(watch_);
  watch_ = 0;
  g_object_unref(bus_);
  bus_ = nullptr;
  bus_tried_ = false;
}

bool NotificationServer::has_owner() {
  GVariant* reply = ask_bus(bus_, "NameHasOwner", g_variant_new("(s)", kService), "(b)");
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool NotificationServer::activatable() {
  GVariant* reply = ask_bus(bus_, "ListActivatableNames", nullptr, "(as)");
  if (!reply) return false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  const gchar* name = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &name)) found = std::string_view(name) == kService;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

}  // namespace vexlo::platform::linux_impl
