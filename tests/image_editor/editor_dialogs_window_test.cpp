// The editor's choosers as a user meets them: a page in a real WebKitGTK
// window calls the commands through the bridge, the toolkit's own chooser
// opens, and keys typed through XTest answer it. The PNG export lands
// under the typed name with its extension made ".png" and holds the sent
// pixels; the custom font is served to the calling window, which loads it
// as a font face, and a cancelled second choice leaves it loading.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "../platform/shown_chooser.h"
#include "../webhost/webkit_test_host.h"
#include "editor_fixture.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/image_editor/png_export.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/update_safety/update_safety.h"
// Last: Xlib defines macros (None, Status) that the headers above use as names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json::Value;

constexpr const char* kPageUrl = "vexlo://localhost/editor-dialogs.html";

// The page speaks the bridge's own protocol (the per-run key, replies
// through `__VEXLO_IPC__`) and reports each step through a command.
constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><body><script>
const config = window.__VEXLO_IPC_CONFIG__;
const waiting = new Map();
let next = 1;
window.__VEXLO_IPC__ = {
  settle(id, ok, value) {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    (ok ? call.resolve : call.reject)(value);
  },
  event() {},
  shared() {},
};
function invoke(cmd, args) {
  return new Promise((resolve, reject) => {
    const id = next++;
    waiting.set(id, {resolve, reject});
    window.webkit.messageHandlers.vexlo.postMessage(JSON.stringify({id, key: config.key, cmd, args}));
  });
}
function report(step, value) { return invoke('dialog_test_report', {step, value}); }
// What this window gets from the URL: the bytes, and the face it makes.
async function loads(url) {
  const seen = {};
  try {
    const reply = await fetch(url, {cache: 'no-store'});
    seen.status = reply.status;
    seen.bytes = (await reply.arrayBuffer()).byteLength;
  } catch (error) { seen.fetch = String(error); }
  try {
    const face = new FontFace('chosen' + next++, 'url("' + url + '")');
    await face.load();
    seen.face = face.status;
  } catch (error) { seen.face = 'failed: ' + error; }
  return seen;
}
let first = null;
async function step(name, work) {
  try { await report(name, {ok: true, value: await work()}); }
  catch (error) { await report(name, {ok: false, value: String(error)}); }
}
function save(dataUrl) {
  step('saved', () => invoke('save_editor_v2_png', {dataUrl, suggestedName: 'My: shot.vexlo'}));
}
function chooseFirst() {
  step('first', async () => {
    const chosen = await invoke('choose_custom_font', {});
    if (!chosen) return null;
    first = chosen;
    return {chosen, seen: await loads(chosen.resourceUrl)};
  });
}
function chooseAgain() {
  step('again', async () => {
    const chosen = await invoke('choose_custom_font', {});
    return {chosen, seen: await loads(first.resourceUrl)};
  });
}
report('ready', null);
</script>)";

// A TrueType font of the system's, which a web view can really load.
std::optional<fs::path> system_truetype_font() {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"})
    if (fs::is_regular_file(path)) return fs::path(path);
  return std::nullopt;
}

using platform::testing::shown_chooser;

