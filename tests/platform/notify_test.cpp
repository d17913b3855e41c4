// Desktop notifications through libnotify against a notification service
// of the test's own on a private session bus: the title, body and sender
// arrive, a click reaches the program on the main loop, and a dismissal
// runs nothing.
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../bare_bus.h"
#include "vexlo/platform/notify.h"

// POSIX leaves this declaration to the program. posix_spawnp needs it below so that the bus daemon
// inherits this process's environment.
extern char** environ;

namespace vexlo::platform {
namespace {

// GDBus checks each incoming call's arguments and each returned value against these types, so the
// format strings in on_call must stay in step with them.
const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// One Notify call as the service received it. The strings are copies, because the text in the
// call's parameters lasts no longer than the call. `actions` is flat: a key, then its label, then
// the next key.
struct Shown {
  guint32 id;
  std::string app_name, summary, body, desktop_entry;
  std::vector<std::string> actions;
};

// The service runs on a thread and main context of its own, as a real
// one runs in another process: the program's calls wait for its answers.
struct Service {
  GDBusConnection* bus = nullptr;
  // Guards `shown` and `next_id`: on_call changes them on the service thread while the test thread
  // reads the list.
  std::mutex mutex;
  std::vector<Shown> shown;
  // Raised before use, so the first notification gets id 41 and the second 42.
  guint32 next_id = 40;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  std::size_t count() {
    std::lock_guard lock(mutex);
    return shown.size();
  }
  // Hands out a copy, which stays valid when a later Notify makes the vector grow. An index past
  // the end throws, so the tests check count() first.
  Shown at(std::size_t i) {
    std::lock_guard lock(mutex);
    return shown.at(i);
  }
};

// Runs on the service thread. Each branch answers exactly once, since returning a value uses up
// the invocation and an unanswered call would leave the caller waiting.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto* service = static_cast<Service*>(data);
  const std::string m = method;
  if (m == "Notify") {
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    // The `&s` strings are borrowed from `params` and must not be freed. The iterator for `as` and
    // the `@a{sv}` value are handed over to this function, hence the free and unref below.
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    std::unique_lock lock(service->mutex);
    Shown s{++service->next_id, app, summary, body, "", {}};
    const gchar* action;
    while (g_variant_iter_next(actions, "&s", &action)) s.actions.push_back(action);
    g_variant_iter_free(actions);
    // The lookup gives null when the hint is missing or is not a string, and the entry then stays
    // empty.
    if (GVariant* entry = g_variant_lookup_value(hints, "desktop-entry", G_VARIANT_TYPE_STRING)) {
      s.desktop_entry = g_variant_get_string(entry, nullptr);
      g_variant_unref(entry);
    }
    g_variant_unref(hints);
    service->shown.push_back(s);
    // `s` is a local copy, so its id can still be read once the lock is gone.
    lock.unlock();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", s.id));
  } else if (m == "GetCapabilities") {
    // Announcing "actions" tells a client that clicks can be reported back. The list must end in
    // null for `^as`.
    const gchar* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "vexlo", "1", "1.2"));
  } else {
    // Of the declared methods only CloseNotification gets here. It has no out arguments, so null
    // stands for the empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Runs the default main context on the calling thread, where the test expects its callbacks. After
// 2000 rounds of 2 ms, about 4 s, it returns without a word, so callers must check their condition
// again.
void spin_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done()) g_usleep(2000);
  }
}

