// Presentations and quick outputs while an update operation is saved: a
// legacy presentation held as saved, a presentation recording held as its
// package or (adopted) its assets, and superseded once the engine moved on.
#include <gtest/gtest.h>

#include <filesystem>

#include "../update_safety/fixtures.h"
#include "media_test_support.h"
#include "recording_package_support.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/presentation_holds.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::code_of;
using testing::write_file;

// Follows presentation holds through an update operation that is begun first and counts as saved
// only after save() has acknowledged it for all. A hold records what was on disk or in the engine
// when it was made, and later checks compare it with the present file, operation or recording
// state. Tests therefore call save() at the point where the expected code changes, not in the
// constructor. If the operation cannot begin, op stays 0 and the failed expectation is reported.
struct SavedOperation {
  SavedOperation() {
    auto begun = p.begin();
    EXPECT_TRUE(begun.ok());
    if (begun.ok()) op = begun->operation;
  }
  void save() { EXPECT_TRUE(p.ack_all(op).ok()); }
  update_safety::testing::Populated p;
  std::uint64_t op = 0;
};

TEST(LegacyPresentationHold, HeldAsSavedForItsOperation) {
  testing::Scratch dir;
  const std::string talk = dir / "Talk.vexlo.json";
  write_file(talk, R"({"id":"t"})");
  // Loads the store from disk on each call, so a hold sees only what an earlier step really wrote
  // there.
  auto load = [&] { return std::move(*load_media_grant_store(dir / "grants", 1000ms)); };
  SavedOperation update;

  // The operation is not saved yet either, but the missing saved record is what gets reported, so
  // the record is checked before the state of the operation.
  EXPECT_EQ(code_of(hold_legacy_presentation(update.p.safety, update.op, talk, load())), "MEDIA_GRANT_SAVE_REQUIRED");
  {
    auto store = load();
    ASSERT_TRUE(resolve_presentation_anchor(store, talk, true).ok());
    // The receipt ties the path to the binding of the file as it is now. The last check in this
    // test fails once the file no longer matches it.
    ASSERT_TRUE(record_saved_presentation(store, talk, OutputReceipt{talk, *file_binding(talk)}).ok());
  }
  // Still preparing.
  EXPECT_EQ(code_of(hold_legacy_presentation(update.p.safety, update.op, talk, load())),
            "PRESENTATION_LEGACY_OPERATION");
  update.save();
  auto hold = hold_legacy_presentation(update.p.safety, update.op, talk, load());
  ASSERT_TRUE(hold.ok()) << code_of(hold);
  EXPECT_TRUE(check_legacy_presentation_selection(*hold, update.op, talk).ok());
  EXPECT_EQ(code_of(check_legacy_presentation_selection(*hold, update.op, dir / "Other.vexlo.json")),
            "PRESENTATION_LEGACY_SELECTION_CHANGED");
  // A hold belongs to the one operation it was made for; even the next number is refused while the
  // file is unchanged.
  EXPECT_EQ(code_of(check_legacy_presentation_hold(*hold, update.op + 1)), "PRESENTATION_LEGACY_OPERATION");
  // Changing t to T keeps the file at 10 bytes, so its size alone could not reveal the edit.
  write_file(talk, R"({"id":"T"})");  // edited by another program
  EXPECT_EQ(code_of(check_legacy_presentation_hold(*hold, update.op)), "PRESENTATION_LEGACY_OUTPUT_CHANGED");
}

TEST(QuickOutputOperation, OnlyTheSavedOperation) {
  SavedOperation update;
  // An operation that has begun but is not saved is refused with the same code as a changed one.
  EXPECT_EQ(code_of(check_quick_output_operation(update.p.safety, update.op)), "QUICK_OUTPUT_OPERATION_CHANGED");
  update.save();
  EXPECT_TRUE(check_quick_output_operation(update.p.safety, update.op).ok());
  // Saved does not last: once the fixture's clock moves on by 60000, the same operation is
  // refused.
  update.p.clock.advance(60000);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix and
  // leaves the rest of the code open.
  EXPECT_EQ(code_of(check_quick_output_operation(update.p.safety, update.op)).rfind("QUICK_OUTPUT_Core(", 0), 0u);
}

class PresentationRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "Talk.vexlo";
    state.mode = RecordingRuntimeMode::Presentation;
    state.ready = true;
    // The project path and the package root have to name the same folder; a test below changes
    // only this field and gets the mismatch code.
    state.project_path = root;
    state.package = std::make_shared<RecordingPackage>(
        testing::make_recording_package(root, {{"screen.mp4", "video frames", MediaKind::Video}}));
    state.generation = 7;
  }
  // Another record equal to the current one: equal is not the same package.
  RecordingPackageRecord copy_of_package() const { return std::make_shared<RecordingPackage>(*state.package); }

  testing::Scratch dir;
  std::string root;
  RecordingRuntimeState state;
  SavedOperation update;
};

