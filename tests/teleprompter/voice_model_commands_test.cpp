// The voice-model commands through the real command table: the licence
// refusal, the listing's folder, unknown ids with their lease completed, the
// busy root, the refusal during an update preparation, and an operation
// that needs repair leaving update admission blocked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "../media/no_host.h"
#include "teleprompter_commands.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/teleprompter/voice_model_store.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::teleprompter {
namespace {

namespace fs = std::filesystem;
namespace us = update_safety;

const std::string kId = "nemotron-3.5-streaming-multilingual-160ms-int8";

// Each test sends JSON through the registered command table with call(), then looks at what the
// command left on disk under root() and in the lease counts of safety_. Members are built in
// declared order, so host_ must stand before app_, and table_, app_ and runtime_ before
// dispatcher_, which takes all three.
class VoiceModelCommands : public ::testing::Test {
 protected:
  VoiceModelCommands() : app_(host_), runtime_(1, 1), dispatcher_(table_, app_, runtime_) {
    register_teleprompter_commands(table_, states_, states_);
    // The constructor body runs after every member is built, so safety_ is ready here although it
    // is declared last. The commands get a copy, and the tests rely on that copy sharing its state
    // with safety_: the leases a command takes show up in safety_.counts().
    states_.update_safety = std::make_shared<us::UpdateSafety>(safety_);
  }
  void SetUp() override {
    // A folder named after the running test keeps the tests apart, so each one starts without a
    // model root. VEXLO_TEST_TMP must be set.
    const fs::path data = fs::path(std::getenv("VEXLO_TEST_TMP")) /
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  void TearDown() override { runtime_.shutdown(); }

  // Reads the variable that SetUp set, so the path is valid only after SetUp. It names the folder
  // without creating it.
  fs::path root() const { return fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo/models/teleprompter-voice"; }

  // Sends one command and blocks until it is answered. The args must be valid JSON, because the
  // parse result is dereferenced at once. A command that keeps its reply channel but never answers
  // would hang the test here.
  commands::Reply call(const std::string& name, const std::string& args) {
    // The callback shares ownership of the promise, so the promise lives as long as the reply
    // channel holds the callback. A second reply would make set_value throw.
    auto reply = std::make_shared<std::promise<commands::Reply>>();
    auto answer = reply->get_future();
    commands::Call c;
    c.name = name;
    c.payload = *json::parse_value(args);
    c.window = commands::Window{"main"};
    c.reply = commands::ReplyChannel([reply](commands::Reply r) { reply->set_value(std::move(r)); });
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c)));
    return answer.get();
  }
  std::size_t leases() { return safety_.counts()->leases; }
  std::size_t abandoned() { return safety_.counts()->abandoned_leases; }

  media::testing::NoHost host_;
  vexlo::app::ProgramStates states_;
  commands::App app_;
  commands::CommandTable table_;
  commands::TaskRuntime runtime_;
  commands::Dispatcher dispatcher_;
  us::UpdateSafety safety_ = us::new_update_safety();
};

TEST_F(VoiceModelCommands, ListDeleteVerifyAndTheLicence) {
  auto refused = call("install_teleprompter_voice_model", R"({"modelId":")" + kId + R"(","licenseAccepted":false})");
  EXPECT_EQ(refused.data, "Accept the model license before downloading");
  // The refusal comes before any work on disk: no root is created and no lease stays open.
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(safety_.counts()->leases, 0u);

  // Deleting before the folder exists creates nothing.
  EXPECT_EQ(call("delete_teleprompter_voice_model", R"({"modelId":")" + kId + R"("})").data, "null");
  EXPECT_FALSE(fs::exists(root()));

  auto listed = call("get_teleprompter_voice_models", "{}");
  ASSERT_EQ(listed.kind, commands::Reply::Kind::Json) << listed.data;
  auto value = json::parse_value(listed.data);
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE((*value)["directory"].get<std::string>().ends_with("models/teleprompter-voice"));
  // The listing, unlike the refused install and the delete above, creates the root.
  EXPECT_TRUE(fs::is_directory(root()));
  ASSERT_EQ((*value)["models"].size(), 1u);
  for (const char* flag : {"packageDownloaded", "packageVerified", "runtimeInstalled", "performanceVerified",
                           "voiceFollowAvailable"})
    EXPECT_FALSE((*value)["models"][0][flag].get<bool>()) << flag;

  // With nothing installed, verification answers the JSON value false instead of failing.
  EXPECT_EQ(call("verify_teleprompter_voice_model", R"({"modelId":")" + kId + R"("})").data, "false");
  for (const char* name : {"install_teleprompter_voice_model", "verify_teleprompter_voice_model",
                           "delete_teleprompter_voice_model"})
    EXPECT_EQ(call(name, R"({"modelId":"other","licenseAccepted":true})").data, "Unknown Teleprompter Voice model")
        << name;
  // A build without the package's address cannot download it.
  auto install = call("install_teleprompter_voice_model", R"({"modelId":")" + kId + R"(","licenseAccepted":true})");
  // rfind with position 0 matches only at the start, so this is a prefix test. The rest of the
  // text depends on the transfer error and is left open.
  EXPECT_EQ(install.data.rfind("Download Voice model: ", 0), 0u) << install.data;
  // The failed commands above count too: a refusal or a failed download must still complete its
  // lease, or it would appear here or among the abandoned ones.
  EXPECT_EQ(leases(), 0u) << "every lease was completed";
  EXPECT_EQ(abandoned(), 0u);
  // A payload without licenseAccepted is rejected; the missing flag is not read as consent.
  EXPECT_EQ(call("install_teleprompter_voice_model", R"({"modelId":")" + kId + R"("})").kind,
            commands::Reply::Kind::Rejection);
}

