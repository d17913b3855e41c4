#pragma once
// The reels commands on a real command table and dispatcher with update
// safety, its window inventory, the media states and the editor's saving
// states; the windows' native handles are fixed numbers, as a host without
// X11 windows gives them, and the folder chooser is a stand-in.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>
#include <memory>
#include <string>

#include "../commands/call_and_wait.h"
#include "../image_editor/event_host.h"
#include "reels_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/nle/reels/reels_commands.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/update_safety/window_inventory.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::testing {

using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::manage_nle_saving_states;
using vexlo::nle::saving::nle_saving_services;
using vexlo::nle::saving::register_nle_saving_commands;

// The windows' handles as the test lists them.
class HandleTable final : public reels::ReelsWindowHandles {
 public:
  // The map is shared with the fixture, so handles a test adds or erases later are seen by the
  // next lookup.
  explicit HandleTable(std::shared_ptr<std::map<std::string, std::uint64_t>> handles) : handles_(std::move(handles)) {}
  std::optional<std::uint64_t> handle(std::string_view label) override {
    auto it = handles_->find(std::string(label));
    // A label that is not listed gives no handle rather than zero, which keeps an unknown window
    // apart from one with a number.
    if (it == handles_->end()) return std::nullopt;
    return it->second;
  }

 private:
  std::shared_ptr<std::map<std::string, std::uint64_t>> handles_;
};

// The folder the test chose for the chooser.
class ChosenFolder final : public reels::ReelsFolderChooser {
 public:
  explicit ChosenFolder(std::shared_ptr<std::optional<std::string>> chosen) : chosen_(std::move(chosen)) {}
  // An empty optional stands for a chooser closed without a folder.
  std::optional<std::string> choose() override { return *chosen_; }

 private:
  std::shared_ptr<std::optional<std::string>> chosen_;
};

// The update preparation sees the editor and the main window open.
class EditorAndMain final : public update_safety::UnbuiltPreparationHost {
 public:
  // The same two labels are entered in the window inventory by the fixture's constructor; the two
  // lists have to agree.
  std::vector<std::string> open_windows() override { return {"nle-editor", "main"}; }
};

