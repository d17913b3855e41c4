// The package writer's journal lines, checkpoints and saves through the
// mounted owner, and what a rebuild of the package finds afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "saving_fixture.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/saving/document_witness.h"
#include "vexlo/nle/saving/package_writes.h"
#include "vexlo/nle/saving/write_steps.h"

namespace vexlo::nle {

using vexlo::nle::packages::checkpoint_file_name;
using vexlo::nle::packages::create_nle_package;
using vexlo::nle::packages::journal_record_text;
using vexlo::nle::saving::append_recovery_journal_line;
using vexlo::nle::saving::check_document_session;
using vexlo::nle::saving::kUpdateByteLimit;
using vexlo::nle::saving::nle_append_recovery_journal;
using vexlo::nle::saving::nle_checkpoint_project;
using vexlo::nle::saving::nle_save_project;
using vexlo::nle::saving::nle_update_changed;
using vexlo::nle::saving::nle_update_retire;
using vexlo::nle::saving::session_window;

namespace {

using json::Value;
using testing::read_text;
using testing::valid_document;
using testing::write_text;

using Writer = testing::SavingFixture;

// Runs 22 edits through one owner, with generation and revision kept equal, then checks the
// refusals that follow. Checkpoints fall at 10 and 20 and a save at 15, so the rebuild is compared
// with a journal alone, right after a checkpoint, and after a save between two checkpoints.
TEST_F(Writer, EditsJournalledCheckpointedAndSaved) {
  Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  for (std::uint64_t rev = 2; rev <= 23; ++rev) {
    doc = testing::edited(doc, rev);
    // The owner has to admit the new state first: the append is checked against it, and a line for
    // a state not yet admitted is refused, as revision 24 shows below.
    ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "ok");
    ASSERT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), rev, testing::add_asset_patch(rev))),
              "ok")
        << rev;
    if (rev % 10 == 0) {
      auto checkpoint = nle_checkpoint_project(s, "nle-editor", path.string(), doc);
      ASSERT_TRUE(checkpoint.ok()) << checkpoint.error().code;
      EXPECT_EQ(*checkpoint, (path / "recovery/checkpoints" / checkpoint_file_name(rev)).string());
      // The checkpoint holds the edits so far, so the journal starts again empty. After the one at
      // 20 it gathers only the records 21, 22 and 23.
      EXPECT_EQ(read_text(path / "recovery/journal.jsonl"), "");
    }
    if (rev == 15) {
      ASSERT_EQ(text(nle_save_project(s, "nle-editor", path.string(), doc)), "ok");
    }
    EXPECT_EQ(rebuilt(path), doc) << rev;
  }
  // A line that does not lead to the admitted state writes nothing.
  const std::string journal = read_text(path / "recovery/journal.jsonl");
  EXPECT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), 24, testing::add_asset_patch(24))),
            "NLE_UPDATE_SNAPSHOT_NOT_ADMITTED");
  // Revision 24 is still not admitted, yet the reply names the patches: their shape, an array, is
  // checked before the admitted state.
  EXPECT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), 24, Value::object())),
            "NLE recovery patches are invalid");
  EXPECT_EQ(read_text(path / "recovery/journal.jsonl"), journal);
  Value unrevised = doc;
  unrevised.erase("revision");
  EXPECT_EQ(text(nle_checkpoint_project(s, "nle-editor", path.string(), unrevised)), "NLE revision is invalid");
  // The project save marks the generation saved; the owner can go.
  ASSERT_EQ(text(nle_save_project(s, "nle-editor", path.string(), doc)), "ok");
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", owner)), "ok");
  // The session still holds the document, so the refusal now comes from the missing owner and not
  // from the session.
  EXPECT_EQ(text(nle_save_project(s, "nle-editor", path.string(), doc)), "NLE_UPDATE_STALE_OWNER");
  EXPECT_EQ(text(nle_checkpoint_project(s, "nle-editor", path.string(), doc)), "NLE_UPDATE_STALE_OWNER");
  // A checkpoint too large to store is refused as such before its package
  // and owner are looked at.
  Value huge = doc;
  // The padding alone fills the limit, so the other fields push the document over it. The owner is
  // already retired, and the reply differs from the stale owner above, which shows that size is
  // checked first.
  huge["pad"] = std::string(kUpdateByteLimit, 'x');
  EXPECT_EQ(text(nle_checkpoint_project(s, "nle-editor", path.string(), huge)), "NLE_UPDATE_DOCUMENT_TOO_LARGE");
}

