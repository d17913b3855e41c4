// The presentation launcher of the control bar's page in a real WebKitGTK
// view: opened by its event, its source button asks for the menu window
// with the launcher's choices, a choice reported back by the menu becomes
// the source, it starts with the request's values, comes back after a
// refused start, and Esc closes it through `cancel_presentation_launcher`.
// The menu window's own page: handed a request, it lists the targets,
// moves the keyboard through them, reports a choice and hides itself; Esc
// dismisses the next one.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "recording_page_rows.h"
#include "webkit_test_host.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;

struct Calls {
  std::mutex mutex;
  bool ready = false;
  int listed = 0, cancelled = 0, hidden = 0;
  std::vector<Value> starts, menus;
};

void register_launcher_rows(commands::CommandTable& table, Calls& calls) {
  using commands::args;
  testing::add_recording_page_rows(table, "dark", calls.mutex, calls.ready);
  table.add("list_presentation_capture_targets", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    ++calls.listed;
    return json::parse_value(R"([{"id":"window:7","kind":"window","title":"Notes","subtitle":"notes"},
                           {"id":"screen:1","kind":"screen","title":"Display 2","subtitle":"1920 x 1080"}])")
        .value();
  });
  table.add("start_presentation_from_launcher", Mode::Main,
            args("source", "microphone", "countdownSeconds", "microphoneDeviceId", "cameraDeviceId"),
            [&calls](std::string source, bool microphone, std::uint8_t countdown, std::string mic, std::string camera)
                -> Status {
              std::lock_guard l(calls.mutex);
              calls.starts.push_back(Value{{"source", source},
                                           {"microphone", microphone},
                                           {"countdownSeconds", countdown},
                                           {"microphoneDeviceId", mic},
                                           {"cameraDeviceId", camera}});
              if (calls.starts.size() == 1) return commands::rejection("Invalid display source");
              return {};
            });
  table.add("resolve_presentation_launcher_menu_direction", Mode::Main, args("menu"),
            [](const std::string&) { return Value("down"); });
  table.add("show_presentation_launcher_menu_window", Mode::Main, args("payload"), [&calls](Value payload) {
    std::lock_guard l(calls.mutex);
    calls.menus.push_back(std::move(payload));
  });
  table.add("hide_presentation_launcher_menu_window", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    ++calls.hidden;
  });
  table.add("cancel_presentation_launcher", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    ++calls.cancelled;
  });
}

TEST(RecordingLauncherPage, OpensListsStartsComesBackAfterARefusalAndClosesWithEscape) {
  Calls calls;  // outlives the bench, whose runtime could still reach it
  testing::PageBench bench;
  commands::App& app = bench.app;
  register_launcher_rows(bench.table, calls);
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  ASSERT_TRUE(
      (*host)
          ->create_window(testing::page_window(bench.bridge, "recording-controls", "recording-overlay.html",
                                               "Vexlo Recording", 480, 54))
          .ok());

  const Value request{{"microphone", false}, {"countdownSeconds", 5}, {"microphoneDeviceId", ""},
                      {"cameraDeviceId", "cam-1"}};
  const std::string open_source_menu = "document.querySelector('.vx-rec-launcher-source').click();";
  const Value chosen{{"menu", "source"}, {"value", "screen:1"}, {"label", "Display 2"}};
  const std::string start_again = "document.querySelector('.vx-rec-launcher-start').click();";
  const std::string escape =
      "document.querySelector('.vx-rec-launcher-close').focus();"
      "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));";

  int step = 0, ticks = 0;
  testing::run_page_steps(**host, [&]() -> bool {
    std::unique_lock l(calls.mutex);
    const auto emit_launcher = [&] { app.emit_to("recording-controls", "presentation-recording-launcher", request); };
    switch (step) {
      case 0:  // the page is up: open the launcher
        if (!calls.ready) return false;
        l.unlock();
        emit_launcher();
        step = 1;
        return false;
      case 1:  // the launcher is up: open the source menu
        if (++ticks < 4) return false;
        l.unlock();
        (void)app.eval_script("recording-controls", open_source_menu);
        step = 2;
        return false;
      case 2:  // the menu window was asked for: the display is chosen there; start
        if (calls.menus.empty()) return false;
        l.unlock();
        app.emit_to("recording-controls", "presentation-launcher-menu-selected", chosen);
        (void)app.eval_script("recording-controls", start_again);
        step = 20;
        return false;
      case 20:  // refused: the launcher is back; Esc closes it
        if (calls.starts.size() < 1) return false;
        l.unlock();
        (void)app.eval_script("recording-controls", escape);
        step = 3;
        return false;
      case 3:  // opened again: the chosen source is kept, the start goes through
        if (calls.cancelled < 1) return false;
        l.unlock();
        emit_launcher();
        ticks = 0;
        step = 4;
        return false;
      case 4:
        if (++ticks < 4) return false;
        l.unlock();
        (void)app.eval_script("recording-controls", start_again);
        step = 5;
        return false;
      default:
        return calls.starts.size() >= 2;
    }
  });

  std::lock_guard l(calls.mutex);
  ASSERT_EQ(step, 5) << "the launcher stopped at step " << step;
  ASSERT_EQ(calls.starts.size(), 2u);
  const Value expected{{"source", "screen:1"}, {"microphone", false}, {"countdownSeconds", 5},
                       {"microphoneDeviceId", ""}, {"cameraDeviceId", "cam-1"}};
  EXPECT_EQ(calls.starts[0], expected);
  EXPECT_EQ(calls.starts[1], expected) << "the source chosen before the refusal stays chosen";
  EXPECT_EQ(calls.cancelled, 1);
  ASSERT_EQ(calls.menus.size(), 1u);
  const Value menu{{"menu", "source"},         {"direction", "down"},         {"theme", "dark"},
                   {"language", "en"},         {"selectedSource", "area"},    {"selectedMicrophone", ""},
                   {"selectedCamera", "cam-1"}, {"countdown", 5}};
  EXPECT_EQ(calls.menus[0], menu);
  EXPECT_EQ(calls.listed, 0) << "the launcher leaves the listing to its menu";
}

