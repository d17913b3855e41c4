// The settings page's Overview in a real WebKitGTK view: the latest
// presentation from `get_presentation_project`, and what the recording
// windows announce of the camera recording ("nle-recording-webcam-pending",
// "-attached", "-attachment-failed", "presentation-project-webcam-attached")
// shown as each arrives; the usage counts follow "usage-statistics-changed".
// Then the Gallery, where the Overview's notice does not follow: two
// recordings whose names differ only at their end, each name whole (on the
// card and on hover), clear of the buttons, each icon inside its button, and
// the unfinished ".partial.mp4" marked as such. Last, a save the system
// refuses: one plain sentence, the system's text only behind Details.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "webkit_page_title.h"
#include "webkit_test_host.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;

// Written by the command handlers and read by the test's step function. `settings_read` is a plain
// bool, so both sides take `mutex` for it; `usage_reads` is atomic and is read without the lock.
struct Calls {
  std::mutex mutex;
  bool settings_read = false;
  // Just growth matters: the test notes the count, emits a change and waits for a larger number,
  // so reads made while the page loads do no harm.
  std::atomic<int> usage_reads{0};
};

// The names agree up to "345" and part only at ".mp4" against ".partial.mp4", so a card that cut
// the end off would make the two recordings look alike. The finished one is served first, and the
// checks at the end rely on that order.
constexpr const char* kFinished = "Vexlo_2026-12-30_02-51-12-345.mp4";
constexpr const char* kUnfinished = "Vexlo_2026-12-30_02-51-12-345.partial.mp4";

void register_page_rows(commands::CommandTable& table, Calls& calls) {
  table.add("get_interface_theme", Mode::Main, [] { return Value("light"); });
  table.add("get_interface_language", Mode::Main, [] { return Value("en"); });
  table.add("get_preferences_recovery", Mode::Main, [] { return Value(nullptr); });
  // Counts the read before answering. The null answer is enough, because the test watches how
  // often the page asks and not what it shows.
  table.add("get_usage_statistics", Mode::Main, [&calls] {
    ++calls.usage_reads;
    return Value(nullptr);
  });
  table.add("get_settings", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    calls.settings_read = true;
    return Value{{"interfaceLanguage", "en"}, {"interfaceTheme", "light"}};
  });
  // Both items have the same kind, extension, time and size. Only the name and the path tell the
  // unfinished recording from the finished one, so the mark on its card has to be derived from
  // those.
  table.add("get_recent_screenshots", Mode::Main, [] {
    Value items = Value::array();
    for (const char* name : {kFinished, kUnfinished})
      items.push_back(Value{{"name", name}, {"path", std::string("/v/") + name}, {"kind", "video"},
                            {"extension", "mp4"}, {"modifiedMs", 1767000000000}, {"bytes", 1234567}});
    return items;
  });
  // Has to agree with the list above: two items of 1234567 bytes make 2469134, and the latest time
  // is the one both share. Change the two handlers together.
  table.add("get_recent_screenshots_revision", Mode::Main, [] {
    return Value{{"count", 2}, {"latestModifiedMs", 1767000000000}, {"totalBytes", 2469134}};
  });
  // The settings file cannot be written: the system's refusal.
  table.add("save_settings", Mode::Main, []() -> Status { return commands::rejection("Operation not permitted (os error 1)"); });
  // Source of the line expected in step 1: the last part of the path gives Talk.mp4, and 83400 ms
  // is 83 whole seconds, shown as 1:23.
  table.add("get_presentation_project", Mode::Main, [] {
    return Value{{"videoPath", "/v/Talk.mp4"}, {"width", 1920}, {"height", 1080}, {"durationMs", 83400}};
  });
}

// The answer travels through the page's title, which the test can read. A missing element yields
// an empty string, or false for `open`, so the report still parses and the comparison merely fails
// until the element appears.
const char* kReport =
    "document.title = JSON.stringify({latest: document.querySelector('#presentation-latest')?.textContent ?? '',"
    " camera: document.querySelector('#camera-attachment')?.textContent ?? '',"
    " open: document.querySelector('#camera-attachment-open')?.hidden === false,"
    " notice: document.querySelector('#notice .vx-notice-text')?.textContent ?? ''});";