// The user's hand at the keyboard, on a thread and a display connection of
// its own so the program's loop keeps running while it types. It only
// sends keys; the loop tells it whether the chooser is still up.
class ChooserHand {
 public:
  ChooserHand() : display_(XOpenDisplay(nullptr)) {}
  ~ChooserHand() {
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  bool busy() const { return busy_; }
  void set_shown(bool shown) { shown_ = shown; }

  // Types `path` into the focused chooser and accepts it, or with none
  // cancels it. A loaded machine can drop keys into a dialog still settling;
  // then the chooser is cancelled, as a user would, and the caller asks again.
  void start(std::optional<std::string> path) {
    if (thread_.joinable()) thread_.join();
    busy_ = true;
    thread_ = std::thread([this, path = std::move(path)] {
      std::this_thread::sleep_for(600ms);
      if (path) answer(*path);
      for (int press = 0; press < 5 && shown_; ++press) {
        keys({XK_Escape});
        closed_within(3s);
      }
      busy_ = false;
    });
  }

 private:
  void answer(const std::string& path) {
    // Out of "Recent", which takes no typed path, into the home folder;
    // then Ctrl+L: the open chooser shows its location field, the save
    // chooser focuses its name field. Either takes a whole path.
    keys({XK_Alt_L, XK_Home});
    std::this_thread::sleep_for(200ms);
    keys({XK_Control_L, XK_l});
    std::this_thread::sleep_for(200ms);
    keys({XK_Control_L, XK_a});
    type(path);
    std::this_thread::sleep_for(300ms);
    // The location field may first complete the name; the next Return then
    // answers with the path shown.
    for (int press = 0; press < 3 && shown_; ++press) {
      keys({XK_Return});
      closed_within(3s);
    }
  }
  void closed_within(std::chrono::milliseconds limit) {
    for (auto waited = 0ms; shown_ && waited < limit; waited += 50ms) std::this_thread::sleep_for(50ms);
  }
  void keys(std::initializer_list<KeySym> chord) {
    for (KeySym k : chord) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, k), True, 0);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, 0);
    XSync(display_, False);
    std::this_thread::sleep_for(15ms);
  }
  void type(const std::string& text) {
    for (char c : text) {
      // Printable ASCII keysyms are the characters themselves; the shifted
      // ones sit on the second level of their key.
      const KeySym sym = static_cast<unsigned char>(c);
      const KeyCode code = XKeysymToKeycode(display_, sym);
      if (XkbKeycodeToKeysym(display_, code, 0, 0) == sym) keys({sym});
      else keys({XK_Shift_L, sym});
    }
  }

  Display* display_;
  std::thread thread_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> shown_{false};
};

struct Reports {
  std::mutex mutex;
  std::map<std::string, Value> steps;

  std::optional<Value> take(const std::string& step) {
    std::lock_guard lock(mutex);
    auto it = steps.find(step);
    if (it == steps.end()) return std::nullopt;
    Value value = std::move(it->second);
    steps.erase(it);
    return value;
  }
};

std::vector<std::uint8_t> sent_pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return rgba;
}

