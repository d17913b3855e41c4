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
  AppContext context = generate_app_context(embedded_asset_provider());
  WebBridge bridge(context, platform::desktop_main_loop());
  commands::App app(bridge);
  commands::CommandTable table;
  Calls calls;
  register_launcher_rows(table, calls);
  commands::TaskRuntime runtime(1, 1);
  commands::Dispatcher dispatcher(table, app, runtime);

  auto host = testing::attached_webkit_host(bridge, dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  platform::WebviewWindowOptions window;
  window.label = "recording-controls";
  window.url = bridge.page_url("recording-overlay.html");
  window.title = "Vexlo Recording";
  window.width = 480;
  window.height = 54;
  window.visible = true;
  ASSERT_TRUE((*host)->create_window(bridge.with_bridge(window)).ok());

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

  struct Run {
    Calls* calls;
    commands::App* app;
    const Value* request;
    const std::string *choose, *escape, *again;
    int step = 0;
    int ticks = 0;
  } run{&calls, &app, &request, &choose_display_and_start, &escape, &start_again};
  guint timeout = g_timeout_add_seconds(
      90, +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  g_timeout_add(
      50, +[](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        std::unique_lock l(r->calls->mutex);
        const auto emit_launcher = [r] { r->app->emit_to("recording-controls", "presentation-recording-launcher", *r->request); };
        switch (r->step) {
          case 0:  // the page is up: open the launcher
            if (!r->calls->ready) return G_SOURCE_CONTINUE;
            l.unlock();
            emit_launcher();
            r->step = 1;
            return G_SOURCE_CONTINUE;
          case 1:  // the targets are listed: choose the display and start
            if (r->calls->listed < 1 || ++r->ticks < 4) return G_SOURCE_CONTINUE;
            l.unlock();
            (void)r->app->eval_script("recording-controls", *r->choose);
            r->step = 2;
            return G_SOURCE_CONTINUE;
          case 2:  // refused: the launcher is back and lists again; Esc closes it
            if (r->calls->starts.size() < 1 || r->calls->listed < 2) return G_SOURCE_CONTINUE;
            l.unlock();
            (void)r->app->eval_script("recording-controls", *r->escape);
            r->step = 3;
            return G_SOURCE_CONTINUE;
          case 3:  // opened again: the chosen source is kept, the start goes through
            if (r->calls->cancelled < 1) return G_SOURCE_CONTINUE;
            l.unlock();
            emit_launcher();
            r->ticks = 0;
            r->step = 4;
            return G_SOURCE_CONTINUE;
          case 4:
            if (r->calls->listed < 3 || ++r->ticks < 4) return G_SOURCE_CONTINUE;
            l.unlock();
            (void)r->app->eval_script("recording-controls", *r->again);
            r->step = 5;
            return G_SOURCE_CONTINUE;
          default:
            if (r->calls->starts.size() < 2) return G_SOURCE_CONTINUE;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
      },
      &run);
  (*host)->run();
  g_source_remove(timeout);

  std::lock_guard l(calls.mutex);
  ASSERT_EQ(run.step, 5) << "the launcher stopped at step " << run.step;
  ASSERT_EQ(calls.starts.size(), 2u);
  const Value expected{{"source", "screen:1"}, {"microphone", false}, {"countdownSeconds", 5},
                       {"microphoneDeviceId", ""}, {"cameraDeviceId", "cam-1"}};
  EXPECT_EQ(calls.starts[0], expected);
  EXPECT_EQ(calls.starts[1], expected) << "the source chosen before the refusal stays chosen";
  EXPECT_EQ(calls.cancelled, 1);
  runtime.shutdown();
}

}  // namespace
}  // namespace vexlo::webhost
