// The update close hold of the editor's document owner, with a real
// preparation of update safety driven to its saved phase.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "preparation_fixture.h"
#include "vexlo/nle/saving/close_hold.h"
#include "vexlo/nle/saving/install_holds.h"
#include "vexlo/nle/saving/package_writes.h"
#include "vexlo/nle/saving/write_steps.h"

namespace vexlo::nle {

using vexlo::nle::saving::NleDocumentCloseRequest;
using vexlo::nle::saving::NleWindowInventoryHold;
using vexlo::nle::saving::OwnerRef;
using vexlo::nle::saving::PreparationWitness;
using vexlo::nle::saving::nle_document_close_step;
using vexlo::nle::saving::nle_save_project;
using vexlo::nle::saving::nle_update_changed;
using vexlo::nle::saving::nle_update_retire;
using vexlo::nle::saving::nle_update_save;
using vexlo::nle::saving::nle_window_inventory_step;
using vexlo::nle::saving::nle_window_owner_for_package;
using vexlo::nle::saving::nle_window_snapshot;
using vexlo::nle::saving::preflight_nle_document_owner;
using vexlo::nle::saving::verify_nle_close_token;

namespace {

using json::Value;
namespace us = update_safety;
using testing::valid_document;

struct CloseHold : testing::PreparationFixture {
  // A "Film" package mounted in the editor window and saved at revision 7,
  // with the window's owner of it.
  struct Mounted {
    Value doc;
    std::filesystem::path path;
    std::string owner_id;
    OwnerRef owner;
  };
  void mount_saved_film(Mounted& m) {
    m.doc = valid_document(1);
    m.path = package("Film", m.doc);
    m.owner_id = mount(m.path, 7, m.doc, true);
    ASSERT_EQ(text(nle_update_save(s, "nle-editor", m.owner_id, 7, m.doc)), "ok");
    auto owner = nle_window_owner_for_package(s, "nle-editor", m.path);
    ASSERT_TRUE(owner.ok());
    m.owner = *owner;
  }
};

TEST_F(CloseHold, HoldsASavedDocumentAndSeesAWriter) {
  Mounted film;
  ASSERT_NO_FATAL_FAILURE(mount_saved_film(film));

  const PreparationWitness witness = begin_preparation();
  const auto snapshot = nle_window_snapshot(s, "nle-editor");
  EXPECT_EQ(text(preflight_nle_document_owner(film.owner, witness, snapshot)), "NLE_UPDATE_PREPARATION_NOT_READY");
  save_for_preparation(film.owner, film.path, film.doc, witness);
  const auto project = film.path / "project.json";

  PreparationWitness stale = witness;
  stale.generation = 6;
  EXPECT_EQ(text(preflight_nle_document_owner(film.owner, stale, snapshot)), "NLE_UPDATE_UNSAVED");
  stale = witness;
  stale.window_label = "main";
  EXPECT_EQ(text(preflight_nle_document_owner(film.owner, stale, snapshot)), "NLE_UPDATE_STALE_PREPARATION");

  auto token = preflight_nle_document_owner(film.owner, witness, snapshot);
  ASSERT_TRUE(token.ok()) << token.error().code;
  EXPECT_EQ(text(verify_nle_close_token(**token)), "ok");
  // Held: the owner writes nothing and cannot be retired.
  EXPECT_EQ(text(nle_save_project(s, "nle-editor", film.path.string(), film.doc)), "NLE_UPDATE_RECOVERY_REQUIRED");
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", film.owner_id)), "NLE_UPDATE_RECOVERY_REQUIRED");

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
  // The writer is remembered, whether its bytes or only its opening were
  // seen: the record is no longer the save the close was prepared for.
  EXPECT_EQ(text(verify_nle_close_token(**token)), "NLE_UPDATE_CLOSE_CHANGED");

  token->reset();
  EXPECT_FALSE(film.owner->state_for_test().close_operation.has_value());
}

// The re-check is the whole check of the saved close: a token whose
// snapshot or witness is not the held save's is refused with the code of
// the step that differs, and an unchanged one passes.
TEST_F(CloseHold, TheReCheckComparesTheWholeSave) {
  Mounted film;
  ASSERT_NO_FATAL_FAILURE(mount_saved_film(film));
  const PreparationWitness witness = begin_preparation();
  save_for_preparation(film.owner, film.path, film.doc, witness);
  const auto snapshot = nle_window_snapshot(s, "nle-editor");
  const auto with = [&](const char* key, Value value) {
    Value doc = film.doc;
    doc[key] = std::move(value);
    return std::make_shared<const Value>(std::move(doc));
  };
  PreparationWitness later = witness, other_operation = witness;
  later.generation += 1;
  other_operation.operation += 1;
  const struct {
    const char* name;
    std::shared_ptr<const Value> snapshot;
    PreparationWitness witness;
    const char* answer;
  } rows[] = {
      {"the held save", snapshot, witness, "ok"},
      {"one value changed", with("activeSequenceId", "s2"), witness, "NLE_UPDATE_CLOSE_CHANGED"},
      {"another id", with("id", "doc-2"), witness, "NLE_UPDATE_CLOSE_CHANGED"},
      {"an empty id", with("id", ""), witness, "NLE_UPDATE_DOCUMENT_ID"},
      {"a text revision", with("revision", "7"), witness, "NLE_UPDATE_DOCUMENT_REVISION"},
      {"a negative revision", with("revision", -1), witness, "NLE_UPDATE_DOCUMENT_REVISION"},
      {"no snapshot", nullptr, witness, "NLE_UPDATE_CLOSE_CHANGED"},
      {"another generation", snapshot, later, "NLE_UPDATE_CLOSE_CHANGED"},
      {"another operation", snapshot, other_operation, "NLE_UPDATE_Core(StaleOperation)"},
  };
  for (const auto& row : rows) {
    auto held = preflight_nle_document_owner(film.owner, witness, snapshot);
    ASSERT_TRUE(held.ok()) << row.name << ": " << held.error().code;
    {
      const saving::NleCloseToken token(film.owner, row.witness, row.snapshot);
      EXPECT_EQ(text(verify_nle_close_token(token)), row.answer) << row.name;
    }
    held->reset();
  }
}

TEST_F(CloseHold, InstallPreflightHoldsTheEditorDocument) {
  Mounted film;
  ASSERT_NO_FATAL_FAILURE(mount_saved_film(film));
  const PreparationWitness witness = begin_preparation();
  save_for_preparation(film.owner, film.path, film.doc, witness);

  auto inventory = std::make_shared<NleWindowInventoryHold>();
  const auto preflight = [&](std::uint64_t running, NleDocumentCloseRequest request) {
    return us::run_install_preflight(
        {nle_window_inventory_step(s, inventory), nle_document_close_step(s, running, std::move(request))});
  };
  PreparationWitness other_owner = witness;
  other_owner.owner.id += 1;
  const struct {
    std::uint64_t running;
    NleDocumentCloseRequest request;
    const char* refusal;
  } refused[] = {
      {witness.operation + 1, {"nle-editor", witness}, "NLE_DOCUMENT_CLOSE_WRONG_OPERATION"},
      {witness.operation, {"main", witness}, "NLE_UPDATE_WRONG_WINDOW"},
      {witness.operation, {"nle-editor", other_owner}, "NLE_UPDATE_STALE_OWNER"},
  };
  for (const auto& row : refused) {
    auto result = preflight(row.running, row.request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(text_of_error(result.error()), row.refusal);
    // The inventory frozen by the first step was released again.
    EXPECT_FALSE(film.owner->state_for_test().close_operation.has_value());
  }

  auto held = preflight(witness.operation, {"nle-editor", witness});
  ASSERT_TRUE(held.ok()) << text_of_error(held.error());
  EXPECT_EQ(held->size(), 2u);
  EXPECT_TRUE(held->check_before_install().ok());
  EXPECT_EQ(film.owner->state_for_test().close_operation, witness.operation);
  // While held the owner writes nothing and owner changes are refused.
  EXPECT_EQ(text(nle_save_project(s, "nle-editor", film.path.string(), film.doc)), "NLE_UPDATE_RECOVERY_REQUIRED");
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", film.owner_id, 8, film.doc, true)), "NLE_UPDATE_WINDOW_OWNER_FROZEN");
  // A second preflight finds the inventory frozen.
  auto twice = preflight(witness.operation, {"nle-editor", witness});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(text_of_error(twice.error()), "NLE_UPDATE_WINDOW_ALREADY_FROZEN");

  // A program that changes project.json behind the hold is seen before
  // installing.
  const int fd = ::open((film.path / "project.json").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, " ", 1), 1);
  ::close(fd);
  auto checked = held->check_before_install();
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(text_of_error(checked.error()), "NLE_UPDATE_HELD_FILE_CHANGED");

  held->release();
  EXPECT_FALSE(film.owner->state_for_test().close_operation.has_value());
  auto again = inventory->prepare(s);
  EXPECT_TRUE(again.ok());
}

// project.json changed by another program after the preparation's save:
// the close refuses with the owner's external change, and from then on the
// owner needs recovery: every later close and write is refused so.
TEST_F(CloseHold, AFileChangedAfterTheSaveRefusesEveryLaterClose) {
  Mounted film;
  ASSERT_NO_FATAL_FAILURE(mount_saved_film(film));
  const PreparationWitness witness = begin_preparation();
  save_for_preparation(film.owner, film.path, film.doc, witness);
  std::ofstream(film.path / "project.json", std::ios::app) << ' ';

  const auto snapshot = nle_window_snapshot(s, "nle-editor");
  EXPECT_EQ(text(preflight_nle_document_owner(film.owner, witness, snapshot)), "NLE_UPDATE_EXTERNAL_CHANGE");
  EXPECT_TRUE(film.owner->state_for_test().recovery_required);
  EXPECT_EQ(text(preflight_nle_document_owner(film.owner, witness, snapshot)), "NLE_UPDATE_RECOVERY_REQUIRED");
  EXPECT_FALSE(film.owner->state_for_test().close_operation.has_value());
  // The other program's bytes are not written over, by any of the writes.
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", film.owner_id, 7, film.doc)), "NLE_UPDATE_RECOVERY_REQUIRED");
  EXPECT_EQ(text(nle_save_project(s, "nle-editor", film.path.string(), film.doc)), "NLE_UPDATE_RECOVERY_REQUIRED");
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", film.owner_id)), "NLE_UPDATE_RECOVERY_REQUIRED");
}

// A held file rewritten behind the hold: the re-check refuses, and the
// owner, needing recovery, refuses a close or write of the project again.
TEST_F(CloseHold, AFileRewrittenBehindTheHoldRefusesTheNextClose) {
  Mounted film;
  ASSERT_NO_FATAL_FAILURE(mount_saved_film(film));
  const PreparationWitness witness = begin_preparation();
  save_for_preparation(film.owner, film.path, film.doc, witness);
  const auto snapshot = nle_window_snapshot(s, "nle-editor");
  auto token = preflight_nle_document_owner(film.owner, witness, snapshot);
  ASSERT_TRUE(token.ok()) << token.error().code;
  // Replaced at its film.path, as an editor that writes a new file and renames
  // it over the old one does.
  const auto project = film.path / "project.json";
  std::ofstream(film.path / "project.json.new") << "{}";
  std::filesystem::rename(film.path / "project.json.new", project);
  EXPECT_EQ(text(verify_nle_close_token(**token)), "NLE_UPDATE_HELD_FILE_CHANGED");
  EXPECT_EQ(text(verify_nle_close_token(**token)), "NLE_UPDATE_CLOSE_CHANGED") << "the change is remembered";
  token->reset();
  EXPECT_EQ(text(preflight_nle_document_owner(film.owner, witness, snapshot)), "NLE_UPDATE_RECOVERY_REQUIRED");
  EXPECT_EQ(text(nle_save_project(s, "nle-editor", film.path.string(), film.doc)), "NLE_UPDATE_RECOVERY_REQUIRED");
}

}  // namespace
}  // namespace vexlo::nle
