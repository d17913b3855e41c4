// The presentation launcher as it is drawn in a real WebKitGTK window of
// its own size (624 x 86) on an X server with no camera: in English,
// Russian and Ukrainian every label is whole (nothing scrolled or clipped,
// the full text), the camera's device button says that there is no camera
// and opens no empty menu, and each round button draws its icon: the
// button's pixels with the icon hidden differ from those with it shown, by
// the icon's own strokes.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "recording_page_rows.h"
#include "webkit_page_title.h"
#include "webkit_test_host.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;

// The launcher's size is also the default size of a grab and the limit for comparing pixels, so
// the smaller bar of 366 x 54 fits the same helpers.
constexpr int kWidth = 624, kHeight = 86;

// The page's readiness is the one thing shared with the handlers here; the rest of the test's
// state is local to the step function.
struct Calls {
  std::mutex mutex;
  bool ready = false;
};

// The launcher's labels and its round buttons, as the page lays them out.
const char* kReport =
    "(() => {"
    "  const labels = [...document.querySelectorAll('.vx-rec-launcher-menu, .vx-rec-launcher-start')].map((b) => ({"
    "    cls: b.className.split(' ').pop(), text: b.textContent, sw: b.scrollWidth, cw: b.clientWidth,"
    "    sh: b.scrollHeight, ch: b.clientHeight, visible: b.offsetWidth > 0 }));"
    "  const buttons = ['vx-rec-launcher-mic', 'vx-rec-launcher-camera', 'vx-rec-launcher-close'].map((c) => {"
    "    const r = document.querySelector('.' + c).getBoundingClientRect();"
    "    return { cls: c, x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };"
    "  });"
    "  const inert = document.querySelector('.vx-rec-launcher-camera-device').getAttribute('aria-disabled');"
    "  document.title = JSON.stringify({ labels, buttons, inert });"
    "})();";

// Uses `visibility`, which keeps the icon's box in the layout. The button rectangles reported
// earlier therefore stay right for both grabs, and the difference comes from the icon alone.
std::string icons_shown(bool shown) {
  return std::string("document.querySelectorAll('.vx-rec-icon').forEach((i) => { i.style.visibility = '") +
         (shown ? "visible" : "hidden") + "'; });";
}

// The bar's status and time as the page lays them out.
const char* kBarReport =
    "(() => {"
    "  const s = document.querySelector('.vx-rec-status');"
    "  const range = document.createRange();"
    "  range.selectNodeContents(s);"
    "  const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;"
    "  document.title = JSON.stringify({ status: s.textContent, sw: s.scrollWidth, cw: s.clientWidth,"
    "    sh: s.scrollHeight, ch: s.clientHeight, visible: s.offsetWidth > 0, lines,"
    "    time: document.querySelector('.vx-rec-time').textContent });"
    "})();";

// Gives the last mapped toplevel that has a GDK window, or null when there is none. The list
// belongs to the caller and is freed here; the widgets in it do not, so the result must not be
// unreferenced.
GtkWidget* page_toplevel() {
  GtkWidget* out = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (gtk_widget_get_mapped(w) && gtk_widget_get_window(w)) out = w;
  }
  g_list_free(toplevels);
  return out;
}

// Returns a new pixbuf that the caller has to unreference, or null when no window is mapped yet or
// the grab fails.
GdkPixbuf* grab_page(int width = kWidth, int height = kHeight) {
  GtkWidget* w = page_toplevel();
  return w ? gdk_pixbuf_get_from_window(gtk_widget_get_window(w), 0, 0, width, height) : nullptr;
}

// Pixels of `r` whose colour differs by more than 24 in a channel.
int differing(GdkPixbuf* a, GdkPixbuf* b, int x, int y, int w, int h) {
  // The row stride and channel count are read from `a` and used for both pictures, so they must be
  // grabs of the same size and format.
  const int stride = gdk_pixbuf_get_rowstride(a), n = gdk_pixbuf_get_n_channels(a);
  const guchar* pa = gdk_pixbuf_get_pixels(a);
  const guchar* pb = gdk_pixbuf_get_pixels(b);
  int count = 0;
  // The rectangle is cut at the right and bottom edges of the launcher's size, so a button
  // reaching past them is compared up to the edge. `x` and `y` must not be negative.
  for (int yy = y; yy < y + h && yy < kHeight; ++yy)
    for (int xx = x; xx < x + w && xx < kWidth; ++xx)
      for (int c = 0; c < 3; ++c)
        if (std::abs(pa[yy * stride + xx * n + c] - pb[yy * stride + xx * n + c]) > 24) {
          // A pixel counts once, however many channels differ. From (200,200,200) to (200,230,240)
          // green differs by 30, the count goes up by one and blue is not looked at; a difference
          // of exactly 24 does not count.
          ++count;
          break;
        }
  return count;
}

