// The settings page's Overview in a real WebKitGTK view: the latest
// presentation from `get_presentation_project`, and what the recording
// windows announce of the camera recording ("nle-recording-webcam-pending",
// "-attached", "-attachment-failed", "presentation-project-webcam-attached")
// shown as each arrives; the usage counts follow "usage-statistics-changed".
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

struct Calls {
  std::mutex mutex;
  bool settings_read = false;
  std::atomic<int> usage_reads{0};
};

void register_page_rows(commands::CommandTable& table, Calls& calls) {
  table.add("get_interface_theme", Mode::Main, [] { return Value("light"); });
  table.add("get_interface_language", Mode::Main, [] { return Value("en"); });
  table.add("get_preferences_recovery", Mode::Main, [] { return Value(nullptr); });
  table.add("get_usage_statistics", Mode::Main, [&calls] {
    ++calls.usage_reads;
    return Value(nullptr);
  });
  table.add("get_settings", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    calls.settings_read = true;
    return Value{{"interfaceLanguage", "en"}, {"interfaceTheme", "light"}};
  });
  table.add("get_presentation_project", Mode::Main, [] {
    return Value{{"videoPath", "/v/Talk.mp4"}, {"width", 1920}, {"height", 1080}, {"durationMs", 83400}};
  });
}

const char* kReport =
    "document.title = JSON.stringify({latest: document.querySelector('#presentation-latest')?.textContent ?? '',"
    " camera: document.querySelector('#camera-attachment')?.textContent ?? '',"
    " open: document.querySelector('#camera-attachment-open')?.hidden === false,"
    " notice: document.querySelector('#notice .vx-notice-text')?.textContent ?? ''});";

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
  json::Value seen;
  const auto report = [&]() -> json::Value {
    auto parsed = json::parse_value(testing::page_title());
    return parsed.ok() ? *parsed : json::Value();
  };
  const auto shows = [&](const char* key, const std::string& want) {
    (void)app.eval_script("main", kReport);
    seen = report();
    return seen.is_object() && seen[key] == want;
  };
  testing::run_page_steps(**host, [&]() -> bool {
    switch (step) {
      case 0: {
        std::lock_guard l(calls.mutex);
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
        if (!shows("camera", "The camera recording is in the project Talk.vexlo") || seen["open"] != true) return false;
        app.emit("nle-recording-webcam-attachment-failed", Value{{"message", "disk full"}});
        step = 4;
        return false;
      case 4:
        if (!shows("notice", "The camera recording was not added: disk full")) return false;
        app.emit("presentation-project-webcam-attached", Value(nullptr));
        step = 5;
        return false;
      case 5:
        if (!shows("camera", "The camera recording is in the project Talk.vexlo")) return false;
        usage_before = calls.usage_reads.load();
        app.emit("usage-statistics-changed", Value(nullptr));
        step = 6;
        return false;
      default:  // read again at once, not at the next five-second refresh
        return calls.usage_reads.load() > usage_before;
    }
  });
  ASSERT_EQ(step, 6) << "the Overview stopped at step " << step << ": " << testing::page_title();
  if (const char* dir = std::getenv("VEXLO_SETTINGS_SHOTS"))
    (void)std::system(("import -window root '" + std::string(dir) + "/overview-events.png'").c_str());
}

}  // namespace
}  // namespace vexlo::webhost
