// The late reveal of the quick-access button on a real window under Xvfb:
// the page is asked to redraw from the native state, then the window is
// shown; disabled or hidden for a capture, nothing happens.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vexlo/capture/capture_state.h"
#include "vexlo/capture/quick_overlay.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/platform/webview.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::capture {
namespace {

// The scripts the program would run in its pages, kept.
class KeptScripts final : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view label, std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::string(label) + ": " + script);
    return {};
  }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {}; }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    return std::exchange(scripts_, {});
  }

 private:
  platform::InlineMainLoop loop_;
  std::mutex mutex_;
  std::vector<std::string> scripts_;
};

void spin_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (!done()) g_usleep(5000);
  }
}

TEST(QuickOverlayReveal, TheLateRevealRefreshesThePageThenShowsTheWindow) {
  platform::WebviewHostOptions options;
  options.software_rendering = true;
  auto host = platform::create_webview_host(std::move(options));
  ASSERT_TRUE(host.ok()) << host.error().message;
  platform::WebviewWindowOptions w;
  w.label = std::string(kQuickOverlayLabel);
  w.url = "about:blank";
  w.title = "Vexlo Quick Access";
  w.width = 64;
  w.height = 64;
  ASSERT_TRUE((*host)->create_window(w).ok());

  KeptScripts pages;
  vexlo::app::ProgramStates states;
  commands::App app(pages);
  manage_quick_access_states(app, states);
  states.settings = std::make_shared<settings::SettingsState>();
  const auto set_enabled = [&](bool enabled) {
    settings::Settings s = states.settings->snapshot();
    s.quickOverlay.enabled = enabled;
    states.settings->documents.replace_app_settings(s);
  };

  // Disabled, or hidden while a capture is open: nothing is asked or shown.
  set_enabled(false);
  reveal_quick_overlay_again(app, states, states, false);
  set_enabled(true);
  states.capture->set_quick_overlay_hidden(true);
  reveal_quick_overlay_again(app, states, states, false);
  EXPECT_TRUE(pages.taken().empty());
  EXPECT_FALSE(platform::window_visible(kQuickOverlayLabel));

  states.capture->set_quick_overlay_hidden(false);
  reveal_quick_overlay_again(app, states, states, false);
  EXPECT_EQ(pages.taken(), std::vector<std::string>{"quick-overlay: window.__VEXLO_QUICK_REFRESH__?.()"});
  spin_until([] { return platform::window_visible(kQuickOverlayLabel); });
  EXPECT_TRUE(platform::window_visible(kQuickOverlayLabel));
}

}  // namespace
}  // namespace vexlo::capture