TEST(EditorDialogsWindow, PngSaveAndFontChoiceThroughTheToolkitChoosers) {
  ChooserHand hand;
  ASSERT_TRUE(hand.ok());
  testing::TempDir dir;
  const auto system_font = system_truetype_font();
  ASSERT_TRUE(system_font) << "no TrueType font on this system";
  const fs::path font = dir / "Mine.ttf";
  fs::copy_file(*system_font, font);
  const std::uint64_t font_size = fs::file_size(font);

  const std::vector<std::uint8_t> rgba = sent_pixels(7, 5);
  const std::string png = capture::encode_png(rgba.data(), 7, 5).value();

  Reports reports;  // outlives the bench, whose runtime could still reach it
  webhost::testing::PageBench bench(2);
  commands::App& app = bench.app;
  register_image_editor_commands(bench.table, bench.states, bench.states, bench.states, bench.states);
  bench.table.add("dialog_test_report", commands::Mode::Main, commands::args("step", "value"),
                  [&reports](std::string step, Value value) {
                    std::lock_guard lock(reports.mutex);
                    reports.steps[step] = std::move(value);
                  });
  bench.states.update_safety = std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  bench.states.media_registry = std::make_shared<media::LocalMediaRegistry>();
  manage_image_editor_states(app, bench.states, bench.states);

  platform::WebviewHostOptions options = bench.bridge.host_options();
  for (auto& [scheme, handler] : options.schemes) {
    if (scheme != "vexlo") continue;
    handler = [program = std::move(handler)](platform::WebRequest request, platform::Responder respond) {
      if (request.url == kPageUrl) return respond(platform::WebResponse{200, "text/html", {}, kPage});
      program(std::move(request), std::move(respond));
    };
  }
  options.schemes.emplace_back(std::string(media::kMediaScheme), media::media_scheme_handler(bench.states));
  options.cors_schemes.emplace_back(media::kMediaScheme);
  options.software_rendering = true;
  if (const char* build = std::getenv("VEXLO_BUILD_DIR"))
    options.web_extension_folder = std::string(build) + "/web-extensions";
  auto host = platform::create_webview_host(std::move(options));
  ASSERT_TRUE(host.ok()) << host.error().message;
  bench.bridge.attach(**host, bench.dispatcher);
  platform::WebviewWindowOptions window;
  window.label = "main";
  window.url = kPageUrl;
  window.title = "Editor dialogs";
  window.width = 320;
  window.height = 200;
  window.visible = true;
  ASSERT_TRUE((*host)->create_window(bench.bridge.with_bridge(window)).ok());

  // Each step: the page makes its call, the hand answers the chooser, the
  // page's report arrives. A call the hand had to cancel is made again.
  struct Step {
    const char* report;
    std::string script;
    std::optional<std::string> typed;
  };
  const std::string data_url = std::string(kPngDataUrlPrefix) + encode_base64(png);
  const std::vector<Step> steps = {
      {"saved", "save(" + json::quote(data_url) + ")", (dir / "pick.jpg").string()},
      {"first", "chooseFirst()", font.string()},
      {"again", "chooseAgain()", std::nullopt},
  };
  std::map<std::string, Value> seen;
  std::size_t current = 0;
  int attempts = 0;
  bool ready = false, asked = false;
  webhost::testing::run_page_steps(
      **host,
      [&]() -> bool {
        GtkWidget* chooser = shown_chooser();
        hand.set_shown(chooser != nullptr);
        if (!ready) {
          ready = reports.take("ready").has_value();
          return false;
        }
        const Step& step = steps[current];
        if (!asked) {
          (void)app.eval_script("main", step.script);
          asked = true;
          ++attempts;
          return false;
        }
        if (chooser && gtk_widget_get_mapped(chooser) && !hand.busy()) {
          // With no window manager here nobody hands a new window the
          // keyboard; do what one would. A chooser the hand left up (its
          // keys went astray) gets the hand again.
          gtk_window_present_with_time(GTK_WINDOW(chooser), GDK_CURRENT_TIME);
          hand.start(step.typed);
          return false;
        }
        auto reply = reports.take(step.report);
        if (!reply) return false;
        const bool dropped = step.typed && (*reply)["ok"] == true && (*reply)["value"].is_null();
        if (dropped && attempts < 3) {
          asked = false;
          return false;
        }
        seen[step.report] = *reply;
        asked = false;
        attempts = 0;
        return ++current == steps.size();
      },
      180);
  ASSERT_EQ(current, steps.size()) << "stopped at the step reporting " << steps[std::min(current, steps.size() - 1)].report;

  // The export: the typed ".jpg" became ".png", holding the sent bytes and pixels.
  const Value& saved = seen["saved"];
  ASSERT_EQ(saved["ok"], true) << json::to_compact(saved);
  EXPECT_EQ(saved["value"], (dir / "pick.png").string());
  EXPECT_FALSE(fs::exists(dir / "pick.jpg"));
  auto written = vexlo::fs::read_file_bounded(dir / "pick.png", 1 << 20);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, png);
  auto decoded = capture::decode_image(*written);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->width, 7u);
  EXPECT_EQ(decoded->height, 5u);
  EXPECT_EQ(decoded->pixels, rgba);

  // The font: served to the window that chose it, which loads it as a face.
  const Value& first = seen["first"];
  ASSERT_EQ(first["ok"], true) << json::to_compact(first);
  EXPECT_EQ(first["value"]["chosen"]["name"], "Mine.ttf");
  const std::string url = first["value"]["chosen"]["resourceUrl"].get<std::string>();
  EXPECT_EQ(url.rfind("vexlo-media://localhost/", 0), 0u) << url;
  EXPECT_EQ(first["value"]["seen"], (Value{{"status", 200}, {"bytes", font_size}, {"face", "loaded"}}))
      << json::to_compact(first);

  // Cancelled: no new choice, and the first one still loads.
  const Value& again = seen["again"];
  ASSERT_EQ(again["ok"], true) << json::to_compact(again);
  EXPECT_TRUE(again["value"]["chosen"].is_null()) << json::to_compact(again);
  EXPECT_EQ(again["value"]["seen"], (Value{{"status", 200}, {"bytes", font_size}, {"face", "loaded"}}))
      << json::to_compact(again);
}

}  // namespace
}  // namespace vexlo::image_editor