TEST_F(PresentationRecording, PackageHeldUntilTheEngineMovesOn) {
  update.save();
  // There are three outcomes: an error, an empty optional when no hold is needed, and a hold.
  // Testing ok() alone does not tell the last two apart.
  auto held_package = presentation_package_owner_preflight(state, update.p.safety, update.op);
  ASSERT_TRUE(held_package.ok()) << code_of(held_package);
  ASSERT_TRUE(held_package->has_value());
  EXPECT_EQ((*held_package)->hold.kind, PackageHoldKind::Full);
  EXPECT_TRUE(presentation_producer_hold(**held_package, state, update.op).ok());

  // Each case starts again from a copy of the held state and changes one field, so the code can be
  // put down to that field.
  RecordingRuntimeState next = state;
  next.generation = 8;  // a second recording
  EXPECT_EQ(code_of(presentation_producer_hold(**held_package, next, update.op)),
            "PRESENTATION_PRODUCER_HOLD_SUPERSEDED");
  next = state;
  next.package = copy_of_package();  // an equal record is not the same package
  EXPECT_EQ(code_of(presentation_producer_hold(**held_package, next, update.op)),
            "PRESENTATION_PRODUCER_HOLD_SUPERSEDED");

  // Handed over to the camera recording and not adopted: no hold needed.
  next = state;
  next.camera_handed_over = true;
  auto none = presentation_package_owner_preflight(next, update.p.safety, update.op);
  // No hold is a success here, so an update need not wait for a recording that has been handed
  // over.
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  next = state;
  next.project_path = dir / "Elsewhere";
  EXPECT_EQ(code_of(presentation_package_owner_preflight(next, update.p.safety, update.op)),
            "PRESENTATION_PACKAGE_PRODUCER_MISMATCH");
  next = state;
  // The state still says that a recording is ready, so a missing package is an error and not a
  // reason to skip the hold.
  next.package = nullptr;
  EXPECT_EQ(code_of(presentation_package_owner_preflight(next, update.p.safety, update.op)),
            "PRESENTATION_PACKAGE_RECEIPT_MISSING");
}

TEST_F(PresentationRecording, ReopenedAndAdoptedPackageIsHeldAsAssets) {
  json::Value document = {{"id", "doc-9"}};
  auto other = copy_of_package();
  // The copy has equal contents but is another object. Reopening compares the pointer, as the
  // producer hold does.
  EXPECT_EQ(code_of(reopen_presentation_package(state, root, other, 1, 2, document)),
            "PRESENTATION_PACKAGE_REOPEN_STALE");
  ASSERT_TRUE(reopen_presentation_package(state, root, state.package, 1, 2, document).ok());
  ASSERT_TRUE(reopen_presentation_package(state, root, state.package, 1, 3, document).ok());  // replaces
  // The last number is the editor generation. The second reopen leaves 3 in place, so a save made
  // for generation 2 no longer counts.
  EXPECT_EQ(state.reopened->editor_generation, 3u);

  // While a reopened document is pending no hold is made.
  update.save();
  auto pending = presentation_package_owner_preflight(state, update.p.safety, update.op);
  ASSERT_TRUE(pending.ok());
  EXPECT_FALSE(pending->has_value());

  // The root and both numbers match and only the document id differs. Adoption is refused, and the
  // pending document stays so that the right save can still adopt it.
  EXPECT_FALSE(adopt_reopened_presentation(state, EditorSaveWitness{root, "doc-8", 1, 3}));
  EXPECT_TRUE(state.reopened.has_value());
  // The id is right this time, but generation 2 was replaced by 3 above.
  EXPECT_FALSE(adopt_reopened_presentation(state, EditorSaveWitness{root, "doc-9", 1, 2}));
  // The witness matches in root, id and both numbers. Adopting sets the flag and clears the
  // pending document, which lets a hold be made again.
  ASSERT_TRUE(adopt_reopened_presentation(state, EditorSaveWitness{root, "doc-9", 1, 3}));
  EXPECT_TRUE(state.adopted);
  EXPECT_FALSE(state.reopened.has_value());

  // The editor now owns project.json: only the assets are held.
  write_file(root + "/project.json", R"({"id":"doc-9","tracks":[]})");
  auto assets = presentation_package_owner_preflight(state, update.p.safety, update.op);
  ASSERT_TRUE(assets.ok()) << code_of(assets);
  ASSERT_TRUE(assets->has_value());
  // project.json was rewritten just above and the hold still succeeds, because an adopted package
  // is held without that file.
  EXPECT_EQ((*assets)->hold.kind, PackageHoldKind::AssetsOnly);
  EXPECT_TRUE(presentation_producer_hold(**assets, state, update.op).ok());
  // The adopted path is no longer the current presentation output.
  auto receipt = check_presentation_package_receipt(state, root);
  ASSERT_TRUE(receipt.ok());
  // A null receipt inside an ok result means that the path is not the presentation's output, which
  // is different from a failed check.
  EXPECT_EQ(*receipt, nullptr);
}

}  // namespace
}  // namespace vexlo::media