// A failed ASSERT leaves SetUp early but TearDown still runs, so the starting values of `daemon_`
// and the service's pointers tell it what there is to undo.
class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    // A session bus of our own: the address comes on the daemon's stdout.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the daemon's descriptor 1, the one --print-address=1 names.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string config = vexlo::test::bare_bus_config_argument();
    // With --nofork the spawned pid stays the daemon's own, so the kill and waitpid in TearDown
    // reach it.
    char* argv[] = {const_cast<char*>("dbus-daemon"), config.data(), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address=1"), nullptr};
    ASSERT_EQ(::posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Our copy of the write end is closed by now, so a daemon that exits without printing ends the
    // read loop instead of blocking it.
    std::string address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    ASSERT_FALSE(address.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    GError* error = nullptr;
    service_.context = g_main_context_new();
    // Registered objects are served from the context that is the thread default at registration.
    // Without this push, on_call would run in the default context that the test itself spins.
    g_main_context_push_thread_default(service_.context);
    service_.bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(service_.bus) << (error ? error->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&on_call, nullptr, nullptr, {}};
    // `&service_` comes back as on_call's `data`, so the service must outlive the registration.
    // The registration holds its own reference to the interface, which lets the node go right
    // after.
    g_dbus_connection_register_object(service_.bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                      &service_, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(service_.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_TRUE(reply);
    g_variant_unref(reply);
    g_main_context_pop_thread_default(service_.context);
    service_.loop = g_main_loop_new(service_.context, FALSE);
    // Started last, when the object is registered and `loop` is set; TearDown takes a non-null
    // loop as the sign that there is a thread to join.
    service_.thread = std::thread([this] {
      g_main_context_push_thread_default(service_.context);
      g_main_loop_run(service_.loop);
      g_main_context_pop_thread_default(service_.context);
    });
  }

  void TearDown() override {
    if (service_.loop) {
      g_main_loop_quit(service_.loop);
      service_.thread.join();
      g_main_loop_unref(service_.loop);
    }
    // A daemon that never started leaves -1 here, and kill with -1 would signal every process this
    // user may signal.
    if (daemon_ > 0) {
      // The shared session connection would end this process with the bus.
      if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
      }
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    // Released only after the join, when on_call can no longer be running on this connection.
    if (service_.bus) g_object_unref(service_.bus);
    if (service_.context) g_main_context_unref(service_.context);
  }

  // Takes over the floating `args`. The null destination broadcasts the signal, and the flush
  // sends it out before the test goes on.
  void emit(const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(service_.bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, args, nullptr);
    g_dbus_connection_flush_sync(service_.bus, nullptr, nullptr);
  }

  pid_t daemon_ = -1;
  Service service_;
};

TEST_F(Notifications, ShownWithSenderAndClickRunsTheAction) {
  int clicks = 0;
  show_desktop_notification({"Vexlo", "Capture collage cleared: 2 items", "app.vexlo.desktop"}, [&] { ++clicks; });
  spin_until([&] { return service_.count() == 1; });
  ASSERT_EQ(service_.count(), 1u);
  const Shown shown = service_.at(0);
  EXPECT_EQ(shown.summary, "Vexlo");
  EXPECT_EQ(shown.body, "Capture collage cleared: 2 items");
  EXPECT_EQ(shown.app_name, "Vexlo");
  EXPECT_EQ(shown.desktop_entry, "app.vexlo.desktop");
  // One action takes two entries, its key and its label.
  ASSERT_GE(shown.actions.size(), 2u);
  EXPECT_EQ(shown.actions[0], "default") << "a click on the notification itself";

  // The signal carries the id from the Notify reply, which is how a click is matched to its
  // notification.
  emit("ActionInvoked", g_variant_new("(us)", shown.id, "default"));
  spin_until([&] { return clicks == 1; });
  EXPECT_EQ(clicks, 1);
  emit("NotificationClosed", g_variant_new("(uu)", shown.id, 2u));

  // A second one that is only dismissed runs nothing.
  int other = 0;
  show_desktop_notification({"Vexlo", "The group is already empty", "app.vexlo.desktop"}, [&] { ++other; });
  spin_until([&] { return service_.count() == 2; });
  ASSERT_EQ(service_.count(), 2u);
  emit("NotificationClosed", g_variant_new("(uu)", service_.at(1).id, 2u));
  // Give a wrongly delivered click its chance to arrive.
  for (int i = 0; i < 50; ++i) {
    // Fifty rounds with a 2 ms sleep give at least 100 ms of event handling; spin_until would not
    // do, having no condition to wait for.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  EXPECT_EQ(other, 0);
  EXPECT_EQ(clicks, 1);
}

// With no notification service on the bus the message is not lost: the
// caller's fallback runs on the window event loop, and no click ever does.
TEST(NotificationsUnshown, TheFallbackRunsWhenNoServiceAnswers) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlo-no-bus", 1);
  // Separate counters, so that a fallback cannot be mistaken for a click.
  int unshown = 0, clicks = 0;
  show_desktop_notification({"Vexlo", "Could not save the capture", "app.vexlo.desktop"}, [&] { ++clicks; },
                            [&] { ++unshown; });
  spin_until([&] { return unshown == 1; });
  EXPECT_EQ(unshown, 1);
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace vexlo::platform
