// The recording chrome of the real shell on a real X server refuses to
// show itself in two cases: while the frame's or the control bar's page has
// not reported that it loaded (at start, and again after a page reload),
// and when the toolkit does not keep a window shown; the second hides the
// chrome again. Both texts follow the interface language.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "../core/wait_for.h"
#include "labelled_window.h"
#include "shell_internal.h"
#include "vexlo/app/app_state.h"
#include "vexlo/commands/task_runtime.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/recording_session/recording_windows.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recording_session::RecordingRegion;

using vexlo::testing::wait_for;

using testing::labelled;

WebKitWebView* view_of(GtkWindow* window) {
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// Something else on the desktop takes the control bar down as it comes up.
void hide_again(GtkWidget* widget, gpointer) { gtk_widget_hide(widget); }

TEST(RecordingChromeRefusals, StillLoadingUntilBothPagesReportedAndNotShownWhenTheToolkitDropsAWindow) {
  const fs::path home = fs::path(std::getenv("VEXLO_TEST_TMP")) / "chrome-refusals";
  fs::remove_all(home);
  fs::create_directories(home / "data");
  fs::create_directories(home / "config");
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  webhost::AppContext context = webhost::generate_app_context(webhost::embedded_asset_provider());
  webhost::WebBridge bridge(context, platform::desktop_main_loop());
  // No command table: a page's own readiness report is refused here, so
  // only the test says when a page is ready.
  vexlo::app::ProgramStates states;
  commands::App app(bridge);
  commands::TaskRuntime tasks(1, 2);
  auto shell = std::make_shared<Shell>(app, states, context, bridge, tasks);
  states.shell = shell;
  auto app_state = create_app_state();
  states.app_state = app_state;
  auto settings_state = std::make_shared<settings::SettingsState>();
  states.settings = settings_state;
  settings::Settings settings = settings::default_settings();
  settings.interfaceLanguage = "en";
  settings_state->documents.replace_app_settings(settings);

  platform::WebviewHostOptions options = bridge.host_options();
  options.software_rendering = true;
  auto host = platform::create_webview_host(std::move(options));
  ASSERT_TRUE(host.ok()) << host.error().message;
  shell->attach_host(**host);
  install_recording_windows(*shell);
  auto windows = recording_session::recording_windows(app, states);
  ASSERT_TRUE(windows);

  RecordingRegion region;
  region.x = region.y = 100;
  region.width = 800;
  region.height = 600;
  const char* chrome[] = {"recording-frame", "recording-controls", "recording-countdown"};
  struct Seen {
    std::string at_start, ready, after_reload, dropped, dropped_uk;
    bool shown_when_ready = false, hidden_after_refusal = true, hidden_after_drop = true, reload_cleared = false;
  } seen;
  const auto reply = [&](Status s) { return s.ok() ? std::string("ok") : s.error().message; };
  const auto none_visible = [&] {
    return app.main_loop()
        .call(
            [&] {
              for (const char* label : chrome)
                if (platform::window_visible(label)) return false;
              return true;
            },
            5s)
        .value_or(false);
  };

  // A page load that starts takes its window's readiness back, so each
  // report waits for the loads under way to end.
  const auto settled = [&] {
    return wait_for(
        [&] {
          return app.main_loop()
              .call(
                  [] {
                    for (const char* label : {"recording-frame", "recording-controls"}) {
                      WebKitWebView* view = view_of(labelled(label));
                      if (!view || webkit_web_view_is_loading(view)) return false;
                    }
                    return true;
                  },
                  5s)
              .value_or(false);
        },
        30s);
  };

  std::thread driver([&] {
    // The windows are built and asked at once, before any page could load.
    (void)app.main_loop().call([&] { return create_setup_windows(*shell).ok(); }, 30s);
    seen.at_start = reply(windows->show_frame_and_controls(region));
    seen.hidden_after_refusal = none_visible();

    EXPECT_TRUE(settled());
    windows->mark_ready("recording-frame");
    windows->mark_ready("recording-controls");
    seen.ready = reply(windows->show_frame_and_controls(region));
    seen.shown_when_ready = app.main_loop()
                                .call([] { return platform::window_visible("recording-controls"); }, 5s)
                                .value_or(false);
    windows->hide_all();

    // A reload of the control bar's page takes its readiness back.
    (void)app.main_loop().call(
        [] {
          if (WebKitWebView* view = view_of(labelled("recording-controls"))) webkit_web_view_reload(view);
          return 0;
        },
        5s);
    seen.reload_cleared = wait_for([&] { return !app_state->recording_controls_ready.load(); }, 20s);
    seen.after_reload = reply(windows->show_frame_and_controls(region));
    EXPECT_TRUE(settled());
    windows->mark_ready("recording-controls");

    gulong handler = app.main_loop()
                         .call(
                             [] {
                               return g_signal_connect_after(labelled("recording-controls"), "show",
                                                             G_CALLBACK(&hide_again), nullptr);
                             },
                             5s)
                         .value_or(0);
    seen.dropped = reply(windows->show_frame_and_controls(region));
    seen.hidden_after_drop = none_visible();
    settings.interfaceLanguage = "uk";
    settings_state->documents.replace_app_settings(settings);
    seen.dropped_uk = reply(windows->show_frame_and_controls(region));
    (void)app.main_loop().call(
        [handler] {
          g_signal_handler_disconnect(labelled("recording-controls"), handler);
          return 0;
        },
        5s);
    app.main_loop().post([&] { (*host)->quit(); });
  });
  (*host)->run();
  driver.join();
  tasks.shutdown();

  EXPECT_EQ(seen.at_start, "Recording controls are still loading. Try again in a second");
  EXPECT_TRUE(seen.hidden_after_refusal) << "nothing is shown while a page loads";
  EXPECT_EQ(seen.ready, "ok");
  EXPECT_TRUE(seen.shown_when_ready);
  EXPECT_TRUE(seen.reload_cleared) << "the page's reload did not take its readiness back";
  EXPECT_EQ(seen.after_reload, "Recording controls are still loading. Try again in a second");
  EXPECT_EQ(seen.dropped, "Could not show the recording frame and controls");
  EXPECT_TRUE(seen.hidden_after_drop) << "the frame stays up without its control bar";
  EXPECT_EQ(seen.dropped_uk, "Не вдалося показати рамку та керування записом");
}

}  // namespace
}  // namespace vexlo::app
