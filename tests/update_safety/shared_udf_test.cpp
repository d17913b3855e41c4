// The shared web data folder check and its hold, over real child processes
// named as the web engine names its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vexlo/platform/process.h"
#include "vexlo/platform/web_processes.h"
#include "vexlo/update_safety/shared_udf.h"

namespace vexlo::update_safety {
namespace {

namespace fs = std::filesystem;

// A loop whose jobs run at once until `stall_from` posts were made; later
// ones wait in a queue, as on an interface thread that stopped answering.
class StallingLoop final : public platform::MainLoop {
 public:
  void post(std::function<void()> job) override {
    if (++posts >= stall_from) queued.push_back(std::move(job));
    else job();
  }
  bool on_main_thread() const override { return false; }
  int posts = 0;
  int stall_from = 1 << 30;
  std::deque<std::function<void()>> queued;
};

class FakeDesktop final : public UdfDesktop {
 public:
  platform::MainLoop& interface_loop() override { return loop; }
  std::chrono::milliseconds reply_limit() override { return limit; }
  std::string application_id() override { return "app.vexlo.desktop"; }
  Result<UdfScope, std::string> live_window_handles() override { return windows; }
  Result<WindowEnvironment, std::string> window_environment(std::string_view label) override {
    auto found = environments.find(std::string(label));
    if (found == environments.end()) return std::string("PROBE_FAILED");
    return found->second;
  }
  Result<std::vector<std::int64_t>, std::string> environment_processes(std::uintptr_t) override {
    ++inventories;
    auto engine = platform::list_web_engine_processes();
    if (!engine.ok()) return engine.error().message;
    std::vector<std::int64_t> pids(engine->pids.begin(), engine->pids.end());
    pids.insert(pids.end(), extra.begin(), extra.end());
    return pids;
  }

  StallingLoop loop;
  std::chrono::milliseconds limit{10000};
  UdfScope windows;
  std::map<std::string, WindowEnvironment> environments;
  std::vector<std::int64_t> extra;
  int inventories = 0;
};

// Start time as /proc shows it, read here on its own.
std::uint64_t proc_start_time(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::stoull(field);
}

class SharedUdf : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("VEXLO_TEST_TMP");
    root = fs::path(tmp ? tmp : "/tmp") / ("udf-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    for (const char* name : {"WebKitNetworkProcess", "WebKitWebProcess"}) {
      fs::remove(root / name);
      fs::create_symlink("/bin/sleep", root / name);
    }
    folder = fs::canonical(root / "data").string();
    network = start("WebKitNetworkProcess");
    web.push_back(start("WebKitWebProcess"));
    web.push_back(start("WebKitWebProcess"));
    desktop.windows = {{"main", 11}, {"nle-editor", 12}};
    const std::uintptr_t context = 0x1234;
    for (const auto& [label, handle] : desktop.windows)
      desktop.environments[label] = {folder, context, static_cast<std::uint32_t>(network.pid())};
  }
  void TearDown() override { fs::remove_all(root); }

  platform::ChildProcess start(const char* name) {
    platform::ChildOptions options;
    options.program = (root / name).string();
    options.arguments = {"600"};
    auto child = platform::ChildProcess::spawn(options);
    EXPECT_TRUE(child.ok());
    return std::move(child).value();
  }

  std::unique_ptr<HeldSharedUdf> hold(std::uint64_t operation = 7) {
    auto held = take_shared_udf_hold(desktop, operation, "app.vexlo.desktop", folder, desktop.windows);
    EXPECT_TRUE(held.ok()) << (held.ok() ? "" : held.error());
    return held.ok() ? std::move(*held) : nullptr;
  }

  fs::path root;
  std::string folder;
  FakeDesktop desktop;
  platform::ChildProcess network;
  std::vector<platform::ChildProcess> web;
};

TEST_F(SharedUdf, EngineProcessesAreTheProgramsOwnChildren) {
  auto engine = platform::list_web_engine_processes();
  ASSERT_TRUE(engine.ok());
  std::vector<std::uint32_t> expected = {std::uint32_t(network.pid()), std::uint32_t(web[0].pid()),
                                         std::uint32_t(web[1].pid())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(engine->pids, expected);
  EXPECT_EQ(engine->network, std::uint32_t(network.pid()));
}

TEST_F(SharedUdf, IdentitiesNameEveryHeldProcessTwiceAlike) {
  auto held = hold();
  ASSERT_TRUE(held);
  auto first = held->guardian_process_identities(7);
  auto second = held->guardian_process_identities(7);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*first, *second);
  ASSERT_EQ(first->size(), 3u);
  for (std::size_t i = 0; i < first->size(); ++i) {
    const ProcessIdentity& identity = (*first)[i];
    if (i > 0) {
      EXPECT_LT((*first)[i - 1].pid, identity.pid);
    }
    EXPECT_EQ(identity.created, proc_start_time(int(identity.pid)));
  }
  EXPECT_EQ(held->guardian_process_identities(8).error(), "UPDATE_UDF_HOLD_STALE");
  EXPECT_TRUE(held->release().ok());
  EXPECT_EQ(held->check_hold().error(), "UPDATE_UDF_HOLD_LOST");
  EXPECT_EQ(held->guardian_process_identities(7).error(), "UPDATE_UDF_HOLD_LOST");
  EXPECT_EQ(held->release().error(), "UPDATE_UDF_HOLD_RELEASE_FAILED");
}

