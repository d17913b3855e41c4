// The update close hold of the editor's document owner, with a real
// preparation of update safety driven to its saved phase.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "saving_fixture.h"
#include "vexlo/nle/saving/close_hold.h"
#include "vexlo/nle/saving/package_writes.h"
#include "vexlo/nle/saving/write_steps.h"

namespace vexlo::nle {
namespace {

using json::Value;
namespace us = update_safety;
using testing::valid_document;

struct CloseHold : testing::SavingFixture {};

TEST_F(CloseHold, HoldsASavedDocumentAndSeesAWriter) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner_id = mount(path, 7, doc, true);
  ASSERT_EQ(text(nle_update_save(s, "nle-editor", owner_id, 7, doc)), "ok");
  auto owner = nle_window_owner_for_package(s, "nle-editor", path);
  ASSERT_TRUE(owner.ok());

  // Only the editor holds a window document here; the two native owners
  // every preparation needs save their one file each.
  ASSERT_TRUE(s.safety->set_window_roles(*s.inventory->find("main"), {}).ok());
  const std::vector<std::pair<us::CallerIdentity, std::string>> natives = {
      {us::CallerIdentity::native(us::NativeComponent::Preferences), (dir / "settings.json").string()},
      {us::CallerIdentity::native(us::NativeComponent::UserLibrary), (dir / "library.json").string()}};
  std::vector<us::OwnerIdentity> native_owners;
  for (const auto& [caller, file] : natives) {
    auto registered = s.safety->register_update_owner(caller, std::nullopt, 1, {us::OwnedResource(file, 0)});
    ASSERT_TRUE(registered.ok());
    native_owners.push_back(*registered);
  }
  std::vector<us::WindowIdentity> windows;
  for (auto& [label, identity] : s.inventory->windows()) windows.push_back(identity);
  auto inventory = s.safety->capture_inventory_witness(windows);
  ASSERT_TRUE(inventory.ok());
  auto begun = s.safety->start_update_preparation(*inventory, us::UpdateSafety::kPreparationDeadlineMs);
  ASSERT_TRUE(begun.ok()) << begun.error().debug_text();
  for (std::size_t i = 0; i < natives.size(); ++i) {
    auto lease = s.safety->begin_strict_preparation_save(natives[i].first, {native_owners[i], begun->operation, 1},
                                                         us::OwnedResource(natives[i].second, 0));
    ASSERT_TRUE(lease.ok()) << lease.error().debug_text();
    ASSERT_TRUE(us::run_under_update_lease(*lease).ok());
    ASSERT_TRUE(us::complete_update_lease(std::move(*lease), false).ok());
    ASSERT_TRUE(s.safety->acknowledge_owner_ready(natives[i].first, {native_owners[i], begun->operation, 1}).ok());
  }
  const us::PreparationParticipant* found = nullptr;
  for (const auto& participant : begun->participants)
    if (participant.window_label == std::optional<std::string>("nle-editor")) found = &participant;
  ASSERT_NE(found, nullptr);
  const us::PreparationParticipant& p = *found;
  const PreparationWitness witness{"nle-editor", p.owner, begun->operation, p.revision};
  const auto snapshot = nle_window_snapshot(s, "nle-editor");
  EXPECT_EQ(text(preflight_nle_document_owner(*owner, witness, snapshot)), "NLE_UPDATE_PREPARATION_NOT_READY");

  // The preparation save of the owner, then its acknowledgement.
  const auto project = path / "project.json", journal = path / "recovery/journal.jsonl";
  PackageWrite write;
  write.snapshot = &doc;
  write.check_generation = true;
  write.generation = 7;
  write.witness = witness;
  write.touched = {project, journal};
  write.step = [&]() -> CodeResult<std::string> {
    VX_TRY(write_saved_project_and_reset_journal(project, journal, doc));
    return std::string();
  };
  ASSERT_EQ(text(persist_nle_package_document(**owner, write)), "ok");
  ASSERT_TRUE(s.safety
                  ->acknowledge_owner_ready(us::CallerIdentity::window(*s.inventory->find("nle-editor")),
                                            us::SaveWitness{p.owner, begun->operation, 7})
                  .ok());

  PreparationWitness stale = witness;
  stale.generation = 6;
  EXPECT_EQ(text(preflight_nle_document_owner(*owner, stale, snapshot)), "NLE_UPDATE_UNSAVED");
  stale = witness;
  stale.window_label = "main";
  EXPECT_EQ(text(preflight_nle_document_owner(*owner, stale, snapshot)), "NLE_UPDATE_STALE_PREPARATION");

  auto token = preflight_nle_document_owner(*owner, witness, snapshot);
  ASSERT_TRUE(token.ok()) << token.error().text;
  EXPECT_EQ(text(verify_nle_close_token(**token)), "ok");
  // Held: the owner writes nothing and cannot be retired.
  EXPECT_EQ(text(nle_save_project(s, "nle-editor", path.string(), doc)), "NLE_UPDATE_RECOVERY_REQUIRED");
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", owner_id)), "NLE_UPDATE_RECOVERY_REQUIRED");

  // Another opener for writing breaks the lease (or, where the file system
  // gives none, changes the bytes): the re-check sees it.
  const bool leased = (*token)->files()[0].held.leased;
  const int fd = ::open(project.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (!leased) {
    ASSERT_EQ(::write(fd, " ", 1), 1);
  }
  ::close(fd);
  EXPECT_EQ(text(verify_nle_close_token(**token)), "NLE_UPDATE_HELD_FILE_CHANGED");

  token->reset();
  EXPECT_FALSE((*owner)->state_for_test().close_operation.has_value());
}

}  // namespace
}  // namespace vexlo::nle
