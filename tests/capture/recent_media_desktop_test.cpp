// The recent list's actions reaching the rest of a real desktop: the copied
// image read back by another client (xclip), open and reveal reaching the
// default application (a recording handler in an isolated mimeapps.list)
// and the file manager (a FileManager1 service on a private session bus),
// and a drag out of the main window dropped on another window.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "../bare_bus.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"
// Last: Xlib's macros (Status, None) would rename ours.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vexlo::capture {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Runs the recent-media commands against real desktop services and checks the effect from the
// receiving side: a pasted image, a log of opened paths, URIs sent to a file manager, files
// dropped on a window. The suite first installs a default application, starts a private session
// bus and initialises GTK, in that order. A test then sends a command through the dispatcher and
// keeps iterating the GTK main loop on its own thread until the reply or the effect shows up. That
// iteration is essential, since work queued for the main loop proceeds only while it runs.
stdfs::path tmp() { return stdfs::path(std::getenv("VEXLO_TEST_TMP")); }

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Iterates the default GLib context until done() holds or the limit passes, and returns whether it
// held. The condition is tested before the clock, so one that already holds succeeds even with a
// zero limit. Call it on the thread that runs GTK.
template <class F>
bool iterate_until(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Drains what is ready without blocking, so that done() is looked at again about every 5 ms
    // even when no event arrives.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The condition never holds, so this always runs the loop for the whole time given.
void pump(std::chrono::milliseconds time) {
  iterate_until([] { return false; }, time);
}

// A window host whose main loop is GTK's, iterated by the test's thread.
class DesktopHost final : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Result<void> eval_script(std::string_view, std::string) override { return {}; }
  // Work posted here waits until the test's thread iterates the loop, which is why tests wait with
  // iterate_until and not with a plain sleep.
  platform::MainLoop& main_loop() override { return platform::desktop_main_loop(); }
  std::vector<std::string> window_labels() const override { return {"main"}; }
};

