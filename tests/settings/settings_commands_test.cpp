// The settings commands through the real command table: argument texts and
// replies in the pages' form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "settings_commands.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::settings {
namespace {

class InlineHost : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  platform::InlineMainLoop loop_;
  std::vector<std::string> window_labels() const override { return {"main"}; }
};

class SettingsCommands : public ::testing::Test {
 protected:
  SettingsCommands() : app_(host_), runtime_(1, 1), dispatcher_(table_, app_, runtime_) {}
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) / "cfg").c_str(), 1);
    register_settings_commands(table_, states_);
    state_ = std::make_shared<SettingsState>();
    states_.settings = state_;
  }
  void TearDown() override { runtime_.shutdown(); }

  commands::Reply call(const std::string& name, const std::string& args) {
    commands::Reply out;
    commands::Call c;
    c.name = name;
    c.payload = *json::parse_value(args);
    c.window = commands::Window{"main"};
    c.reply = commands::ReplyChannel([&](commands::Reply r) { out = std::move(r); });
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c))) << name;
    return out;
  }

  InlineHost host_;
  vexlo::app::ProgramStates states_;
  commands::App app_;
  commands::CommandTable table_;
  commands::TaskRuntime runtime_;
  commands::Dispatcher dispatcher_;
  std::shared_ptr<SettingsState> state_;
};

TEST_F(SettingsCommands, RepliesAndArgumentTexts) {
  commands::Reply settings = call("get_settings", "{}");
  EXPECT_EQ(settings.data, write_settings_reply_json(default_settings()));
  EXPECT_EQ(call("set_shortcut_recording", "{}").data,
            "invalid args `active` for command `set_shortcut_recording`: command set_shortcut_recording missing "
            "required key active");
  EXPECT_EQ(call("set_shortcut_recording", R"({"active":"yes"})").data,
            "invalid args `active` for command `set_shortcut_recording`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(call("save_settings", R"({"settings":{}})").data,
            "invalid args `settings` for command `save_settings`: missing field `shortcut`");
  EXPECT_EQ(call("get_settings_clipboard", "{}").data, "null");
  EXPECT_EQ(call("get_interface_theme", "{}").data, "\"system\"");
  EXPECT_EQ(call("get_preferences_recovery", "{}").data, "null") << "no file needs recovery";
  EXPECT_EQ(call("set_default_annotation_color", R"({"color":"#12345"})").data, "Invalid color");
  EXPECT_EQ(call("poll_print_screen_shortcut", "{}").data, "null");
  commands::Reply usage = call("get_usage_statistics", "{}");
  EXPECT_EQ(usage.data.rfind(R"({"totalCaptures":0,"totalOcr":0,"totalVideoDurationMs":0,"todayActions":0,"days":[)", 0), 0u);

  Settings next = default_settings();
  next.interfaceTheme = "dark";
  commands::Reply saved = call("save_settings", R"({"settings":)" + write_settings_reply_json(next) + "}");
  EXPECT_TRUE(saved.ok()) << saved.data;
  EXPECT_EQ(call("get_interface_theme", "{}").data, "\"dark\"");
}

// While a shortcut is recorded the keyboard is read: without a shortcut
// facility no key is down, with one its combination comes back.
TEST_F(SettingsCommands, PrintScreenPollReadsTheKeyboardOnlyWhileRecording) {
  EXPECT_TRUE(call("set_shortcut_recording", R"({"active":true})").ok());
  EXPECT_EQ(call("poll_print_screen_shortcut", "{}").data, "null");
  state_->keyboard_state = [] {
    platform::KeyboardState keys;
    keys.print_screen = keys.control = true;
    return keys;
  };
  EXPECT_EQ(call("poll_print_screen_shortcut", "{}").data, "\"Ctrl+PrintScreen\"");
  EXPECT_TRUE(call("set_shortcut_recording", R"({"active":false})").ok());
  EXPECT_EQ(call("poll_print_screen_shortcut", "{}").data, "null");
}

}  // namespace
}  // namespace vexlo::settings
