// The recognition commands through the real command table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ocr_commands.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/app/program_states.h"

namespace vexlo::ocr {
namespace {

// Commands are called by name through a dispatcher, and their JSON replies are compared as text,
// while this host records the names of emitted events and ignores scripts and targeted events. The
// commands reach the OCR service through the shared program states, and the test keeps its own
// pointer to the text state so that it can fill the group behind them.
class NoHost : public commands::AppHost {
 public:
  void emit(std::string_view event, const json::Value&) override { events.emplace_back(event); }
  std::vector<std::string> events;
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  platform::InlineMainLoop loop_;
  std::vector<std::string> window_labels() const override { return {}; }
};

TEST(OcrCommands, ModelStatusAndGroupStatus) {
  NoHost host;
  vexlo::app::ProgramStates states;
  commands::App app(host);
  commands::CommandTable table;
  register_ocr_commands(table, states);
  commands::TaskRuntime runtime(1, 1);
  commands::Dispatcher dispatcher(table, app, runtime);
  const auto dir = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) / "models";
  std::filesystem::create_directories(dir);
  for (const char* name : {"det.onnx", "eslav-rec.onnx"}) std::ofstream(dir / name) << "x";
  auto text = std::make_shared<OcrTextState>();
  std::vector<std::uint64_t> told;
  // Assigned after the commands are registered, so they must look the service up in states when
  // called. The callback refers to told, which has to outlive the service's use.
  states.ocr = std::make_shared<OcrService>(OcrService{text, dir, [&told](std::uint64_t n) { told.push_back(n); }});

  auto call = [&](const char* name) {
    std::string out;
    commands::Call c;
    // The reply is written into a local by reference, so it has to arrive before
    // handle_command_call returns.
    c.name = name;
    c.reply = commands::ReplyChannel([&](commands::Reply r) { out = r.data; });
    EXPECT_TRUE(dispatcher.handle_command_call(std::move(c)));
    return out;
  };
  // Without the dictionary the models are not ready.
  EXPECT_EQ(call("get_model_status"), "{\"ready\":false,\"directory\":" + json::quote(dir.string()) + "}");
  std::ofstream(dir / "eslav-dict.txt") << "a\n";
  // The same service now answers ready, so the folder is checked on each call.
  EXPECT_EQ(call("get_model_status"), "{\"ready\":true,\"directory\":" + json::quote(dir.string()) + "}");
  EXPECT_EQ(call("get_group_status"), R"({"text":null,"items":0,"characters":0})");

  text->with_group([](OcrTextGroupData& group) {
    group.entries[1] = "один";
    group.entries[2] = "two";
  });
  // 4 letters, 2 line breaks and 3 letters make 9.
  EXPECT_EQ(call("get_group_status"), R"({"text":"один\n\ntwo","items":2,"characters":9})");
  EXPECT_EQ(call("clear_group"), "2");
  EXPECT_EQ(call("clear_group"), "0");
  // The callback receives the number removed, and an empty clear still reports 0 and emits its
  // event.
  EXPECT_EQ(told, (std::vector<std::uint64_t>{2, 0}));
  EXPECT_EQ(host.events, (std::vector<std::string>{"ocr-group-changed", "ocr-group-changed"}));
  EXPECT_EQ(call("get_group_status"), R"({"text":null,"items":0,"characters":0})");
  runtime.shutdown();
}

}  // namespace
}  // namespace vexlo::ocr
