#pragma once
// An update preparation driven to the editor's saved phase on top of the
// saving fixture: shared by the close hold's tests and the tests of the
// holds that come after it, which need the same saved, acknowledged editor.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "saving_fixture.h"
#include "vexlo/nle/saving/document_owner.h"
#include "vexlo/nle/saving/package_writes.h"
#include "vexlo/nle/saving/write_steps.h"

namespace vexlo::nle::testing {

using vexlo::nle::saving::OwnerRef;
using vexlo::nle::saving::PackageWrite;
using vexlo::nle::saving::PreparationWitness;
using vexlo::nle::saving::persist_nle_package_document;
using vexlo::nle::saving::write_saved_project_and_reset_journal;

struct PreparationFixture : SavingFixture {
  // Starts a preparation in which only the editor holds a window document;
  // the two native owners every preparation needs save their one file each.
  // The witness of the editor's participant.
  PreparationWitness begin_preparation() {
    namespace us = update_safety;
    EXPECT_TRUE(s.safety->set_window_roles(*s.inventory->find("main"), {}).ok());
    const std::vector<std::pair<us::CallerIdentity, std::string>> natives = {
        {us::CallerIdentity::native(us::NativeComponent::Preferences), (dir / "settings.json").string()},
        {us::CallerIdentity::native(us::NativeComponent::UserLibrary), (dir / "library.json").string()}};
    std::vector<us::OwnerIdentity> native_owners;
    for (const auto& [caller, file] : natives) {
      auto registered = s.safety->register_update_owner(caller, std::nullopt, 1, {us::OwnedResource(file, 0)});
      EXPECT_TRUE(registered.ok());
      if (registered.ok()) native_owners.push_back(*registered);
    }
    std::vector<us::WindowIdentity> windows;
    for (auto& [label, identity] : s.inventory->windows()) windows.push_back(identity);
    auto inventory = s.safety->capture_inventory_witness(windows);
    EXPECT_TRUE(inventory.ok());
    auto begun = s.safety->start_update_preparation(*inventory, us::UpdateSafety::kPreparationDeadlineMs);
    EXPECT_TRUE(begun.ok()) << text_of_error(begun.error());
    for (std::size_t i = 0; i < native_owners.size(); ++i) {
      auto lease = s.safety->begin_strict_preparation_save(natives[i].first, {native_owners[i], begun->operation, 1},
                                                           us::OwnedResource(natives[i].second, 0));
      EXPECT_TRUE(lease.ok()) << text_of_error(lease.error());
      EXPECT_TRUE(us::run_under_update_lease(*lease).ok());
      EXPECT_TRUE(us::complete_update_lease(std::move(*lease), false).ok());
      EXPECT_TRUE(
          s.safety->acknowledge_owner_ready(natives[i].first, {native_owners[i], begun->operation, 1}).ok());
    }
    for (const auto& participant : begun->participants)
      if (participant.window_label == std::optional<std::string>("nle-editor"))
        return PreparationWitness{"nle-editor", participant.owner, begun->operation, participant.revision};
    ADD_FAILURE() << "no editor participant";
    return {};
  }

  // The editor's preparation save of `doc`, then its acknowledgement.
  void save_for_preparation(const OwnerRef& owner, const std::filesystem::path& path, const json::Value& doc,
                            const PreparationWitness& witness) {
    namespace us = update_safety;
    const auto project = path / "project.json", journal = path / "recovery/journal.jsonl";
    PackageWrite write;
    write.snapshot = &doc;
    write.check_generation = true;
    write.generation = witness.generation;
    write.witness = witness;
    write.touched = {project, journal};
    write.step = [&]() -> Result<std::string> {
      VX_TRY(write_saved_project_and_reset_journal(project, journal, doc));
      return std::string();
    };
    ASSERT_EQ(text(persist_nle_package_document(*owner, write)), "ok");
    ASSERT_TRUE(s.safety
                    ->acknowledge_owner_ready(us::CallerIdentity::window(*s.inventory->find("nle-editor")),
                                              us::SaveWitness{witness.owner, witness.operation, witness.generation})
                    .ok());
  }
};

}  // namespace vexlo::nle::testing