TEST(RecordingLauncherMenuPage, ListsMovesByKeyboardReportsTheChoiceAndDismissesWithEscape) {
  Calls calls;
  testing::PageBench bench;
  commands::App& app = bench.app;
  register_launcher_rows(bench.table, calls);
  std::vector<std::pair<std::string, Value>> heard;
  for (const char* event : {"presentation-launcher-menu-selected", "presentation-launcher-menu-dismissed"})
    bench.bridge.listen_native(event, [&heard, &calls, event](std::string_view, const Value& payload) {
      std::lock_guard l(calls.mutex);
      heard.emplace_back(event, payload);
    });
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  ASSERT_TRUE((*host)
                  ->create_window(testing::page_window(bench.bridge, "recording-launcher-menu",
                                                       "recording-launcher-menu.html", "Vexlo Presentation Menu", 624,
                                                       342))
                  .ok());
  // What the native side evaluates, as it writes it.
  const auto request = [](const char* menu) {
    const Value r{{"menu", menu},           {"theme", "dark"},           {"language", "en"},
                  {"selectedSource", "area"}, {"selectedMicrophone", ""}, {"selectedCamera", ""},
                  {"countdown", 3}};
    return "void (async()=>{ for(let i=0;i<120&&typeof window.__VEXLO_PRESENTATION_MENU__!=='function';i++) await "
           "new Promise(r=>setTimeout(r,16)); await window.__VEXLO_PRESENTATION_MENU__(" +
           r.dump() + "); })();";
  };
  const std::string key = "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: '%', bubbles: true}));";
  const auto press = [&](const std::string& name) {
    std::string out = key;
    out.replace(out.find('%'), 1, name);
    return out;
  };
  int step = 0, ticks = 0;
  testing::run_page_steps(**host, [&]() -> bool {
    std::unique_lock l(calls.mutex);
    switch (step) {
      case 0:  // the request again every two seconds until the page, loading, takes it
        if (calls.listed < 1) {
          if (ticks++ % 40 != 0) return false;
          l.unlock();
          (void)app.eval_script("recording-launcher-menu", request("source"));
          return false;
        }
        ticks = 0;
        step = 1;
        return false;
      case 1:  // listed: the keyboard starts on the area; down to the window, choose it
        if (++ticks < 10) return false;
        l.unlock();
        (void)app.eval_script("recording-launcher-menu", press("ArrowDown") + "document.activeElement.click();");
        step = 2;
        return false;
      case 2:  // chosen and hidden; the next menu is dismissed with Esc
        if (heard.empty() || calls.hidden < 1) return false;
        l.unlock();
        (void)app.eval_script("recording-launcher-menu", request("countdown"));
        ticks = 0;
        step = 3;
        return false;
      case 3:
        if (++ticks < 10) return false;
        l.unlock();
        (void)app.eval_script("recording-launcher-menu", press("Escape"));
        step = 4;
        return false;
      default:
        return heard.size() >= 2 && calls.hidden >= 2;
    }
  });
  std::lock_guard l(calls.mutex);
  ASSERT_EQ(step, 4) << "the menu stopped at step " << step;
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, "presentation-launcher-menu-selected");
  EXPECT_EQ(heard[0].second, (Value{{"menu", "source"}, {"value", "window:7"}, {"label", "Notes"}}));
  EXPECT_EQ(heard[1].first, "presentation-launcher-menu-dismissed");
  EXPECT_EQ(calls.hidden, 2);
}

}  // namespace
}  // namespace vexlo::webhost
