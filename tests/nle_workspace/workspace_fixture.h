/*
 * Runs workspace commands by name and shows both their answer and the window steps they led to. A
 * call goes through the dispatcher to the registered handler, which reaches the fake windows
 * through the shared program states; events sent on the way collect in the host. The fake and the
 * states hold the same window inventory, so a window built or destroyed by the fake is what update
 * safety sees. A test sets the fake's failures before the call and reads the steps and failure
 * events after it.
 */
#pragma once
// The workspace commands on a real command table with the editor's saving
// and package commands, update safety and its window inventory; the window
// toolkit is a stand-in that records each step and can be told to fail.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../commands/call_and_wait.h"
#include "../image_editor/event_host.h"
#include "../nle_packages/package_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/nle/commands/package_commands.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/saving/window_inventory_hold.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/nle/workspace/workspace_commands.h"
#include "vexlo/nle/workspace/workspace_window.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/update_safety/window_inventory.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::testing {

using vexlo::nle::workspace::NleWorkspaceWindows;
using vexlo::nle::workspace::kWorkspaceOpenFailedEvent;
using vexlo::nle::workspace::register_nle_workspace_commands;
using vexlo::nle::editor_commands::register_nle_packages_commands;
using vexlo::nle::saving::NleWindowInventoryHold;
using vexlo::nle::saving::manage_nle_saving_states;
using vexlo::nle::saving::register_nle_saving_commands;

// The toolkit's steps as they were asked for, in order.
struct FakeEditorWindows final : NleWorkspaceWindows {
  // The inventory must be the one given to the states, or the windows built here would go
  // unnoticed there.
  explicit FakeEditorWindows(std::shared_ptr<update_safety::RuntimeWindowInventory> tracked)
      : inventory(std::move(tracked)) {}

  bool editor_exists() override {
    // Commands may run on the runtime's threads while the test reads from its own, hence the lock.
    std::lock_guard lock(mu);
    return exists;
  }
  Status build_editor(const std::string& page) override {
    // Recorded before either failure, so a build that goes wrong still appears among the steps.
    record("build " + page);
    // A toolkit can fail by throwing or by returning an error. With both set, the exception wins.
    if (throw_on_build) throw std::runtime_error("the toolkit gave way");
    if (!fail_build.empty()) return make_error("WINDOW", fail_build);
    {
      // The lock covers just the flag and is released before the inventory is called.
      std::lock_guard lock(mu);
      exists = true;
    }
    // As the shell does: a new window is tracked from its creation.
    (void)inventory->observe("nle-editor");
    return {};
  }
  Status run_in_editor(const std::string& script) override {
    record("script " + script);
    return {};
  }
  Status show_editor() override {
    record("show");
    return {};
  }
  Status focus_editor() override {
    record("focus");
    return {};
  }
  // Takes any label and reports it to the inventory as gone, but the editor's flag changes for its
  // own label alone.
  Status destroy_window(const std::string& label) override {
    record("destroy " + label);
    if (label == "nle-editor") {
      std::lock_guard lock(mu);
      exists = false;
    }
    inventory->destroyed(label);
    return {};
  }

  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory;
  // Guards exists and steps. The two failure settings are read without it, so set them while no
  // command is running.
  std::mutex mu;
  bool exists = false;
  std::vector<std::string> steps;
  std::string fail_build;  // the toolkit's text of a failing build
  bool throw_on_build = false;

  void record(std::string step) {
    std::lock_guard lock(mu);
    steps.push_back(std::move(step));
  }
  // Hands over the steps and empties the list, so the next check sees what happened since this
  // one.
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return std::exchange(steps, {});
  }
};

struct WorkspaceFixture : ::testing::Test {
  WorkspaceFixture() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    register_nle_workspace_commands(table, states, states, states, states, states);
    register_nle_packages_commands(table, states, states, states, states, states, states);
    register_nle_saving_commands(table, states, states, states);
    // The states are filled after registration, so handlers find these objects when they run and
    // not while being registered.
    states.update_safety = safety;
    states.window_inventory = inventory;
    media::manage_media_states(states);
    manage_nle_saving_states(app, states);
    // Calls come from "main" by default, so that window is made known first.
    EXPECT_TRUE(inventory->observe("main").ok());
    states.nle_workspace_windows = fake;
  }
  // The runtime stops before any member is destroyed. The dispatcher, declared last but one, would
  // otherwise go first while tasks might still use it.
  ~WorkspaceFixture() override { runtime.shutdown(); }

  std::string call(const std::string& name, const json::Value& args, const std::string& window = "main") {
    return commands::testing::call_and_wait(dispatcher, name, json::to_compact(args), window);
  }
  // Picks the payloads of the failed-open event in the order sent and leaves other events out.
  std::vector<json::Value> failures() {
    std::vector<json::Value> out;
    for (auto& [event, payload] : host.events())
      if (event == kWorkspaceOpenFailedEvent) out.push_back(payload);
    return out;
  }
  std::shared_ptr<NleWindowInventoryHold> section() { return states.nle_window_inventory_hold; }

  image_editor::testing::EventHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
  // Built from safety and then passed to the fake, so these three must keep their order of
  // declaration.
  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory =
      std::make_shared<update_safety::RuntimeWindowInventory>(*safety);
  std::shared_ptr<FakeEditorWindows> fake = std::make_shared<FakeEditorWindows>(inventory);
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  TempDir dir;
};

}  // namespace vexlo::nle::testing
