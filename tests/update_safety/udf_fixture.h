/*
 * Gives the shared data folder code a desktop whose windows, environments and interface loop a
 * test can change, while the engine's processes are real children. The fixture links sleep under
 * the engine's process names, starts one network and two web processes, and describes two windows
 * that share one folder, context and network process. Process lists come from the platform's own
 * listing, with pids added by the test. Taking a hold goes through the same desktop object, so
 * changes to it must be made before the call they should affect.
 */
#pragma once
// A desktop for the shared web data folder tests: windows and environments
// set by the test, the engine's processes read from /proc, where the test
// starts children named as the web engine names its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "proc_start_time.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/web_processes.h"
#include "vexlo/update_safety/shared_udf.h"

namespace vexlo::update_safety::testing {

namespace fs = std::filesystem;

// A loop whose jobs run at once until `stall_from` posts were made; later
// ones wait in a queue, as on an interface thread that stopped answering.
class StallingLoop final : public platform::MainLoop {
 public:
  // The count goes up before the comparison: with stall_from at 3 the first two jobs run inside
  // post and the third and later ones are queued. Nothing here runs the queue, so a test that
  // wants those jobs done must take them out itself.
  void post(std::function<void()> job) override {
    if (++posts >= stall_from) queued.push_back(std::move(job));
    else job();
  }
  // Says no for each caller, even though post runs jobs on the calling thread.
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
  Result<UdfScope> live_window_handles() override { return windows; }
  // A label without an entry fails, so a test makes one window unreadable by erasing it from the
  // map.
  Result<WindowEnvironment> window_environment(std::string_view label) override {
    auto found = environments.find(std::string(label));
    if (found == environments.end()) return code_only("PROBE_FAILED");
    return found->second;
  }
  // The context handle is ignored. The counter rises before the listing, so calls that fail are
  // counted too, and the pids in extra need not belong to running processes.
  Result<std::vector<std::int64_t>> environment_processes(std::uintptr_t) override {
    ++inventories;
    auto engine = platform::list_web_engine_processes();
    if (!engine.ok()) return engine.error();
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

class UdfFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("VEXLO_TEST_TMP");
    // The pid in the name keeps test programs that run at the same time apart.
    root = fs::path(tmp ? tmp : "/tmp") / ("udf-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    for (const char* name : {"WebKitNetworkProcess", "WebKitWebProcess"}) {
      // Creating a link fails when the name exists, so anything left under it goes first.
      fs::remove(root / name);
      fs::create_symlink("/bin/sleep", root / name);
    }
    // The canonical path needs an existing folder and resolves links in the temporary path, so it
    // is taken after the folder is made.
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
    // Sleeps for 600 seconds, so that the process outlasts a test.
    options.arguments = {"600"};
    auto child = platform::ChildProcess::spawn(options);
    EXPECT_TRUE(child.ok());
    return std::move(child).value();
  }

  // A refused hold is recorded as a test failure and gives null, so callers must check before
  // using the pointer.
  std::unique_ptr<HeldSharedUdf> hold(std::uint64_t operation = 7) {
    auto held = take_shared_udf_hold(desktop, operation, "app.vexlo.desktop", folder, desktop.windows);
    EXPECT_TRUE(held.ok()) << (held.ok() ? "" : text_of_error(held.error()));
    return held.ok() ? std::move(*held) : nullptr;
  }

  fs::path root;
  std::string folder;
  FakeDesktop desktop;
  platform::ChildProcess network;
  std::vector<platform::ChildProcess> web;
};

}  // namespace vexlo::update_safety::testing