TEST_F(VoiceModelCommands, BusyRootAndUpdatePreparation) {
  // A second store on the same folder shares the lock with the one the commands use, so holding it
  // here makes them see a busy root.
  auto store = open_voice_model_store(root());
  ASSERT_TRUE(store.ok());
  {
    // The lock lasts to the end of this block. It has to be released before the preparation part,
    // so that the refusals there come from update safety and not from the lock.
    auto held = try_lock_voice_model_root(*store);
    ASSERT_TRUE(held.ok());
    const std::string busy = "Voice model root is busy; retry after the active operation";
    EXPECT_EQ(call("delete_teleprompter_voice_model", R"({"modelId":")" + kId + R"("})").data, busy);
    EXPECT_EQ(call("verify_teleprompter_voice_model", R"({"modelId":")" + kId + R"("})").data, busy);
    EXPECT_EQ(call("install_teleprompter_voice_model", R"({"modelId":")" + kId + R"(","licenseAccepted":true})").data,
              busy);
    // The listing does not need the lock to answer, so it succeeds while the other three are
    // turned away.
    EXPECT_EQ(call("get_teleprompter_voice_models", "{}").kind, commands::Reply::Kind::Json);
  }
  // A preparation needs its native owners; with it under way every command is refused.
  for (auto component : {us::NativeComponent::Preferences, us::NativeComponent::UserLibrary})
    ASSERT_TRUE(safety_.register_update_owner(us::CallerIdentity::native(component), std::nullopt, 0,
                                              {us::OwnedResource((root() / std::to_string(static_cast<int>(component))).string(), 0)})
                    .ok());
  // The witness is captured after both owners are registered, then handed to the preparation.
  auto witness = safety_.capture_inventory_witness({});
  ASSERT_TRUE(witness.ok());
  ASSERT_TRUE(safety_.start_update_preparation(*witness, 30000).ok());
  for (const char* name : {"get_teleprompter_voice_models", "install_teleprompter_voice_model",
                           "verify_teleprompter_voice_model", "delete_teleprompter_voice_model"}) {
    auto reply = call(name, R"({"modelId":")" + kId + R"(","licenseAccepted":true})");
    EXPECT_EQ(reply.data.rfind("Voice model update safety: ", 0), 0u) << name << ": " << reply.data;
  }
}

TEST_F(VoiceModelCommands, RepairFailureKeepsAdmissionBlocked) {
  // The folder's place is taken by a file: the repair cannot create it.
  fs::create_directories(root().parent_path());
  // The temporary stream closes at the end of the statement, leaving a regular file where the
  // listing needs a folder.
  std::ofstream(root()) << "in the way";
  auto reply = call("get_teleprompter_voice_models", "{}");
  EXPECT_EQ(reply.data.rfind("Create model directory: ", 0), 0u) << reply.data;
  EXPECT_TRUE(reply.data.ends_with("; native recovery required; update admission remains blocked")) << reply.data;
  // The lease is left abandoned instead of completed. This count is the visible trace of the
  // blocked admission that the message announces.
  EXPECT_EQ(abandoned(), 1u);
}

}  // namespace
}  // namespace vexlo::teleprompter