// Each gallery card: its name as shown and on hover, whether it is cut or
// meets a button, whether an icon leaves its button, its unfinished mark.
const char* kGalleryReport =
    "(() => {"
    "  const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 &&"
    "    a.bottom <= b.bottom + 0.5;"
    "  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;"
    "  const cards = [...document.querySelectorAll('.vx-gallery-card')].map((c) => {"
    "    const name = c.querySelector('.vx-gallery-name');"
    "    const facts = c.querySelector('.vx-gallery-facts').getBoundingClientRect();"
    "    const buttons = [...c.querySelectorAll('.vx-gallery-action')];"
    "    const r = name.getBoundingClientRect();"
    "    return { name: name.textContent, hover: name.title,"
    "      cut: name.scrollWidth > name.clientWidth || name.scrollHeight > name.clientHeight,"
    "      overlap: buttons.some((b) => meets(b.getBoundingClientRect(), r) || meets(b.getBoundingClientRect(), facts)),"
    "      iconsOut: buttons.some((b) => !inside(b.querySelector('svg').getBoundingClientRect(), b.getBoundingClientRect())),"
    "      unfinished: c.querySelector('.vx-gallery-unfinished')?.textContent ?? '' };"
    "  });"
    "  document.title = JSON.stringify({ cards, notice: document.querySelector('#notice') !== null });"
    "})();";

// The notice of a failed save: its sentence, and what Details holds.
const char* kSaveReport =
    "(() => {"
    "  const n = document.querySelector('#notice .vx-notice-text');"
    "  const d = n?.querySelector('details');"
    "  document.title = JSON.stringify({ shown: n ? n.firstChild.textContent : '', open: d ? d.open : null,"
    "    details: d?.querySelector('.vx-mono')?.textContent ?? '' });"
    "})();";

