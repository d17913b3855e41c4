// What a save of the settings changes outside the document, for this shell.
#include <chrono>

#include "shell_internal.h"
#include "vexlo/agent_bridge/lifecycle.h"
#include "vexlo/platform/window_chrome.h"

namespace vexlo::app {
namespace {

class ShellSettingsEffects final : public settings::SettingsEffects {
 public:
  explicit ShellSettingsEffects(Shell& shell) : shell_(shell) {}

  Status unregister_all_shortcuts() override {
    if (!shell_.hotkeys()) return {};
    return shell_.hotkeys()->unregister_all();
  }
  Status register_shortcuts(const settings::Settings& settings) override { return shell_.register_shortcuts(settings); }
  Result<bool> autostart_enabled() override { return shell_.autostart().is_enabled(); }
  Status enable_autostart() override { return shell_.autostart().enable(); }
  Status disable_autostart() override { return shell_.autostart().disable(); }
  void emit(std::string_view event, const json::Value& payload) override { shell_.app().emit(event, payload); }
  void set_main_window_title(std::string_view title) override {
    // Saves run off the main thread; the window call goes there.
    std::string text(title);
    platform::MainLoop& loop = shell_.app().main_loop();
    if (loop.on_main_thread()) {
      (void)platform::set_window_title("main", text);
      return;
    }
    loop.post([text] { (void)platform::set_window_title("main", text); });
  }
  // The tray is a window of the toolkit: built on the main loop, which a
  // save off it waits for.
  Status rebuild_tray(const settings::Settings& settings) override {
    Shell* s = &shell_;
    return shell_.app().main_loop().call([s, &settings] { return s->build_tray(settings); },
                                         platform::MainLoopLimit::window_step);
  }
  void set_agent_bridge_enabled(bool enabled) override { agent_bridge::start_agent_bridge(shell_.app(), shell_.states(), enabled); }
  // Window work belongs to the main loop; a save from elsewhere waits for it.
  Status refresh_quick_overlay(const settings::Settings& settings) override {
    Shell* s = &shell_;
    return shell_.app().main_loop().call([s, settings] { return app::refresh_quick_overlay(*s, settings); },
                                         platform::MainLoopLimit::window_step);
  }

 private:
  Shell& shell_;
};

}  // namespace

std::shared_ptr<settings::SettingsEffects> make_settings_effects(Shell& shell) {
  return std::make_shared<ShellSettingsEffects>(shell);
}

}  // namespace vexlo::app