// Members are built in the order they are declared, and that order matters: app needs host,
// inventory needs safety, and dispatcher needs table, app and runtime. Moving one of them above
// what it depends on would hand over an object not yet built.
struct ReelsCommandFixture : ::testing::Test {
  ReelsCommandFixture() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    // The same object fills each of the state parameters. Its members are set only after this
    // registration, so they are not yet in place while it runs.
    reels::register_reels_commands(table, states, states, states, states);
    register_nle_saving_commands(table, states, states, states);
    states.update_safety = safety;
    states.window_inventory = inventory;
    media::manage_media_states(states);
    manage_nle_saving_states(app, states);
    states.reels_sessions = std::make_shared<reels::ReelsSessionRegistry>();
    // Both windows have to be known to the inventory before any preparation starts, since
    // begin_preparation looks up "main" and takes its window list from there.
    for (const char* label : {"nle-editor", "main"}) EXPECT_TRUE(inventory->observe(label).ok());
    states.reels_window_handles = std::make_shared<HandleTable>(handles);
    states.preparation_commands = std::make_shared<update_safety::PreparationCommands>(inventory, std::make_shared<EditorAndMain>(), false);
    states.reels_folder_chooser = std::make_shared<ChosenFolder>(chosen);
  }
  // The task runtime stops before any member is destroyed, so no running command can touch the
  // states or the temporary folder after they are gone.
  ~ReelsCommandFixture() override { runtime.shutdown(); }

  std::string call(const std::string& name, const json::Value& args, const std::string& window = "nle-editor") {
    return commands::testing::call_and_wait(dispatcher, name, json::to_compact(args), window);
  }
  // Arguments exactly as written (numbers the page may send).
  std::string call_text(const std::string& name, const std::string& args, const std::string& window = "nle-editor") {
    return commands::testing::call_and_wait(dispatcher, name, args, window);
  }
  // The calling window matters to later calls: a package created from "main" is refused to
  // "nle-editor" when that window stores captions in it.
  std::string create(const json::Value& project, const std::string& window = "nle-editor") {
    return call("nle_reels_create", {{"parentPath", dir.path().string()}, {"project", project}}, window);
  }
  // Mounting addresses the project by its path, whereas changed below addresses it by an owner id.
  std::string mount(const std::string& path, std::uint64_t generation, const json::Value& project, bool committed) {
    return call("reels_update_mount",
                {{"projectPath", path}, {"generation", generation}, {"project", project}, {"committed", committed}});
  }
  std::string changed(const std::string& owner, std::uint64_t generation, const json::Value& project, bool committed) {
    return call("reels_update_changed",
                {{"ownerId", owner}, {"generation", generation}, {"project", project}, {"committed", committed}});
  }
  // Built from the same app and states as the commands, so a test sees the saving state that the
  // commands work on.
  NleSavingServices saving() { return nle_saving_services(app, states, states, states); }

  // Starts an update preparation in which the two native owners every
  // preparation needs have saved their one file each; what it began.
  std::optional<update_safety::PreparationBegun> begin_preparation() {
    namespace us = update_safety;
    // The dereference relies on the constructor having observed "main".
    EXPECT_TRUE(safety->set_window_roles(*inventory->find("main"), {}).ok());
    // The order of this list counts: owners[i] is filled from natives[i], and the saving loop
    // below pairs them by index again.
    const std::vector<std::pair<us::CallerIdentity, std::string>> natives = {
        {us::CallerIdentity::native(us::NativeComponent::Preferences), (dir / "settings.json").string()},
        {us::CallerIdentity::native(us::NativeComponent::UserLibrary), (dir / "library.json").string()}};
    std::vector<us::OwnerIdentity> owners;
    for (const auto& [caller, file] : natives) {
      // Each owner registers generation 1 and one file, and the save and the acknowledgement below
      // name the same generation and file.
      auto registered = safety->register_update_owner(caller, std::nullopt, 1, {us::OwnedResource(file, 0)});
      EXPECT_TRUE(registered.ok());
      if (registered.ok()) owners.push_back(*registered);
    }
    std::vector<us::WindowIdentity> windows;
    for (auto& [label, identity] : inventory->windows()) windows.push_back(identity);
    // The witness is taken from the windows known at this moment, after the owners are registered,
    // and the preparation is started on it.
    auto witness = safety->capture_inventory_witness(windows);
    if (!witness.ok()) return std::nullopt;
    auto begun = safety->start_update_preparation(*witness, us::UpdateSafety::kPreparationDeadlineMs);
    EXPECT_TRUE(begun.ok()) << text_of_error(begun.error());
    if (!begun.ok()) return std::nullopt;
    // For each owner the steps must keep this order: take a lease for its file, run under it,
    // complete it, then acknowledge the owner as ready. Completing moves the lease away, so
    // nothing may use it afterwards.
    for (std::size_t i = 0; i < owners.size(); ++i) {
      auto lease = safety->begin_strict_preparation_save(natives[i].first, {owners[i], begun->operation, 1},
                                                         us::OwnedResource(natives[i].second, 0));
      EXPECT_TRUE(lease.ok());
      EXPECT_TRUE(us::run_under_update_lease(*lease).ok());
      EXPECT_TRUE(us::complete_update_lease(std::move(*lease), false).ok());
      EXPECT_TRUE(safety->acknowledge_owner_ready(natives[i].first, {owners[i], begun->operation, 1}).ok());
    }
    return std::move(begun).value();
  }

  image_editor::testing::EventHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
  // The inventory is built on the safety object, so both have to describe the same windows
  // throughout a test.
  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory =
      std::make_shared<update_safety::RuntimeWindowInventory>(*safety);
  std::shared_ptr<std::map<std::string, std::uint64_t>> handles =
      std::make_shared<std::map<std::string, std::uint64_t>>(
          std::map<std::string, std::uint64_t>{{"nle-editor", 0x3a00007}, {"main", 0x2c00003}});
  // Starts empty, so the chooser returns no folder until a test sets one.
  std::shared_ptr<std::optional<std::string>> chosen = std::make_shared<std::optional<std::string>>();
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  // Declared last and therefore destroyed first, which is fine only because the destructor has
  // already stopped the runtime.
  TempDir dir;
};

}  // namespace vexlo::nle::testing
