// The settings window in a real WebKitGTK view, where each view must follow
// what it was told: with a settings file that could not be read, a change
// goes back to the value in force and the banner's reason is said once;
// after Recover the Gallery shows the recording under its finished name and
// says it worked; the Overview names the presentation just finished.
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

// A namespace of its own: the folder's tests share translation units.
namespace vexlo::webhost::settings_follow {
namespace {

using commands::Mode;
using json::Value;

// Two tests load the settings page against fake commands and check what it shows after a refused
// or a successful action. The command rows answer from the flags in FollowCalls, so a flag raised
// by a handler or by the test changes what the page reads next. A script writes the page's visible
// state into the document title as JSON, and report_of parses it back. The step callback of each
// test looks at that report, clicks or emits, and moves `step` on; the expectations run once the
// loop has ended.
constexpr const char* kPartial = "Vexlo_2026-12-31_10-00-00-000.partial.mp4";
constexpr const char* kRecovered = "Vexlo_2026-12-31_10-00-00-000.recovered.mp4";

// Command handlers and step callbacks share these without a lock, so each field is atomic.
// `presented_again` is the one flag the test sets itself; the handlers write the others.
struct FollowCalls {
  std::atomic<bool> settings_read{false};
  std::atomic<int> saves{0};
  std::atomic<bool> recovered{false};
  std::atomic<bool> presented_again{false};
};

// Both tests need these rows, added before the window is created so that the page's first calls
// find them. The get_settings row also raises settings_read, which the step callbacks wait for
// before they look at the page.
void register_common_rows(commands::CommandTable& table, FollowCalls& calls) {
  table.add("get_interface_theme", Mode::Main, [] { return Value("light"); });
  table.add("get_interface_language", Mode::Main, [] { return Value("en"); });
  table.add("get_usage_statistics", Mode::Main, [] { return Value(nullptr); });
  table.add("get_settings", Mode::Main, [&calls] {
    calls.settings_read = true;
    return Value{{"interfaceLanguage", "en"}, {"interfaceTheme", "light"}};
  });
  table.add("get_video_runtime", Mode::Main, [] { return Value{{"phase", "idle"}}; });
  table.add("recording_webcam_recovery_list", Mode::Main, [] { return Value::array(); });
}

// The recovery state as the native side tells it, and its refusal of writes.
void register_recovery_rows(commands::CommandTable& table, FollowCalls& calls) {
  // register_recover_rows adds this name and the session list too, so a test takes one of the two
  // sets, not both.
  table.add("get_preferences_recovery", Mode::Main, [] {
    return Value{{"file", "/home/u/.config/vexlo/settings.json"}, {"reason", "The file is not valid JSON."},
                 {"detail", "expected value at line 1 column 1"}};
  });
  table.add("list_recoverable_video_sessions", Mode::Main, [] { return Value::array(); });
  // The refusal changes nothing behind get_settings, which goes on answering "light", so that is
  // the value the page has to return to.
  table.add("save_settings", Mode::Main, [&calls]() -> Status {
    ++calls.saves;
    return commands::rejection("Preferences load requires explicit recovery");
  });
}

// One unfinished recording, renamed by Recover: the folders' count, sizes
// and times stay as they were, so their revision does not change.
void register_recover_rows(commands::CommandTable& table, FollowCalls& calls) {
  table.add("get_preferences_recovery", Mode::Main, [] { return Value(nullptr); });
  // Empty once recovered, so a page that asks again has no Recover button left to show.
  table.add("list_recoverable_video_sessions", Mode::Main, [&calls] {
    Value list = Value::array();
    if (!calls.recovered)
      list.push_back(Value{{"path", std::string("/v/") + kPartial}, {"sizeBytes", 1234567}, {"modifiedUnixMs", 1767175200000}});
    return list;
  });
  // The path sent by the page is not looked at, since there is one session. Raising the flag
  // empties the session list and renames the gallery item together.
  table.add("recover_video_session", Mode::Main, commands::args("path"), [&calls](std::string) {
    calls.recovered = true;
    return Value(std::string("/v/") + kRecovered);
  });
  // Only name and path depend on the flag; time and size are the same before and after, in line
  // with the fixed revision below.
  table.add("get_recent_screenshots", Mode::Main, [&calls] {
    const char* name = calls.recovered ? kRecovered : kPartial;
    Value items = Value::array();
    items.push_back(Value{{"name", name}, {"path", std::string("/v/") + name}, {"kind", "video"}, {"extension", "mp4"},
                          {"modifiedMs", 1767175200000}, {"bytes", 1234567}});
    return items;
  });
  // A page that reloads its gallery only when this answer differs would keep the old card, so the
  // new name has to come from the Recover action itself.
  table.add("get_recent_screenshots_revision", Mode::Main,
            [] { return Value{{"count", 1}, {"latestModifiedMs", 1767175200000}, {"totalBytes", 1234567}}; });
  // The duration of 61000 ms is what the Overview is expected to print as 1:01.
  table.add("get_presentation_project", Mode::Main, [&calls] {
    const char* path = calls.presented_again ? "/v/Second talk.mp4" : "/v/First talk.mp4";
    return Value{{"videoPath", path}, {"width", 1280}, {"height", 720}, {"durationMs", 61000}};
  });
}

// Gives a null value when the title is not JSON, as before the first report; the callers test
// is_object() and try again on a later tick.
json::Value report_of(commands::App& app, const char* script) {
  (void)app.eval_script("main", script);
  auto parsed = json::parse_value(testing::page_title());
  return parsed.ok() ? *parsed : json::Value();
}

// Does nothing unless VEXLO_SETTINGS_SHOTS names a folder. The result of the command is dropped,
// so a machine without `import` still passes the test.
void keep_shot(const char* name) {
  if (const char* dir = std::getenv("VEXLO_SETTINGS_SHOTS"))
    (void)std::system(("import -window root '" + std::string(dir) + "/" + name + "'").c_str());
}

// `on` gives false for a missing radio as well as for an unchecked one, so `built` tells a page
// still loading from one where dark is not chosen. `notice` is the text of the first notice, or
// empty when there is none.
const char* kThemeReport =
    "(() => {"
    "  const on = (id) => document.getElementById(id)?.checked === true;"
    "  const notes = [...document.querySelectorAll('#notices .vx-notice')];"
    "  document.title = JSON.stringify({ built: document.getElementById('interface-theme-dark') !== null,"
    "    dark: on('interface-theme-dark'), light: on('interface-theme-light'),"
    "    theme: document.documentElement.dataset.theme, banner: document.getElementById('settings-recovery') !== null,"
    "    notices: notes.length, notice: notes[0]?.querySelector('.vx-notice-text')?.textContent ?? '' });"
    "})();";

// Dark is clicked twice, with a report taken after each click. The first must show the choice
// undone and one notice; the second must show the same, with no further notice added.
TEST(SettingsFollow, InTheRecoveryStateAChangeGoesBackAndTheReasonIsSaidOnce) {
  FollowCalls calls;  // outlives the bench, whose runtime could still reach it
  testing::PageBench bench(2);
  commands::App& app = bench.app;
  register_common_rows(bench.table, calls);
  register_recovery_rows(bench.table, calls);
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  auto window = testing::page_window(bench.bridge, "main", "index.html", "Vexlo", 1000, 800);
  window.url += "?settingsTab=general";
  ASSERT_TRUE((*host)->create_window(window).ok());

  int step = 0, ticks = 0;
  json::Value first, second;
  testing::run_page_steps(**host, [&]() -> bool {
    // Ticks count only once the settings were read, and the page is looked at on every fourth. As
    // each step sets them back to 0, its first look comes at tick 4.
    if (!calls.settings_read || ++ticks % 4 != 0) return false;
    json::Value seen = report_of(app, kThemeReport);
    if (!seen.is_object() || seen["built"] != true || seen["banner"] != true) return false;
    switch (step) {
      case 0:
        (void)app.eval_script("main", "document.getElementById('interface-theme-dark').click();");
        step = 1;
        ticks = 0;
        return false;
      case 1:
        // Goes on as soon as a notice shows, or at tick 100 without one, so that the expectations
        // below can print the report instead of the loop just running out.
        if (seen["notices"] == 0 && ticks < 100) return false;
        first = seen;
        keep_shot("settings-recovery-change.png");
        (void)app.eval_script("main", "document.getElementById('interface-theme-dark').click();");
        step = 2;
        ticks = 0;
        return false;
      default:
        if (ticks < 20) return false;  // a second refusal has had its time to show
        second = seen;
        return true;
    }
  });
  ASSERT_EQ(step, 2) << "the page stopped at step " << step << ": " << testing::page_title();
  // The same checks for both reports: a count of 1 in the second is what proves the reason was not
  // repeated.
  for (const json::Value* seen : {&first, &second}) {
    EXPECT_EQ((*seen)["dark"], false) << "the refused value still shows as chosen: " << seen->dump();
    EXPECT_EQ((*seen)["light"], true) << "the value in force is not shown: " << seen->dump();
    EXPECT_EQ((*seen)["theme"], "light");
    EXPECT_EQ((*seen)["notices"], 1) << seen->dump();
    EXPECT_EQ((*seen)["notice"],
              "Changes are not saved until the file is repaired: repair or remove it and restart Vexlo.");
  }
}

// `latest` stays null while the Overview's element is not in the page, which the test tells apart
// from a text that names another video.
const char* kFollowReport =
    "(() => {"
    "  const names = [...document.querySelectorAll('.vx-gallery-card .vx-gallery-name')].map((n) => n.textContent);"
    "  document.title = JSON.stringify({ names, recover: document.getElementById('interrupted-recover-0') !== null,"
    "    latest: document.getElementById('presentation-latest')?.textContent ?? null,"
    "    notice: document.querySelector('#notices .vx-notice-text')?.textContent ?? '' });"
    "})();";

// Recover is clicked in the Gallery first, then the Overview is opened and a second presentation
// is announced. Each report is kept when its step ends and checked after the loop.
TEST(SettingsFollow, TheGalleryAndTheOverviewFollowTheirOwnActions) {
  FollowCalls calls;
  testing::PageBench bench(2);
  commands::App& app = bench.app;
  register_common_rows(bench.table, calls);
  register_recover_rows(bench.table, calls);
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  auto window = testing::page_window(bench.bridge, "main", "index.html", "Vexlo", 1000, 800);
  window.url += "?settingsTab=gallery";
  ASSERT_TRUE((*host)->create_window(window).ok());

  int step = 0, ticks = 0;
  json::Value gallery, overview;
  testing::run_page_steps(**host, [&]() -> bool {
    if (!calls.settings_read || ++ticks % 4 != 0) return false;
    json::Value seen = report_of(app, kFollowReport);
    if (!seen.is_object()) return false;
    switch (step) {
      case 0:  // the unfinished card and its Recover above
        if (seen["recover"] != true || seen["names"].size() != 1) return false;
        (void)app.eval_script("main", "document.getElementById('interrupted-recover-0').click();");
        step = 1;
        ticks = 0;
        return false;
      case 1:  // well before the feed's next look at the folders would tell
        // Waits for the new name and the notice together. The limit of 30 takes effect at tick 32,
        // the first multiple of four past it, and the report is then kept as it is.
        if ((seen["names"].size() != 1 || seen["names"][0] != kRecovered || seen["notice"] == "") && ticks < 30)
          return false;
        gallery = seen;
        keep_shot("gallery-after-recover.png");
        (void)app.eval_script("main", "document.getElementById('tab-home').click();");
        step = 2;
        ticks = 0;
        return false;
      case 2:
        // The first name must be on show before the change; otherwise a late first load could
        // bring the second name without the event having done anything.
        if (!seen["latest"].is_string() || seen["latest"].get<std::string>().find("First talk") == std::string::npos)
          return false;
        // Set before the events go out, because a page that asks for the project on hearing them
        // must already get the second path.
        calls.presented_again = true;
        app.emit("video-runtime-changed", Value{{"phase", "finalizing"}, {"mode", "presentation"}});
        app.emit("video-runtime-changed", Value{{"phase", "ready"}, {"mode", "presentation"}});
        step = 3;
        ticks = 0;
        return false;
      default:
        if (seen["latest"].get<std::string>().find("Second talk") == std::string::npos && ticks < 40) return false;
        overview = seen;
        keep_shot("overview-after-presentation.png");
        return true;
    }
  });
  ASSERT_EQ(step, 3) << "the page stopped at step " << step << ": " << testing::page_title();
  // An assertion, not an expectation, as the next line reads element 0.
  ASSERT_EQ(gallery["names"].size(), 1u) << gallery.dump();
  EXPECT_EQ(gallery["names"][0], kRecovered) << "the Gallery kept the unfinished card after Recover";
  EXPECT_EQ(gallery["recover"], false);
  EXPECT_EQ(gallery["notice"], std::string("The recording is recovered: “") + kRecovered + "” is in the video folder.");
  EXPECT_EQ(overview["latest"], "Latest presentation: Second talk.mp4 · 1280×720 · 1:01")
      << "the Overview still names the previous presentation";
}

}  // namespace
}  // namespace vexlo::webhost::settings_follow
