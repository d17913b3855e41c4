#pragma once
// A WebKitGTK host for page tests: software rendering, the build's web
// extensions, attached to the bridge and its dispatcher.
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/platform/webview.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "vexlo/app/program_states.h"

namespace vexlo::webhost::testing {

// A page whose pixels are compared with the program's own asks for the
// program's rendering (`software_rendering` false): the software path
// blends text a level or two apart from the accelerated one.
inline Result<std::unique_ptr<platform::WebviewHost>> attached_webkit_host(WebBridge& bridge,
                                                                           commands::Dispatcher& dispatcher,
                                                                           bool software_rendering = true) {
  platform::WebviewHostOptions options = bridge.host_options();
  options.software_rendering = software_rendering;
  if (const char* build = std::getenv("VEXLO_BUILD_DIR")) options.web_extension_folder = std::string(build) + "/web-extensions";
  auto host = platform::create_webview_host(std::move(options));
  if (host.ok()) bridge.attach(**host, dispatcher);
  return host;
}

// What a page test builds around its page: the bridge over the program's
// assets, the application, a command table and its dispatcher.
struct PageBench {
  explicit PageBench(std::size_t workers = 1) : runtime(workers, workers) {}
  ~PageBench() { runtime.shutdown(); }

  AppContext context = generate_app_context(embedded_asset_provider());
  WebBridge bridge{context, platform::desktop_main_loop()};
  vexlo::app::ProgramStates states;
  commands::App app{bridge};
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher{table, app, runtime};
};

// A shown window of one page, talking through the bridge.
inline platform::WebviewWindowOptions page_window(WebBridge& bridge, std::string label, std::string_view page,
                                                  std::string title, double width, double height) {
  platform::WebviewWindowOptions window;
  window.label = std::move(label);
  window.url = bridge.page_url(page);
  window.title = std::move(title);
  window.width = width;
  window.height = height;
  window.visible = true;
  return bridge.with_bridge(window);
}

// Runs the host's loop and calls `tick` every 50 ms until it answers true
// (the page went through its steps) or the watchdog's time is up.
inline void run_page_steps(platform::WebviewHost& host, std::function<bool()> tick, unsigned watchdog_seconds = 90) {
  struct Ticker {
    std::function<bool()> tick;
    bool done = false;
  } ticker{std::move(tick)};
  const guint watchdog = g_timeout_add_seconds(
      watchdog_seconds, +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  const guint steps = g_timeout_add(
      50, +[](gpointer data) -> gboolean {
        auto* t = static_cast<Ticker*>(data);
        if (!t->tick()) return G_SOURCE_CONTINUE;
        t->done = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &ticker);
  host.run();
  if (!ticker.done) g_source_remove(steps);
  g_source_remove(watchdog);
}

}  // namespace vexlo::webhost::testing