TEST_F(SharedUdf, AProcessThatEndsOrStartsChangesTheScope) {
  auto held = hold();
  ASSERT_TRUE(held);
  ASSERT_TRUE(web[1].kill_group().ok());
  while (true) {  // until the kernel has ended it (it stays unreaped)
    auto ended = web[1].main_exit();
    ASSERT_TRUE(ended.ok());
    if (*ended) break;
    usleep(1000);
  }
  EXPECT_EQ(held->guardian_process_identities(7).error(), "UPDATE_UDF_PROCESS_SCOPE_CHANGED");
  EXPECT_TRUE(held->release().ok());

  auto again = hold(9);
  ASSERT_TRUE(again);
  web.push_back(start("WebKitWebProcess"));
  EXPECT_EQ(again->guardian_process_identities(9).error(), "UPDATE_UDF_PROCESS_SCOPE_CHANGED");
  desktop.extra = {std::int64_t(web[0].pid())};  // listed twice
  EXPECT_EQ(again->guardian_process_identities(9).error(), "UPDATE_UDF_PROCESS_INVENTORY_INVALID");
  EXPECT_TRUE(again->release().ok());
}

TEST_F(SharedUdf, EnvironmentChecks) {
  auto check = [&](const UdfScope& scope, std::string_view id = "app.vexlo.desktop") {
    auto checked = check_shared_udf_environment(desktop, id, folder, scope);
    return checked.ok() ? std::string("ok") : checked.error();
  };
  EXPECT_EQ(check(desktop.windows), "ok");
  EXPECT_EQ(check({{"nle-editor", 12}}), "UPDATE_UDF_SCOPE_CHANGED");  // no main
  EXPECT_EQ(check(desktop.windows, "app.vexlo.other"), "UPDATE_UDF_SCOPE_CHANGED");
  EXPECT_EQ(check({{"main", 11}}), "UPDATE_UDF_SCOPE_CHANGED");  // a live window outside it
  EXPECT_EQ(check_shared_udf_environment(desktop, "app.vexlo.desktop", (root / "gone").string(), desktop.windows)
                .error(),
            "UPDATE_UDF_EXPECTED_PATH_MISSING");
  // Another written form of the same folder matches.
  EXPECT_TRUE(check_shared_udf_environment(desktop, "app.vexlo.desktop", folder + "/./", desktop.windows).ok());

  desktop.environments["nle-editor"].browser_pid += 1;
  EXPECT_EQ(check(desktop.windows), "UPDATE_UDF_ENVIRONMENT_MISMATCH");
  desktop.environments["nle-editor"] = desktop.environments["main"];
  desktop.environments["nle-editor"].data_folder = root.string();
  EXPECT_EQ(check(desktop.windows), "UPDATE_UDF_ENVIRONMENT_MISMATCH");
  desktop.environments.erase("nle-editor");
  EXPECT_EQ(check(desktop.windows), "PROBE_FAILED");
}

TEST_F(SharedUdf, HoldRefusals) {
  desktop.environments["main"].browser_pid = 1;  // not one of ours
  desktop.environments["nle-editor"].browser_pid = 1;
  EXPECT_EQ(take_shared_udf_hold(desktop, 7, "app.vexlo.desktop", folder, desktop.windows).error(),
            "UPDATE_UDF_HOLD_BROWSER_MISSING");
  desktop.environments["main"].browser_pid = desktop.environments["nle-editor"].browser_pid = network.pid();
  desktop.extra = {0};
  EXPECT_EQ(take_shared_udf_hold(desktop, 7, "app.vexlo.desktop", folder, desktop.windows).error(),
            "UPDATE_UDF_HOLD_INVALID_PROCESS");
  desktop.extra.clear();
  EXPECT_EQ(take_shared_udf_hold(desktop, 0, "app.vexlo.desktop", folder, desktop.windows).error(),
            "UPDATE_UDF_HOLD_STALE_OBSERVATION");
}

// The interface thread answers the observations, then stalls: the hold
// step times out, and when the thread comes back the step never runs, so
// no hold is left that nobody would release.
TEST_F(SharedUdf, AHoldItsCallerGaveUpOnIsNeverStored) {
  desktop.limit = std::chrono::milliseconds(20);
  desktop.loop.stall_from = 5;  // two observations of two windows answered
  EXPECT_EQ(take_shared_udf_hold(desktop, 7, "app.vexlo.desktop", folder, desktop.windows).error(),
            "UPDATE_UDF_HOLD_CALLBACK_MISSING");
  ASSERT_EQ(desktop.loop.queued.size(), 1u);
  const int inventories = desktop.inventories;
  for (auto& job : desktop.loop.queued) job();
  EXPECT_EQ(desktop.inventories, inventories);
}

}  // namespace
}  // namespace vexlo::update_safety
