// The settings commands through the real command table: argument texts and
// replies in the pages' form.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

#include "../commands/main_loop_stand_in.h"
#include "settings_commands.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::settings {
namespace {

// Stands in for the window side of the program: emitted events are dropped, and the one window it
// reports is "main", the label that call() puts on its commands.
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
  // Members are built in the order they are declared below, so host_, app_, table_ and runtime_
  // already exist when dispatcher_ is given them. The table is still empty at this point; SetUp
  // fills it before the first call.
  SettingsCommands() : app_(host_), runtime_(1, 1), dispatcher_(table_, app_, runtime_) {}
  void SetUp() override {
    // VEXLO_TEST_TMP must be set, because a path cannot be built from the null pointer that getenv
    // returns for a missing variable.
    setenv("XDG_CONFIG_HOME", (std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) / "cfg").c_str(), 1);
    // The settings pointer goes into states_ only after registration, so the commands have to look
    // it up through states_ when they run, not when they are registered.
    register_settings_commands(table_, states_);
    state_ = std::make_shared<SettingsState>();
    states_.settings = state_;
  }
  // Stops the runtime while the state, dispatcher and table are all alive; destruction starts with
  // the last member, state_, and works upwards.
  void TearDown() override { runtime_.shutdown(); }

  // The saves answer from their queue: the call waits for the reply.
  commands::Reply call(const std::string& name, const std::string& args) {
    // The promise is shared with the reply channel, not kept on the stack: a reply that comes
    // after the 60 second wait has given up still finds a live promise.
    auto out = std::make_shared<std::promise<commands::Reply>>();
    auto answered = out->get_future();
    commands::Call c;
    c.name = name;
    c.payload = *json::parse_value(args);
    c.window = commands::Window{"main"};
    c.reply = commands::ReplyChannel([out](commands::Reply r) { out->set_value(std::move(r)); });
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c))) << name;
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return commands::Reply::reject("no reply");
    return answered.get();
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
  // A missing key and a key of the wrong type share the "invalid args" head, but the reason after
  // the colon differs.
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
  // Five digits are refused; the six of "#12AB34" are accepted in the last test.
  EXPECT_EQ(call("set_default_annotation_color", R"({"color":"#12345"})").data, "Invalid color");
  EXPECT_EQ(call("poll_print_screen_shortcut", "{}").data, "null");
  commands::Reply usage = call("get_usage_statistics", "{}");
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // contents of "days" open.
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
  // state_ is the same object the commands use, so replacing its keyboard reader here changes what
  // the next poll sees.
  state_->keyboard_state = [] {
    platform::KeyboardState keys;
    keys.print_screen = keys.control = true;
    return keys;
  };
  EXPECT_EQ(call("poll_print_screen_shortcut", "{}").data, "\"Ctrl+PrintScreen\"");
  EXPECT_TRUE(call("set_shortcut_recording", R"({"active":false})").ok());
  // The fake keyboard still reports both keys down, so the null comes from the recording flag
  // alone.
  EXPECT_EQ(call("poll_print_screen_shortcut", "{}").data, "null");
}

// A save waits for the settings document (here held by the test, as another
// write of it would hold it); the main loop goes on answering meanwhile, and
// the saves sent one after another are stored in that order once it is free.
TEST_F(SettingsCommands, MainLoopAnswersWhileASaveWaitsAndSavesKeepTheirOrder) {
  using commands::testing::dispatch_on;
  commands::testing::add_loop_ping(table_);
  commands::testing::LoopReplies replies;
  auto save_of = [](const std::string& theme) {
    Settings next = default_settings();
    next.interfaceTheme = theme;
    return *json::parse_value(R"({"settings":)" + write_settings_reply_json(next) + "}");
  };
  {
    // The inner block ends the loop before the order of replies is read, and replies is declared
    // outside it so that it outlives the loop.
    commands::testing::MainLoopStandIn loop;
    auto held = state_->documents.coordinator->lock_settings();
    ASSERT_TRUE(held.ok());
    dispatch_on(loop, dispatcher_, replies, "dark", "save_settings", save_of("dark"), "main");
    dispatch_on(loop, dispatcher_, replies, "light", "save_settings", save_of("light"), "main");
    dispatch_on(loop, dispatcher_, replies, "color", "set_default_annotation_color",
                *json::parse_value(R"({"color":"#12AB34"})"), "main");
    // Sent last but expected to be answered first, since it does not need the settings lock that
    // the three saves are waiting for.
    dispatch_on(loop, dispatcher_, replies, "ping", commands::testing::kLoopPing, json::Value::object(), "main");
    auto ping = replies.wait_for("ping", std::chrono::seconds(20));
    EXPECT_TRUE(ping && ping->data == "\"pong\"") << "the main loop did not answer while a save waited";
    // now() does not wait. The check means something because the ping was sent after this save and
    // has already been answered.
    EXPECT_FALSE(replies.now("dark").has_value()) << "the save answered while the document was held";
    // Lets the saves go (on the old road, the loop itself waited here).
    { auto released = std::move(*held); }
    for (const char* tag : {"dark", "light", "color"}) {
      auto saved = replies.wait_for(tag);
      ASSERT_TRUE(saved.has_value()) << tag;
      EXPECT_TRUE(saved->ok()) << tag << ": " << saved->data;
    }
  }
  EXPECT_EQ(replies.order(), (std::vector<std::string>{"ping", "dark", "light", "color"}));
  EXPECT_EQ(call("get_interface_theme", "{}").data, "\"light\"") << "the last save sent is the one stored";
  // Both theme saves carried the default annotation colour, so this value can only come from the
  // colour command sent after them.
  EXPECT_EQ(state_->snapshot().editor.annotationColor, "#12AB34");
}

}  // namespace
}  // namespace vexlo::settings