// Grabs the window into `last`; true once this grab equals the one before
// and shows more than one colour: the page has painted and stopped.
bool settled(GdkPixbuf*& last, int width = kWidth, int height = kHeight) {
  GdkPixbuf* now = grab_page(width, height);
  // A failed grab leaves `last` as it was, so the next good one is still compared with the latest
  // picture.
  if (!now) return false;
  // With no earlier picture this is false, so it takes at least two calls to settle. The time
  // between the caller's calls is the time the page must stay still.
  const bool same = last && differing(last, now, 0, 0, width, height) == 0;
  const guchar* p = gdk_pixbuf_get_pixels(now);
  const int stride = gdk_pixbuf_get_rowstride(now), n = gdk_pixbuf_get_n_channels(now);
  // Compares the first channel of each pixel with that of the top left one. A window still in one
  // flat colour would give two equal grabs as well, and this keeps it from passing as painted.
  bool varied = false;
  for (int y = 0; y < height && !varied; ++y)
    for (int x = 0; x < width && !varied; ++x) varied = std::abs(p[y * stride + x * n] - p[0]) > 24;
  // `last` owns one reference at a time: the old picture is dropped and the new one handed over
  // even when the result is false. The caller releases the final one and sets its pointer to null
  // before using it again.
  if (last) g_object_unref(last);
  last = now;
  return same && varied;
}

struct LanguageCase {
  const char* code;
  std::map<std::string, std::string> texts;  // label button class -> full text
};

