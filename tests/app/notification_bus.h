/*
 * The constructor starts the daemon, reads the address it prints, then serves notifications from a
 * second thread and waits a limited time for the name to be taken. Calls arrive on that thread and
 * are appended to a list under a mutex, from which the test's thread takes copies. A test checks
 * ok() first, hands address() to the program it starts and then reads notices(). The destructor
 * ends the loop and joins the thread before it stops the daemon.
 */
#pragma once
// A private session bus with a notification service on it, for tests of
// what the program tells the user: a dbus-daemon of its own and a minimal
// org.freedesktop.Notifications that records every notification it gets
// (or, asked so, none: a desktop whose bus has no notification service, not
// even one the machine's service files would start).
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../bare_bus.h"

namespace vexlo::test {

// Arguments 3 to 5 of one Notify call, copied; one button fills two entries of the actions.
struct Notice {
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // identifier, label, identifier, label…
};

// Must outlive the programs using its address, since the destructor stops their bus. The serving
// thread keeps a pointer to this object, which therefore has to stay in place.
class NotificationBus {
 public:
  explicit NotificationBus(bool with_service = true) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char program[] = "dbus-daemon";
    std::string config = bare_bus_config_argument();
    char a2[] = "--nofork", a3[] = "--print-address=1";
    char* argv[] = {program, config.data(), a2, a3, nullptr};
    const bool spawned = ::posix_spawnp(&daemon_, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!spawned) {
      ::close(out[0]);
      return;
    }
    // The address is one line. As the parent's write end is closed by now, a daemon that exits
    // early gives end of file here instead of a read that blocks, and the address stays empty.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
    if (address_.empty()) return;
    // A bus with no service files has no accessibility bus to start: the
    // toolkit's bridge, in this process and the programs it starts, would
    // ask for one and keep the failed lookup's memory (the sanitizer's
    // leak check fails on it).
    setenv("NO_AT_BRIDGE", "1", 1);
    // Here ok() speaks for the daemon alone; the loop, context and thread stay unset, which the
    // destructor allows for.
    if (!with_service) {
      owned_ = true;
      return;
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { serve(); });
    // At most 200 waits of 25 ms, 5 s in all, so a service that never gets its name leaves ok()
    // false instead of hanging the test.
    for (int i = 0; i < 200 && !owned_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~NotificationBus() {
    if (loop_) {
      // The quit is queued on the context and runs inside the loop. Called directly, it would be
      // lost if the thread had not yet entered g_main_loop_run, and the join below would never
      // return.
      g_main_context_invoke(context_, +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      }, loop_);
    }
    // The thread uses the loop and the context until it ends, so both are released after the join.
    if (thread_.joinable()) thread_.join();
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
    // The check matters: kill with -1 would signal every process the user may signal. Waiting
    // afterwards reaps the child.
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  // The bus runs, and the service (when asked for) owns its name.
  bool ok() const { return owned_; }
  // For DBUS_SESSION_BUS_ADDRESS of the program under test.
  const std::string& address() const { return address_; }

  // A copy in order of arrival, so the caller can walk it while further notices come in.
  std::vector<Notice> notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

 private:
  // GDBus checks calls against this description and refuses undeclared methods or wrong argument
  // types itself, so on_call can unpack its parameters unchecked.
  static constexpr const char* kIntrospection =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationBus*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", "actions", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "Notify") {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces;
      g_variant_get_child(parameters, 0, "&s", &app);
      g_variant_get_child(parameters, 1, "u", &replaces);
      g_variant_get_child(parameters, 2, "&s", &icon);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      std::vector<std::string> actions;
      GVariant* list = g_variant_get_child_value(parameters, 5);
      for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        const gchar* item = nullptr;
        g_variant_get_child(list, i, "&s", &item);
        // The item points into the list's data and has to be copied before the list is released.
        actions.emplace_back(item);
      }
      g_variant_unref(list);
      std::lock_guard lock(self->mutex_);
      self->notices_.push_back({summary, body, std::move(actions)});
      // Still under the lock, so the identifier matches the entry just added: the first notice
      // gets 1, the second 2.
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u)", static_cast<guint32>(self->notices_.size())));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "vexlo", "1", "1.2"));
    } else {
      // Of the declared methods only CloseNotification gets here; it has no out arguments, so its
      // reply is empty.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void serve() {
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration, so this comes first and on_call runs on this thread.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A connection of its own to the private address, apart from any shared session bus. The
    // message bus flag makes GDBus send the opening Hello, without which the daemon would not
    // accept RequestName.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable{&NotificationBus::on_call, nullptr, nullptr, {}};
      // Registered before the name is requested, so a program that sees the name finds the object
      // already there.
      g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, nullptr);
      if (reply) {
        owned_ = true;
        g_variant_unref(reply);
      }
      // Calls are dispatched from here on, until the destructor's quit.
      g_main_loop_run(loop_);
      g_dbus_node_info_unref(info);
      g_object_unref(bus);
    } else if (error) {
      g_error_free(error);
    }
    g_main_context_pop_thread_default(context_);
  }

  pid_t daemon_ = -1;
  // Filled before the thread starts and not changed afterwards, so both threads read it without
  // the lock.
  std::string address_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::atomic<bool> owned_{false};
  std::mutex mutex_;
  std::vector<Notice> notices_;
};

}  // namespace vexlo::test