// org.freedesktop.FileManager1 on its own connection and thread, so that a
// caller blocking the test's thread is still answered. Holding, it answers
// no ShowItems until released, as a file manager busy starting up does.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& address, bool holding = false) : holding_(holding) {
    // Started in the constructor's body, when the members declared after thread_ already exist;
    // serve() uses them at once.
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock l(m_);
    // Wakes on failure as well as success, so a caller must check owned() before relying on the
    // service.
    cv_.wait_for(l, 10s, [&] { return owned_ || failed_; });
  }
  ~FakeFileManager() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() {
    std::lock_guard l(m_);
    return owned_;
  }
  std::vector<std::string> shown() {
    std::lock_guard l(m_);
    return shown_;
  }
  // Sends the held answers, on the service's own thread.
  void release() {
    GMainContext* context = nullptr;
    {
      std::lock_guard l(m_);
      // Cleared under the same lock that the handler takes to test it. A ShowItems call is
      // therefore either already in held_ and answered below, or sees false and is answered
      // directly.
      holding_ = false;
      context = context_;
    }
    if (context == nullptr) return;
    g_main_context_invoke(
        context,
        [](gpointer self) -> gboolean {
          auto* fm = static_cast<FakeFileManager*>(self);
          std::vector<GDBusMethodInvocation*> held;
          {
            std::lock_guard l(fm->m_);
            // The list is taken out under the lock and answered after it is released, so no D-Bus
            // call is made while m_ is held.
            held.swap(fm->held_);
          }
          for (GDBusMethodInvocation* invocation : held) g_dbus_method_invocation_return_value(invocation, nullptr);
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // Has to come before the object is registered: GIO delivers its method calls to the context
    // that is the thread's default at registration. Without it they would go to the default
    // context, which the test's thread iterates, and a blocked test thread could not be answered.
    g_main_context_push_thread_default(context);
    {
      std::lock_guard l(m_);
      context_ = context;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    static const char* xml =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = bus ? g_dbus_node_info_new_for_xml(xml, nullptr) : nullptr;
    // The handlers are captureless lambdas in a static table, so the instance reaches them through
    // the user data given at registration.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          if (std::string(method) == "ShowItems") {
            GVariantIter* iter = nullptr;
            const gchar* startup = nullptr;
            // Format "as" yields an iterator that must be freed, while "&s" only borrows the
            // string from params. Pushing a borrowed URI into shown_ copies it.
            g_variant_get(params, "(as&s)", &iter, &startup);
            const gchar* uri = nullptr;
            auto* fm = static_cast<FakeFileManager*>(self);
            while (g_variant_iter_next(iter, "&s", &uri)) {
              std::lock_guard l(fm->m_);
              // Recorded before the answer is sent or held, so a test can see that the request
              // arrived while its caller is still waiting.
              fm->shown_.push_back(uri);
            }
            g_variant_iter_free(iter);
            std::lock_guard l(fm->m_);
            if (fm->holding_) {
              // GIO hands the invocation to the handler, and it stays valid until a value is
              // returned on it. Keeping the pointer is what leaves the caller waiting.
              fm->held_.push_back(invocation);
              return;
            }
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    // Registered before the name is requested, so whoever finds the name on the bus also finds the
    // object behind it.
    if (info)
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
    GVariant* reply = bus ? g_dbus_connection_call_sync(
                                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                          : nullptr;
    {
      std::lock_guard l(m_);
      owned_ = reply != nullptr;
      failed_ = !owned_;
      // The loop is created under the lock together with owned_, so a constructor that sees owned_
      // set also sees the loop.
      if (owned_) loop_ = g_main_loop_new(context, FALSE);
    }
    cv_.notify_all();
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    if (loop_) {
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
    }
    if (info) g_dbus_node_info_unref(info);
    if (bus) {
      // Closing the connection makes the bus drop the name, which lets a later test start its own
      // file manager or have none.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  // Guards the flags, shown_, held_ and context_, which the service thread and the test's thread
  // both touch.
  std::mutex m_;
  std::condition_variable cv_;
  bool owned_ = false, failed_ = false;
  GMainLoop* loop_ = nullptr;
  std::vector<std::string> shown_;
  bool holding_ = false;
  GMainContext* context_ = nullptr;
  std::vector<GDBusMethodInvocation*> held_;
};

// A private session bus for the whole test program.
class SessionBus {
 public:
  // Starts dbus-daemon with its standard output on a pipe and reads the address it prints there.
  // When the pipe, the fork or the daemon fails, the address stays empty, and the suite's setup
  // checks for that.
  SessionBus() {
    int out[2];
    if (pipe(out) != 0) return;
    // Built before the fork, so the child has only to redirect its output and exec.
    const std::string config = vexlo::test::bare_bus_config_argument();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile", "--print-address=1",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must give up its write end; otherwise read() would not report end of file if the
    // child exited without printing, and the loop would hang.
    close(out[1]);
    char buf[512];
    std::string line;
    ssize_t n;
    while (line.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0) line.append(buf, n);
    close(out[0]);
    address_ = line.substr(0, line.find('\n'));
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the daemon, so no zombie is left behind and the bus is gone when the destructor
      // returns.
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The default application for images, videos and folders: a script that
// writes down what it was asked to open.
void install_recording_handler(const stdfs::path& log) {
  // XDG_DATA_HOME and XDG_CONFIG_HOME must both be set, and to throwaway directories, because
  // mimeapps.list is overwritten.
  const stdfs::path apps = stdfs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  stdfs::create_directories(apps);
  const stdfs::path script = tmp() / "record-open.sh";
  // Writes one line per argument and appends, so the log gathers the opens of the whole run. Tests
  // search it for a path and do not compare the whole file.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
  stdfs::permissions(script, stdfs::perms::owner_all);
  // WebM is not among these types; the test for a file that no application opens depends on that.
  std::ofstream(apps / "vexlo-test-open.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
      << " %f\nMimeType=image/png;video/x-matroska;inode/directory;\nNoDisplay=true\n";
  const stdfs::path config = std::getenv("XDG_CONFIG_HOME");
  stdfs::create_directories(config);
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\nimage/png=vexlo-test-open.desktop\nvideo/x-matroska=vexlo-test-open.desktop\n"
         "inode/directory=vexlo-test-open.desktop\n";
}

// Fills px with a pattern and returns it encoded, so the caller can compare the decoded pixels
// with px. Byte i is i * 37 % 251: bytes 0, 1 and 2 are 0, 37 and 74. In a 13-pixel image the
// second row begins at byte 52 with 167, so shifted or swapped rows would show.
std::string png_of(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>& px) {
  px.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 % 251);
  // Full opacity keeps the colour bytes unchanged if a conversion on the way multiplies them by
  // alpha.
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return *encode_png(px.data(), w, h);
}

class RecentMediaDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_recording_handler(tmp() / "opened.txt");
    bus_ = new SessionBus();
    ASSERT_FALSE(bus_->address().empty()) << "no private session bus";
    // Set before GTK starts and before a command uses the bus, because GIO reads the address when
    // it first connects and then shares that connection.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::bind_desktop_main_loop_to_this_thread();
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  // Each test gets directories named after itself, so files of one test are not seen by another.
  // The interface language is fixed to English, and the test of translated messages changes it
  // through the same settings object.
  RecentMediaDesktop() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    register_recent_media_commands(table, states, states, states);
    media::manage_media_states(states);
    manage_quick_access_states(app, states);
    states.settings = settings_state;
    root = tmp() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    shots = root / "shots";
    videos = root / "videos";
    stdfs::create_directories(shots);
    stdfs::create_directories(videos);
    settings::Settings s = settings_state->snapshot();
    s.screenshotDirectory = shots.string();
    s.video.directory = videos.string();
    s.interfaceLanguage = "en";
    settings_state->documents.replace_app_settings(s);
  }

  // Sends the call; the reply arrives while the test's thread runs GTK.
  std::shared_ptr<std::optional<std::string>> send(const std::string& name, const stdfs::path& path) {
    auto got = std::make_shared<std::optional<std::string>>();
    // The callback owns both the result and the mutex. A reply that comes after a timeout, or
    // while the fixture is being destroyed, still writes to live memory; the fixture's own
    // reply_mutex goes before the dispatcher and runtime do.
    auto mutex = reply_mutex;
    json::Value args{{"path", path.string()}};
    dispatcher.handle_command_call(commands::Call{name, commands::Payload(args), commands::Window{"main"},
                                                  commands::ReplyChannel([got, mutex](commands::Reply r) {
                                                    std::lock_guard l(*mutex);
                                                    *got = (r.ok() ? "" : "ERR ") + r.data;
                                                  })});
    return got;
  }
  // Runs the loop until the reply is in. On a timeout it returns "no reply", so a comparison fails
  // with readable text and the test does not hang.
  std::string reply_of(const std::shared_ptr<std::optional<std::string>>& got, std::chrono::milliseconds limit = 20s) {
    iterate_until(
        [&] {
          // Taken afresh at each check and released between them, so the callback can get in to
          // store the reply.
          std::lock_guard l(*reply_mutex);
          return got->has_value();
        },
        limit);
    std::lock_guard l(*reply_mutex);
    return got->value_or("no reply");
  }
  std::string call(const std::string& name, const stdfs::path& path) { return reply_of(send(name, path)); }

  static SessionBus* bus_;
  DesktopHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<std::mutex> reply_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<settings::SettingsState> settings_state = std::make_shared<settings::SettingsState>();
  stdfs::path root, shots, videos;
};
SessionBus* RecentMediaDesktop::bus_ = nullptr;

TEST_F(RecentMediaDesktop, CopiedImageReadsBackInAnotherClient) {
  std::vector<std::uint8_t> pixels;
  std::ofstream(shots / "shot.png", std::ios::binary) << png_of(13, 7, pixels);
  ASSERT_EQ(call("copy_recent_image", shots / "shot.png"), "null");
  // xclip asks while this thread serves the selection.
  const stdfs::path out = root / "pasted.png";
  // The image is served by this thread's GTK loop, so waiting for xclip here would deadlock: xclip
  // waits for the data and this thread for xclip. It runs on another thread while the loop is
  // iterated.
  auto paste = std::async(std::launch::async, [&] {
    return std::system(("xclip -selection clipboard -t image/png -o > '" + out.string() + "'").c_str());
  });
  ASSERT_TRUE(iterate_until([&] { return paste.wait_for(0s) == std::future_status::ready; }, 20s));
  ASSERT_EQ(paste.get(), 0);
  auto decoded = decode_image_as(slurp(out), ImageFormat::Png);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded->width, 13u);
  EXPECT_EQ(decoded->height, 7u);
  EXPECT_EQ(decoded->pixels, pixels);
}

TEST_F(RecentMediaDesktop, OpenAndRevealReachTheHandlerAndTheFileManager) {
  const stdfs::path log = tmp() / "opened.txt";
  // Sixteen bytes of 255 make a 2 by 2 opaque white image at four bytes a pixel.
  std::ofstream(shots / "shot.png", std::ios::binary) << *encode_png(std::vector<std::uint8_t>(16, 255).data(), 2, 2);
  std::ofstream(videos / "clip.mkv", std::ios::binary) << "\x1a\x45\xdf\xa3 matroska";
  const auto opened = [&] { return slurp(log); };

  // Open: the default application receives the file's own path.
  ASSERT_EQ(call("open_recent_media", shots / "shot.png"), "null");
  // The reply does not mean that the handler has run: it is a separate process, so its line in the
  // log has to be waited for.
  ASSERT_TRUE(iterate_until([&] { return opened().find("shot.png") != std::string::npos; }, 15s)) << opened();
  EXPECT_NE(opened().find(stdfs::canonical(shots / "shot.png").string() + "\n"), std::string::npos) << opened();
  ASSERT_EQ(call("open_recent_media", videos / "clip.mkv"), "null");
  ASSERT_TRUE(iterate_until([&] { return opened().find("clip.mkv") != std::string::npos; }, 15s)) << opened();

  // Reveal with no file manager on the bus: its folder is opened instead.
  ASSERT_EQ(call("reveal_recent_media", shots / "shot.png"), "null");
  // The newline makes this match the folder itself. The earlier entry for shot.png contains the
  // same folder path, but followed by a slash.
  const std::string folder = stdfs::canonical(shots).string() + "\n";
  ASSERT_TRUE(iterate_until([&] { return opened().find(folder) != std::string::npos; }, 15s)) << opened();

  // With a file manager on the bus it is asked to show the file selected.
  FakeFileManager manager(bus_->address());
  ASSERT_TRUE(manager.owned());
  ASSERT_EQ(call("reveal_recent_media", videos / "clip.mkv"), "null");
  ASSERT_TRUE(iterate_until([&] { return !manager.shown().empty(); }, 10s));
  // Plain concatenation equals the real URI only while the path has nothing to percent-encode; a
  // space in the temporary directory would become %20.
  EXPECT_EQ(manager.shown(), std::vector<std::string>{"file://" + stdfs::canonical(videos / "clip.mkv").string()});
}

// A file no application on the desktop opens: the person reads one sentence
// in the interface's language, not the desktop's own English text.
TEST_F(RecentMediaDesktop, OpenWithNoApplicationIsOneSentenceInTheInterfaceLanguage) {
  std::ofstream(videos / "clip.webm", std::ios::binary) << "\x1a\x45\xdf\xa3 webm";
  const struct {
    const char* language;
    const char* text;
  } cases[] = {
      {"en", "No program on this computer opens this kind of file: install a player or viewer for it and try again."},
      {"ru", "На компьютере нет программы, открывающей такие файлы: установите проигрыватель или просмотрщик и повторите."},
      {"uk", "На комп’ютері немає програми, що відкриває такі файли: встановіть програвач або переглядач і повторіть."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    settings::Settings s = settings_state->snapshot();
    s.interfaceLanguage = c.language;
    // Replaced between calls on the same fixture, so this also checks that the language is read
    // when the command runs.
    settings_state->documents.replace_app_settings(s);
    const std::string reply = call("open_recent_media", videos / "clip.webm");
    // Searching backwards from position 0 can match only at the start, so this tests for the ERR
    // prefix.
    EXPECT_EQ(reply.rfind("ERR ", 0), 0u) << reply;
    EXPECT_NE(reply.find(c.text), std::string::npos) << reply;
    EXPECT_EQ(reply.find("No application"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("clip.webm"), std::string::npos) << reply;
  }
}

// The file manager is asked on the blocking pool: while it holds its answer
// the main loop (this thread) goes on answering, and the reveal answers once
// the file manager has. On the main thread the dispatch itself would wait
// for the answer (or the bus's limit) before the loop could go on.
TEST_F(RecentMediaDesktop, MainLoopAnswersWhileTheFileManagerHoldsItsAnswer) {
  std::ofstream(shots / "held.png", std::ios::binary) << *encode_png(std::vector<std::uint8_t>(16, 255).data(), 2, 2);
  // Runs in Main mode, so its answer shows that the main loop itself is turning, not just a pool
  // thread.
  table.add("main_loop_ping", commands::Mode::Main, [] { return std::string("pong"); });
  FakeFileManager manager(bus_->address(), true);
  ASSERT_TRUE(manager.owned());
  auto revealed = send("reveal_recent_media", shots / "held.png");
  // Back on the loop at once: the call is not answered yet, another is.
  {
    // The block ends the lock before the next call. reply_of() takes the same mutex, which is not
    // recursive, so holding on to it would deadlock.
    std::lock_guard l(*reply_mutex);
    EXPECT_FALSE(revealed->has_value()) << "the dispatch waited for the file manager: " << revealed->value_or("");
  }
  EXPECT_EQ(call("main_loop_ping", shots), "\"pong\"");
  // Waits for the request to be recorded first. Without this, the missing reply checked below
  // could just mean that the file manager had not been asked yet.
  ASSERT_TRUE(iterate_until([&] { return !manager.shown().empty(); }, 10s)) << "the file manager was never asked";
  {
    std::lock_guard l(*reply_mutex);
    EXPECT_FALSE(revealed->has_value()) << "answered before the file manager did";
  }
  manager.release();
  EXPECT_EQ(reply_of(revealed), "null");
  EXPECT_EQ(manager.shown(), std::vector<std::string>{"file://" + stdfs::canonical(shots / "held.png").string()});
}

// The source window labelled "main" and a drop target beside it.
struct DragWindows {
  GtkWidget* source = nullptr;
  GtkWidget* target = nullptr;
  std::vector<std::string> dropped;

  DragWindows() {
    source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The pointer is stored without a copy or a destroy function, which suits a string literal.
    g_object_set_data(G_OBJECT(source), "vexlo-label", const_cast<char*>("main"));
    gtk_window_set_default_size(GTK_WINDOW(source), 300, 300);
    gtk_window_move(GTK_WINDOW(source), 0, 0);
    target = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(target), 300, 300);
    // The source covers x from 0 to 300 and the target from 600 to 900, so a pointer at 730,150 is
    // over the target and one at 400,150 is over neither.
    gtk_window_move(GTK_WINDOW(target), 600, 0);
    gtk_drag_dest_set(target, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(target);
    // The handler keeps the address of this object, so it must not be copied or moved while the
    // target window exists.
    g_signal_connect(target, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                    gpointer self) {
                       gchar** uris = gtk_selection_data_get_uris(data);
                       // The array is null when the data holds no URIs, and the loop then adds
                       // nothing.
                       for (gchar** u = uris; u && *u; ++u) static_cast<DragWindows*>(self)->dropped.push_back(*u);
                       g_strfreev(uris);
                     }),
                     this);
    gtk_widget_show_all(source);
    gtk_widget_show_all(target);
  }
  ~DragWindows() {
    gtk_widget_destroy(target);
    gtk_widget_destroy(source);
    // Lets GTK and the X server finish removing the windows before the next test opens its own.
    pump(100ms);
  }
};

TEST_F(RecentMediaDesktop, DraggedFileDropsOnAnotherWindowAndEscapeCancels) {
  std::ofstream(shots / "shot.png", std::ios::binary) << *encode_png(std::vector<std::uint8_t>(16, 255).data(), 2, 2);
  DragWindows windows;
  // A connection separate from GTK's, used to inject pointer and key events at the server so that
  // GTK receives them as ordinary input.
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  Display* d = display.get();
  ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(windows.source) && gtk_widget_get_mapped(windows.target); }, 10s));
  pump(300ms);
  const auto move = [&](int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, 0);
    // XSync returns once the server has processed the event; the pump then gives GTK time to
    // handle it.
    XSync(d, False);
    pump(40ms);
  };
  const auto button = [&](bool down) {
    XTestFakeButtonEvent(d, 1, down, 0);
    XSync(d, False);
    pump(100ms);
  };

  // A press in the main window, the drag started while it is held, the
  // pointer carried over to the other window and released there.
  move(150, 150);
  button(true);
  // Sent without waiting for the reply, because this same thread still has to move the pointer and
  // release the button.
  auto reply = send("start_recent_media_drag", shots / "shot.png");
  pump(300ms);
  // Moves in steps of 30, so the drag sees a path and not one jump. The last position is 730,
  // inside the target.
  for (int x = 160; x <= 750; x += 30) move(x, 150);
  pump(200ms);
  button(false);
  EXPECT_EQ(reply_of(reply), "null");
  ASSERT_TRUE(iterate_until([&] { return !windows.dropped.empty(); }, 5s));
  GFile* file = g_file_new_for_path(stdfs::canonical(shots / "shot.png").c_str());
  char* uri = g_file_get_uri(file);
  // The expected URI comes from GIO, which applies the percent-encoding that the path may need.
  EXPECT_EQ(windows.dropped, std::vector<std::string>{uri});
  g_free(uri);
  g_object_unref(file);

  // Escape during a drag cancels it: the reply is still null, nothing dropped.
  move(150, 150);
  button(true);
  reply = send("start_recent_media_drag", shots / "shot.png");
  pump(300ms);
  // Stops at 400, in the gap between the windows, with the button still down when Escape is
  // pressed.
  for (int x = 160; x <= 400; x += 30) move(x, 150);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), True, 0);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), False, 0);
  XSync(d, False);
  EXPECT_EQ(reply_of(reply), "null");
  // The button is released only after the drag has ended; this also leaves the pointer free for
  // the last check.
  button(false);
  pump(200ms);
  // The one entry is from the first drag, so the cancelled one added nothing.
  EXPECT_EQ(windows.dropped.size(), 1u);

  // With no button held there is nothing to drag with.
  EXPECT_EQ(call("start_recent_media_drag", shots / "shot.png"), "ERR no pointer button is held");
}

}  // namespace
}  // namespace vexlo::capture
