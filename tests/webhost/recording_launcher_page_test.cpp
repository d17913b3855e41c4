// The presentation launcher of the control bar's page in a real WebKitGTK
// view: opened by its event, it lists the capture targets, starts with the
// request's values and the chosen source, comes back after a refused start,
// and Esc closes it through `cancel_presentation_launcher`.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "webkit_test_host.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;

struct Calls {
  std::mutex mutex;
  bool ready = false;
  int listed = 0, cancelled = 0;
  std::vector<Value> starts;
};

void register_launcher_rows(commands::CommandTable& table, Calls& calls) {
  using commands::args;
  table.add("get_interface_theme", Mode::Main, [] { return Value("dark"); });
  table.add("get_interface_language", Mode::Main, [] { return Value("en"); });
  table.add("get_video_runtime", Mode::Main, [] { return Value{{"phase", "idle"}}; });
  table.add("mark_recording_overlay_ready", Mode::Main, [&calls] {
    std::lock_guard l(calls.mutex);
    calls.ready = true;
  });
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
  const std::string choose_display_and_start =
      "const s = document.querySelector('.vx-rec-launcher-source');"
      "s.value = 'screen:1'; s.dispatchEvent(new Event('change'));"
      "document.querySelector('.vx-rec-launcher-start').click();";
  const std::string escape =
      "document.querySelector('.vx-rec-launcher-close').focus();"
      "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));";
  const std::string start_again = "document.querySelector('.vx-rec-launcher-start').click();";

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
      case 1:  // the targets are listed: choose the display and start
        if (calls.listed < 1 || ++ticks < 4) return false;
        l.unlock();
        (void)app.eval_script("recording-controls", choose_display_and_start);
        step = 2;
        return false;
      case 2:  // refused: the launcher is back and lists again; Esc closes it
        if (calls.starts.size() < 1 || calls.listed < 2) return false;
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
        if (calls.listed < 3 || ++ticks < 4) return false;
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
}

}  // namespace
}  // namespace vexlo::webhost