// One step function runs two stages on the same window: first the bar's resume status in three
// languages at the bar's size, then the launcher in the same languages at its own size. Each
// language is laid out, reported through the page's title, grabbed and checked before the next one
// begins.
TEST(RecordingLauncherLook, LabelsAreWholeAndEveryRoundButtonDrawsItsIcon) {
  const LanguageCase cases[] = {
      {"en",
       {{"vx-rec-launcher-microphone", "Default microphone"},
        {"vx-rec-launcher-camera-device", "No cameras found"},
        {"vx-rec-launcher-source", "Area"},
        {"vx-rec-launcher-countdown", "3 sec"},
        {"vx-rec-launcher-start", "Start recording"}}},
      {"ru",
       {{"vx-rec-launcher-microphone", "Микрофон по умолчанию"},
        {"vx-rec-launcher-camera-device", "Камеры не найдены"},
        {"vx-rec-launcher-source", "Область"},
        {"vx-rec-launcher-countdown", "3 сек"},
        {"vx-rec-launcher-start", "Начать запись"}}},
      {"uk",
       {{"vx-rec-launcher-microphone", "Мікрофон за замовчуванням"},
        {"vx-rec-launcher-camera-device", "Камери не знайдено"},
        {"vx-rec-launcher-source", "Область"},
        {"vx-rec-launcher-countdown", "3 с"},
        {"vx-rec-launcher-start", "Почати запис"}}},
  };
  Calls calls;
  testing::PageBench bench;
  commands::App& app = bench.app;
  testing::add_recording_page_rows(bench.table, "dark", calls.mutex, calls.ready);
  // An empty list stands for a machine with no camera, which is what the expected text of the
  // device button says in each language.
  bench.table.add("list_recording_cameras", Mode::Main, [] { return Value::array(); });
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  ASSERT_TRUE((*host)
                  ->create_window(testing::page_window(bench.bridge, "recording-controls", "recording-overlay.html",
                                                       "Vexlo Recording", kWidth, kHeight))
                  .ok());
  const Value request{{"microphone", false}, {"countdownSeconds", 3}, {"microphoneDeviceId", ""},
                      {"cameraDeviceId", ""}};

  // The bar during a resume countdown, before the launcher opens.
  const std::pair<const char*, const char*> bar_cases[] = {
      {"en", "Resuming in 2"}, {"ru", "Запись через 2"}, {"uk", "Запис через 2"}};
  // The remaining count of 2 is the number in the expected texts, "Resuming in 2" and its
  // translations.
  const Value resuming{{"phase", "paused"}, {"mode", "presentation"}, {"resumePending", true},
                       {"countdownRemaining", 2}, {"durationMs", 4000}};
  constexpr int kBarWidth = 366, kBarHeight = 54;
  std::size_t bar_index = 0;
  int bar_step = 0;
  GdkPixbuf* bar_picture = nullptr;

  std::size_t index = 0;
  int step = 0, ticks = 0;
  std::string report;
  GdkPixbuf* shown = nullptr;
  GdkPixbuf* bare = nullptr;
  // Failures are gathered and raised after the run: an ASSERT cannot be used in a function that
  // returns bool, and this way one bad language does not hide the results of the others.
  std::vector<std::string> failures;
  testing::run_page_steps(**host, [&]() -> bool {
    {
      // The lock covers just this check and is gone before events or scripts are sent, so a
      // handler that needs the mutex cannot be blocked by this function.
      std::lock_guard l(calls.mutex);
      if (!calls.ready) return false;
    }
    const char* label = "recording-controls";
    if (bar_index < std::size(bar_cases)) {
      const auto& [code, whole] = bar_cases[bar_index];
      if (bar_step == 0) {
        gtk_window_resize(GTK_WINDOW(page_toplevel()), kBarWidth, kBarHeight);
        app.emit_to(label, "interface-language-changed", Value(code));
        app.emit_to(label, "video-runtime-changed", resuming);
        ticks = 0;
        bar_step = 1;
        return false;
      }
      // Steps 1 and 2 of the bar act on every fifth call, which gives a script time to set the
      // title and the page time to paint between two grabs.
      if (++ticks % 5 != 0) return false;
      if (bar_step == 1) {
        // Reads what an earlier script left in the title. The first time that can be nothing or
        // the previous language's report, so it is taken only once it holds the expected text and
        // a visible status; otherwise the report is asked for again.
        report = testing::page_title();
        if (report.find(whole) == std::string::npos || report.find("\"visible\":true") == std::string::npos) {
          // Gives up after 400 calls. `bar_index` is then short of its full count, and the check
          // after the run fails with the step it stopped at.
          if (ticks > 400) return true;
          (void)app.eval_script(label, kBarReport);
          return false;
        }
        bar_step = 2;
        return false;
      }
      if (!settled(bar_picture, kBarWidth, kBarHeight)) return false;
      // The earlier search accepted the text anywhere in the report; here the status must equal it
      // exactly. A report that cannot be parsed is caught by the first branch, so the later ones
      // can read its fields.
      auto parsed = json::parse_value(report);
      if (!parsed.ok() || (*parsed)["status"] != whole)
        failures.push_back(std::string(code) + ": the bar's status reads " + report);
      else if ((*parsed)["sw"].get<int>() > (*parsed)["cw"].get<int>() ||
               (*parsed)["sh"].get<int>() > (*parsed)["ch"].get<int>())
        failures.push_back(std::string(code) + ": the bar's status is cut: " + report);
      else if ((*parsed)["lines"] != 1)
        failures.push_back(std::string(code) + ": the bar's status takes more than one line: " + report);
      std::printf("bar %s: %s\n", code, report.c_str());
      // When the variable is set, its value is the start of the file name: a value of "shot" gives
      // "shot-bar-en.png".
      if (const char* keep = std::getenv("VEXLO_TEST_SHOT"))
        gdk_pixbuf_save(bar_picture, (std::string(keep) + "-bar-" + code + ".png").c_str(), "png", nullptr, nullptr);
      g_object_unref(bar_picture);
      // Cleared after the release, so the next language starts without a picture to compare with
      // instead of reading a freed one.
      bar_picture = nullptr;
      bar_step = 0;
      // After the last language the window gets the launcher's size and the idle phase; from the
      // next call on, the launcher's stage runs.
      if (++bar_index == std::size(bar_cases)) {
        gtk_window_resize(GTK_WINDOW(page_toplevel()), kWidth, kHeight);
        app.emit_to(label, "video-runtime-changed", Value{{"phase", "idle"}});
      }
      return false;
    }
    const LanguageCase& c = cases[index];
    switch (step) {
      case 0:  // the launcher, in this case's language
        app.emit_to(label, "presentation-recording-launcher", request);
        app.emit_to(label, "interface-language-changed", Value(c.code));
        ticks = 0;
        step = 1;
        return false;
      case 1:  // laid out in this language (its report says so), then painted
        if (++ticks % 5 != 0) return false;
        report = testing::page_title();
        // Two labels are checked because some texts do not tell the languages apart: "Область" is
        // the source label in both Russian and Ukrainian, while the start and camera texts differ
        // in all three. A label that is still hidden also keeps the report from being taken.
        if (report.find(c.texts.at("vx-rec-launcher-start")) == std::string::npos ||
            report.find(c.texts.at("vx-rec-launcher-camera-device")) == std::string::npos ||
            report.find("\"visible\":false") != std::string::npos) {
          if (ticks > 400) return true;
          // Asked again until it is open: a page still loading misses it.
          app.emit_to(label, "presentation-recording-launcher", request);
          // The language follows the request and the report script comes last, so the title read
          // five calls later describes the page after both.
          app.emit_to(label, "interface-language-changed", Value(c.code));
          (void)app.eval_script(label, kReport);
          return false;
        }
        ticks = 0;
        step = 2;
        return false;
      case 2:  // the pixels with the icons, once two grabs agree, then hidden
        // Ten calls lie between two grabs. The icons are hidden only after `shown` has settled, so
        // that picture surely has them.
        if (++ticks % 10 != 0) return false;
        if (!settled(shown)) return false;
        (void)app.eval_script(label, icons_shown(false));
        ticks = 0;
        step = 3;
        return false;
      case 3: {
        if (++ticks % 10 != 0) return false;
        // `bare` starts as null for each language, so both of the grabs that must agree are made
        // after the script that hides the icons.
        if (!settled(bare)) return false;
        (void)app.eval_script(label, icons_shown(true));
        // This is still the report from step 1; hiding the icons moved nothing, so its sizes and
        // rectangles hold for both pictures.
        auto parsed = json::parse_value(report);
        if (!parsed.ok() || !shown || !bare) {
          failures.push_back(std::string(c.code) + ": no report or no picture: " + report);
        } else {
          for (const Value& l : (*parsed)["labels"]) {
            const std::string cls = l["cls"].get<std::string>();
            const std::string text = l["text"].get<std::string>();
            // Content larger than the box means a cut label: a scroll width of 140 in a client
            // width of 120 fails, while equal values pass.
            if (l["sw"].get<int>() > l["cw"].get<int>() || l["sh"].get<int>() > l["ch"].get<int>())
              failures.push_back(std::string(c.code) + ": " + cls + " is cut: " + l.dump());
            // `cls` is the last class name of the button. One that is not in the table is still
            // measured for cut text, but its wording is not compared.
            if (c.texts.count(cls) && c.texts.at(cls) != text)
              failures.push_back(std::string(c.code) + ": " + cls + " reads \"" + text + "\"");
          }
          // The attribute is read as text, so it is compared with the string "true" and not with a
          // boolean; a missing attribute arrives as null and fails.
          if ((*parsed)["inert"] != "true")
            failures.push_back(std::string(c.code) + ": the camera menu can be opened with no camera");
          for (const Value& b : (*parsed)["buttons"]) {
            // The page's rectangle is used directly on the grabbed pixels, which holds when one
            // page pixel is one window pixel and the page starts at the window's corner. At least
            // 20 pixels must change: 19 is reported as no icon.
            const int icon = differing(shown, bare, b["x"].get<int>(), b["y"].get<int>(),
                                       b["w"].get<int>(), b["h"].get<int>());
            std::printf("%s %s: %d icon pixels\n", c.code, b.dump().c_str(), icon);
            if (icon < 20) failures.push_back(std::string(c.code) + ": " + b["cls"].get<std::string>() + " draws no icon");
          }
          if (const char* keep = std::getenv("VEXLO_TEST_SHOT"))
            gdk_pixbuf_save(shown, (std::string(keep) + "-" + c.code + ".png").c_str(), "png", nullptr, nullptr);
        }
        if (shown) g_object_unref(shown);
        if (bare) g_object_unref(bare);
        // Both pictures are released and cleared before the next language, for which `settled`
        // must start afresh.
        shown = bare = nullptr;
        step = 0;
        // Moving past the last language ends the run with `index` at its full count, which tells a
        // finished run from one that gave up in step 1.
        return ++index == std::size(cases);
      }
    }
    return false;
  });
  EXPECT_EQ(bar_index, std::size(bar_cases)) << "the bar stopped at step " << bar_step;
  EXPECT_EQ(index, std::size(cases)) << "stopped at step " << step;
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace vexlo::webhost