// Walks one page through numbered steps. Each step first waits for the effect of the previous
// event and only then emits the next, so events cannot overtake one another and a stall names the
// event that was not shown.
TEST(OverviewPage, CameraAttachmentEventsAndUsageChangesAreShown) {
  Calls calls;  // outlives the bench, whose runtime could still reach it
  testing::PageBench bench(2);
  commands::App& app = bench.app;
  register_page_rows(bench.table, calls);
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  auto window = testing::page_window(bench.bridge, "main", "index.html", "Vexlo", 1000, 900);
  window.url += "?settingsTab=home";
  ASSERT_TRUE((*host)->create_window(window).ok());

  int step = 0, ticks = 0, usage_before = 0;
  // `gallery` keeps the report of step 7 apart, because the last step overwrites `seen` with the
  // report on the failed save.
  json::Value seen, gallery;
  // Gives a null value while the title is not JSON, as with an ordinary page title before a report
  // script has run. Callers therefore test for an object before they look up a key.
  const auto report = [&]() -> json::Value {
    auto parsed = json::parse_value(testing::page_title());
    return parsed.ok() ? *parsed : json::Value();
  };
  // Asks for a fresh report and then reads the title, which may still hold the answer to an
  // earlier request. A false result means "not yet": the step is tried again on the next tick.
  // `seen` keeps the report for further checks by the caller.
  const auto shows = [&](const char* key, const std::string& want) {
    (void)app.eval_script("main", kReport);
    seen = report();
    return seen.is_object() && seen[key] == want;
  };
  // Returning false asks for another tick; only the last step can return true and end the run. A
  // step does its work once, since it advances `step` right after emitting.
  testing::run_page_steps(**host, [&]() -> bool {
    switch (step) {
      case 0: {
        std::lock_guard l(calls.mutex);
        // `ticks` grows only once the settings have been read, because the left side
        // short-circuits. The page thus gets ten ticks after that read before the first check.
        if (!calls.settings_read || ++ticks < 10) return false;
        step = 1;
        return false;
      }
      case 1:
        if (!shows("latest", "Latest presentation: Talk.mp4 · 1920×1080 · 1:23")) return false;
        app.emit("nle-recording-webcam-pending", Value(nullptr));
        step = 2;
        return false;
      case 2:
        if (!shows("camera", "Adding the camera recording to the project…")) return false;
        app.emit("nle-recording-webcam-attached", Value{{"projectPath", "/v/Talk.vexlo"}});
        step = 3;
        return false;
      case 3:
        // `shows` has to run first: it refreshes `seen`, so `open` is taken from the same report
        // as the text.
        if (!shows("camera", "The camera recording is in the project Talk.vexlo") || seen["open"] != true) return false;
        app.emit("nle-recording-webcam-attachment-failed", Value{{"message", "disk full"}});
        step = 4;
        return false;
      case 4:
        if (!shows("notice", "The camera recording was not added: disk full")) return false;
        // This event carries null, so the project name expected in the next step cannot come from
        // it; the payload that named Talk.vexlo was the one sent in step 2.
        app.emit("presentation-project-webcam-attached", Value(nullptr));
        step = 5;
        return false;
      case 5:
        if (!shows("camera", "The camera recording is in the project Talk.vexlo")) return false;
        // Noted before the event goes out. Taken afterwards, it could already include the read the
        // event causes, and step 6 would wait for one more.
        usage_before = calls.usage_reads.load();
        app.emit("usage-statistics-changed", Value(nullptr));
        step = 6;
        return false;
      case 6:  // read again at once, not at the next five-second refresh
        if (calls.usage_reads.load() <= usage_before) return false;
        (void)app.eval_script("main", "document.querySelector('#tab-gallery').click();");
        step = 7;
        return false;
      case 7:
        (void)app.eval_script("main", kGalleryReport);
        gallery = report();
        // An older report without `cards` is turned away here, so the walk goes on only with a
        // measurement that has both recordings in it.
        if (!gallery.is_object() || !gallery["cards"].is_array() || gallery["cards"].size() != 2) return false;
        (void)app.eval_script("main", "document.querySelector('#tab-general').click();"
                                      "setTimeout(() => document.querySelector('#interface-theme-dark')?.click(), 300);");
        // The page clicks the dark theme 300 ms after opening the tab, while the served settings
        // say light. That is a change to save, and the refusal from `save_settings` brings up the
        // notice the last step waits for.
        step = 8;
        return false;
      default:
        (void)app.eval_script("main", kSaveReport);
        seen = report();
        // The gallery's report has no `shown`, so the string check skips it if it is still in the
        // title; an empty sentence means the notice has not come yet.
        return seen.is_object() && seen["shown"].is_string() && seen["shown"] != "";
    }
  });
  // Reaching step 8 proves the walk up to the save. A notice that did not appear is caught by the
  // comparisons that follow.
  ASSERT_EQ(step, 8) << "the Overview stopped at step " << step << ": " << testing::page_title();
  EXPECT_EQ(seen["shown"], "The settings were not saved. Try again; if it fails again, restart Vexlo.");
  EXPECT_EQ(seen["details"], "Operation not permitted (os error 1)");
  // `open` is null when the notice has no Details at all, which fails here as well as an opened
  // one does.
  EXPECT_EQ(seen["open"], false) << "the system's text is shown before Details is asked for";
  // From here on the checks use what was measured in step 7, before the failed save put up a
  // notice of its own.
  seen = gallery;
  EXPECT_EQ(seen["notice"], false) << "the Overview's notice followed into the Gallery";
  for (const Value& card : seen["cards"]) {
    const std::string name = card["name"].get<std::string>();
    EXPECT_EQ(card["hover"], name);
    // Checked apart from the name, because `textContent` holds the whole name even when the layout
    // clips it.
    EXPECT_EQ(card["cut"], false) << name;
    EXPECT_EQ(card["overlap"], false) << name << ": a button lies over the name or the facts";
    EXPECT_EQ(card["iconsOut"], false) << name << ": an icon leaves its button";
  }
  EXPECT_EQ(seen["cards"][0]["name"], kFinished);
  // The report gives an empty string when the card has no mark, so this asserts its absence.
  EXPECT_EQ(seen["cards"][0]["unfinished"], "");
  EXPECT_EQ(seen["cards"][1]["name"], kUnfinished);
  EXPECT_EQ(seen["cards"][1]["unfinished"], "Unfinished recording");
  // Pictures are taken only when the variable is set, and the command's result is dropped, so they
  // do not decide the outcome of the test.
  if (const char* dir = std::getenv("VEXLO_SETTINGS_SHOTS"))
    (void)std::system(("import -window root '" + std::string(dir) + "/gallery-names.png'").c_str());
  if (const char* dir = std::getenv("VEXLO_SETTINGS_SHOTS"))
    (void)std::system(("import -window root '" + std::string(dir) + "/overview-events.png'").c_str());
}

}  // namespace
}  // namespace vexlo::webhost