TEST_F(Writer, TornLastRecordIsCutBeforeTheNextLine) {
  Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  doc = testing::edited(doc, 2);
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, doc, true)), "ok");
  ASSERT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), 2, testing::add_asset_patch(2))), "ok");
  const std::string whole = read_text(path / "recovery/journal.jsonl");
  // A crash in the middle of the next record leaves part of it.
  ASSERT_EQ(text(append_recovery_journal_line(path, 3, testing::add_asset_patch(3))), "ok");
  const std::string full = read_text(path / "recovery/journal.jsonl");
  // Seven bytes off the end take the newline and the last six characters of record 3. Record 2
  // before it stays whole.
  ASSERT_EQ(::truncate((path / "recovery/journal.jsonl").c_str(), static_cast<off_t>(full.size() - 7)), 0);

  // A new owner (a new process) mounts the package as it is and goes on.
  s.inventory->destroyed("nle-editor");
  // Observing the label again makes a new window with a session of its own, so the document has to
  // be registered there before the mount. Project.json was never saved after creation, hence
  // revision 1.
  ASSERT_TRUE(s.inventory->observe("nle-editor").ok());
  ASSERT_TRUE(check_document_session(*s.sessions, *session_window(s, "nle-editor"), valid_document(1), path).ok());
  // Mounts at revision 2, which is what project.json and the one whole record give; the torn
  // record counts for nothing.
  const std::string next = mount(path, 2, doc, true);
  doc = testing::edited(doc, 3);
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", next, 3, doc, true)), "ok");
  ASSERT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), 3, testing::add_asset_patch(3))), "ok");
  // Had the torn part stayed, the new record would have been joined to it on one unreadable line.
  EXPECT_EQ(read_text(path / "recovery/journal.jsonl"), whole + journal_record_text(testing::add_asset_patch(3), 3) + "\n");
  EXPECT_EQ(rebuilt(path), doc);
}

TEST_F(Writer, KeptStateFollowsChangesMadeBehindTheOwner) {
  Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  for (std::uint64_t rev = 2; rev <= 3; ++rev) {
    doc = testing::edited(doc, rev);
    ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "ok");
    ASSERT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), rev, testing::add_asset_patch(rev))),
              "ok");
  }
  // A checkpoint another program drops in changes what a rebuild finds: the
  // kept state must not hide it.
  Value other = valid_document(50);
  testing::write_checkpoint(path, checkpoint_file_name(50), 50);
  other = testing::edited(other, 51);
  // The generation counts the owner's changes and goes on from 3 to 4, while the document's
  // revision jumps to 51.
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, 4, other, true)), "ok");
  // The patch leads to the admitted state only from the checkpoint at 50. Applied to the state
  // kept at revision 3, it would give a document still carrying r2 and r3, which `other` was never
  // given.
  ASSERT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), 51, testing::add_asset_patch(51))), "ok");
  EXPECT_EQ(rebuilt(path), other);
}

TEST_F(Writer, JournalAppendRefusedWithoutTheWindowsSession) {
  Value doc = valid_document(1);
  // Created directly and not through `package`, so the window's session never hears of it. No
  // owner is mounted either, but the reply is about the session.
  EXPECT_TRUE(create_nle_package(dir / "Loose", doc).ok());
  const auto path = std::filesystem::canonical(dir / "Loose.vexlo");
  EXPECT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), 2, testing::add_asset_patch(2))),
            "REELS_DOCUMENT_NOT_ADMITTED");
  EXPECT_EQ(text(nle_save_project(s, "nle-editor", path.string(), doc)), "REELS_DOCUMENT_NOT_ADMITTED");
  // The refusal comes before the journal is opened for writing, so not even an empty file is left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path / "recovery/journal.jsonl"));
}

}  // namespace
}  // namespace vexlo::nle
