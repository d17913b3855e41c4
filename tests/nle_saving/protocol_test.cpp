// The update protocol of the editor window's document owner, on real
// packages and a real update-safety registry.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "saving_fixture.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle {

using vexlo::nle::saving::IoFault;
using vexlo::nle::saving::kGenerationLimit;
using vexlo::nle::saving::nle_hold_file_error;
using vexlo::nle::saving::nle_update_capabilities;
using vexlo::nle::saving::nle_update_changed;
using vexlo::nle::saving::nle_update_code;
using vexlo::nle::saving::nle_update_io_code;
using vexlo::nle::saving::nle_update_lock_code;
using vexlo::nle::saving::nle_update_mount;
using vexlo::nle::saving::nle_update_prepare;
using vexlo::nle::saving::nle_update_retire;
using vexlo::nle::saving::nle_update_save;
using vexlo::nle::saving::nle_window_owner_for_package;
using vexlo::nle::saving::split_destination_path;
using vexlo::nle::saving::io_fault_of;

namespace {

using json::Value;
using testing::read_text;
using testing::valid_document;
using testing::write_text;

// Drives the document owner of the editor window through mount, change, save and retire, and
// compares each reply with its exact text. A mount returns the owner id that the later commands
// must quote, a change admits a snapshot under a new generation, a save writes that snapshot, and
// a retire needs it saved. The tests share the fixture's state, so the order of steps inside a
// test matters. Refusals can also mark the owners' gate interrupted, which the table of guard rows
// pins down case by case. The last tests cover error texts and destination paths.
struct Protocol : testing::SavingFixture {};

TEST_F(Protocol, RepliesOfEachRefusal) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string saved = read_text(path / "project.json");

  EXPECT_EQ(*nle_update_capabilities(s, "nle-editor"), R"({"snapshotBinding":true,"version":1})");
  EXPECT_EQ(text(nle_update_capabilities(s, "main")), "NLE_UPDATE_WRONG_WINDOW");

  // Mounted at generation 3 and not committed, so the refusals below have both a lower generation
  // and a missing commit to run into.
  const std::string owner = mount(path, 3, doc, false);
  ASSERT_FALSE(owner.empty());
  // Owner ids are matched as exact text: a leading zero or a trailing space makes another id, even
  // if the number would read the same.
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", "0" + owner, 3, doc)), "NLE_UPDATE_STALE_OWNER");
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner + " ", 3, doc)), "NLE_UPDATE_STALE_OWNER");
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner, 3, doc)), "NLE_UPDATE_UNCOMMITTED_OR_STALE");
  // Generation 3 is still uncommitted here, yet the reply is about the snapshot: the document is
  // compared with the admitted one before the commit flag is looked at.
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner, 3, valid_document(2))), "NLE_UPDATE_SNAPSHOT_NOT_ADMITTED");
  // A generation stands for one document and one commit flag. Here only the flag differs, in the
  // next call only the document, and either is enough for a refusal.
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 3, doc, true)), "NLE_UPDATE_GENERATION_REUSED");
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 3, valid_document(2), false)),
            "NLE_UPDATE_GENERATION_REUSED");
  // Generation 2 is below the current 3.
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, doc, true)), "NLE_UPDATE_STALE_DOCUMENT");
  // The limit is exclusive: kGenerationLimit itself is refused with the same reply as a generation
  // that is too old.
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, kGenerationLimit, doc, true)), "NLE_UPDATE_STALE_DOCUMENT");
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", owner)), "NLE_UPDATE_UNSAVED");
  EXPECT_EQ(text(nle_update_changed(s, "main", owner, 4, doc, true)), "NLE_UPDATE_WRONG_WINDOW");
  EXPECT_EQ(text(nle_update_prepare(s, "nle-editor", owner, "1", 3, doc)), "NLE_UPDATE_NOT_CONFIGURED");
  // None of the refusals above touched the package on disk.
  EXPECT_EQ(read_text(path / "project.json"), saved);

  // The change and retire refusals came after the gate count was taken.
  EXPECT_TRUE(s.owners->gate().interrupted());

  // Repeating the current generation as it was admitted changes nothing.
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 3, doc, false)), "ok");
  // The generation goes to 4 while the document is at revision 2: the two numbers are counted
  // separately.
  const Value next = valid_document(2);
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 4, next, true)), "ok");
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner, 4, next)), "ok");
  EXPECT_EQ(read_text(path / "project.json"), json::to_pretty(next));
  // A save also empties the recovery journal, since the project file now holds everything the
  // journal could replay.
  EXPECT_EQ(read_text(path / "recovery/journal.jsonl"), "");
  // Mounting the same package again is a change report on the same owner.
  EXPECT_EQ(mount(path, 4, next, true), owner);
  // Retiring works now because generation 4 is saved. It also ends the id, so the two calls after
  // it find no such owner.
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", owner)), "ok");
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", owner)), "NLE_UPDATE_STALE_OWNER");
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 5, next, true)), "NLE_UPDATE_STALE_OWNER");
}

// One owner command after a fresh mount of a committed, unsaved document:
// its reply, and whether it left the window-owner gate marked interrupted
// (every refusal once the count was taken does; a refusal before it, and
// every success, does not).
struct GuardRow {
  // Serves as the label in failure messages and, with other characters replaced, as the name of
  // the generated test, so each row needs a distinct one.
  const char* name;
  std::function<std::string(Protocol&, const std::filesystem::path& path, const std::string& owner)> act;
  const char* reply;
  bool interrupted;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const GuardRow& row, std::ostream* out) { *out << row.name; }

struct OwnerGuard : Protocol, ::testing::WithParamInterface<GuardRow> {};

TEST_P(OwnerGuard, RefusalsAfterTheCountMarkTheOwnersInterrupted) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  // The fixture's mount must leave the gate unmarked, or the flag read after the action would say
  // nothing about the action.
  ASSERT_FALSE(s.owners->gate().interrupted());
  EXPECT_EQ(GetParam().act(*this, path, owner), GetParam().reply) << GetParam().name;
  EXPECT_EQ(s.owners->gate().interrupted(), GetParam().interrupted) << GetParam().name;
  // The count is given back on every path, refused or not; only the interrupted mark may remain.
  EXPECT_EQ(s.owners->gate().count(), 0u) << GetParam().name;
}

std::string change(Protocol& f, const std::string& owner, std::uint64_t generation, const Value& doc) {
  return f.text(nle_update_changed(f.s, "nle-editor", owner, generation, doc, true));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OwnerGuard,
    ::testing::Values(
        GuardRow{"change accepted", [](Protocol& f, auto&, auto& owner) { return change(f, owner, 2, valid_document(2)); },
                 "ok", false},
        GuardRow{"change of another owner id",
                 [](Protocol& f, auto&, auto& owner) { return change(f, "0" + owner, 2, valid_document(2)); },
                 "NLE_UPDATE_STALE_OWNER", true},
        GuardRow{"change of an older generation",
                 [](Protocol& f, auto&, auto& owner) { return change(f, owner, 0, valid_document(1)); },
                 "NLE_UPDATE_STALE_DOCUMENT", true},
        GuardRow{"change reusing the generation",
                 [](Protocol& f, auto&, auto& owner) { return change(f, owner, 1, valid_document(2)); },
                 "NLE_UPDATE_GENERATION_REUSED", true},
        GuardRow{"change from another window: refused before the count",
                 [](Protocol& f, auto&, auto& owner) {
                   // The right owner id and a fresh generation, so the window label alone causes
                   // the refusal.
                   return f.text(nle_update_changed(f.s, "main", owner, 2, valid_document(2), true));
                 },
                 "NLE_UPDATE_WRONG_WINDOW", false},
        GuardRow{"invalid document: refused before the count",
                 [](Protocol& f, auto&, auto& owner) {
                   // The generation and owner are good, but a width of 1 fails document
                   // validation, which runs before the count is taken and so leaves no mark.
                   Value broken = valid_document(2);
                   broken["sequences"]["s1"]["width"] = 1;
                   return change(f, owner, 2, broken);
                 },
                 "NLE sequence s1 is invalid", false},
        GuardRow{"retire unsaved",
                 [](Protocol& f, auto&, auto& owner) { return f.text(nle_update_retire(f.s, "nle-editor", owner)); },
                 "NLE_UPDATE_UNSAVED", true},
        GuardRow{"retire of another owner id: refused before the count",
                 [](Protocol& f, auto&, auto& owner) {
                   // Retire looks its owner up before taking the count, unlike a change: a wrong
                   // id leaves the gate unmarked here but marks it in the change row above.
                   return f.text(nle_update_retire(f.s, "nle-editor", owner + "0"));
                 },
                 "NLE_UPDATE_STALE_OWNER", false},
        GuardRow{"retire saved",
                 [](Protocol& f, auto&, auto& owner) {
                   // Retire refuses unsaved work, so the mounted generation 1 is saved first with
                   // the same document it was mounted with.
                   EXPECT_EQ(f.text(nle_update_save(f.s, "nle-editor", owner, 1, valid_document(1))), "ok");
                   return f.text(nle_update_retire(f.s, "nle-editor", owner));
                 },
                 "ok", false},
        GuardRow{"mount again keeps the owner",
                 [](Protocol& f, auto& path, auto& owner) {
                   // The same path, generation and document repeat what was admitted, so the mount
                   // answers with the existing id instead of starting a new owner.
                   return f.mount(path, 1, valid_document(1), true) == owner ? "same" : "other";
                 },
                 "same", false},
        GuardRow{"mount again with a reused generation",
                 [](Protocol& f, auto& path, auto&) {
                   // A mount of the package already held is treated as a change, so generation 1
                   // with another document is refused as a change would be.
                   return f.text(nle_update_mount(f.s, "nle-editor", path.string(), 1, valid_document(2), true));
                 },
                 "NLE_UPDATE_GENERATION_REUSED", true},
        GuardRow{"mount of another package over the unsaved one",
                 [](Protocol& f, auto&, auto&) {
                   // A second document in a package of its own; the mount would have to replace
                   // the first owner, whose document is still unsaved.
                   Value other = valid_document(1);
                   other["id"] = "doc-2";
                   const auto second = f.package("Second", other);
                   return f.text(nle_update_mount(f.s, "nle-editor", second.string(), 1, other, true));
                 },
                 "NLE_UPDATE_UNSAVED", true},
        GuardRow{"mount of a missing package: refused before the count",
                 [](Protocol& f, auto&, auto&) {
                   // The path is resolved before the count, and the system's error text is passed
                   // on without an update prefix.
                   return f.text(
                       nle_update_mount(f.s, "nle-editor", (f.dir / "Missing").string(), 1, valid_document(1), true));
                 },
                 "No such file or directory (os error 2)", false}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "retire
      // saved" becomes "retire_saved".
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(Protocol, WindowAndPackageChecks) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  Value reels = doc;
  reels["id"] = "reel-doc";
  const auto reel = package("Reel", reels);
  // The presence of reels.json is what makes the editor's mount refuse this otherwise valid
  // package.
  write_text(reel / "reels.json", "{}");
  EXPECT_EQ(text(nle_update_mount(s, "nle-editor", reel.string(), 1, reels, true)), "NLE_UPDATE_REELS_OWNER_REQUIRED");
  EXPECT_EQ(text(nle_update_mount(s, "nle-editor", (dir / "Missing").string(), 1, doc, true)),
            "No such file or directory (os error 2)");
  EXPECT_EQ(text(nle_update_mount(s, "nle-editor", std::string(""), 1, doc, true)),
            "NLE package path has no file name");
  Value broken = doc;
  broken["sequences"]["s1"]["width"] = 1;
  // Both the window and the document are wrong here; the reply names the document, so validation
  // comes before the window check.
  EXPECT_EQ(text(nle_update_mount(s, "main", path.string(), 1, broken, true)), "NLE sequence s1 is invalid");

  const std::string owner = mount(path, 1, doc, true);
  // The path without its extension and with another one names the same package.
  EXPECT_EQ(mount(dir / "Film", 1, doc, true), owner);
  EXPECT_EQ(mount(dir / "Film.mp4", 1, doc, true), owner);
  // The reel package was refused above, so no owner of this window is bound to it, although the
  // window does have one.
  EXPECT_EQ(text(nle_window_owner_for_package(s, "nle-editor", reel)), "NLE_UPDATE_STALE_OWNER");
  // A trailing slash does not make it another package.
  EXPECT_TRUE(nle_window_owner_for_package(s, "nle-editor", path.string() + "/").ok());

  // Another document cannot replace an unsaved one.
  Value other = doc;
  other["id"] = "doc-2";
  const auto second = package("Second", other);
  EXPECT_EQ(text(nle_update_mount(s, "nle-editor", second.string(), 1, other, true)), "NLE_UPDATE_UNSAVED");
  // The refused mount left the first owner in place.
  EXPECT_TRUE(nle_window_owner_for_package(s, "nle-editor", path).ok());

  // An editor window unknown to update safety.
  s.inventory->destroyed("nle-editor");
  // Destroying the record is enough: every command first needs the window's identity from the
  // inventory, and without it stops before looking at the owner id.
  EXPECT_EQ(text(nle_update_capabilities(s, "nle-editor")), "NLE_UPDATE_StaleWindow");
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, doc, true)), "NLE_UPDATE_StaleWindow");
  // A new editor window: the old entry is stale.
  ASSERT_TRUE(s.inventory->observe("nle-editor").ok());
  // The id is unchanged, but the entry belongs to the earlier window identity. The same label
  // observed again is a different window.
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, doc, true)), "NLE_UPDATE_STALE_OWNER");
}

TEST_F(Protocol, ExternalChangeRefusedUntilMountedAgain) {
  Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  // Writes behind the owner's back, so the file no longer matches what the owner last knew of it.
  write_text(path / "project.json", json::to_pretty(valid_document(9)));
  doc = valid_document(2);
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, doc, true)), "NLE_UPDATE_EXTERNAL_CHANGE");
  // The first report names the cause; after that the owner stays in recovery, and an identical
  // call gets a different reply.
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, doc, true)), "NLE_UPDATE_RECOVERY_REQUIRED");
  // This snapshot was admitted by the mount and would be saved in a healthy owner, so only the
  // recovery state refuses it.
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner, 1, valid_document(1))), "NLE_UPDATE_RECOVERY_REQUIRED");

  // A new mount of the package starts an owner on the files as they are.
  const std::string rebuilt = mount(path, 2, doc, true);
  EXPECT_NE(rebuilt, owner);
  // The new owner takes the changed file as its starting point, so this save may replace revision
  // 9 on disk with revision 2.
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", rebuilt, 2, doc)), "ok");
  EXPECT_EQ(read_text(path / "project.json"), json::to_pretty(doc));
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", rebuilt)), "ok");
}

TEST_F(Protocol, PrivateMountMakesItsOwnPackage) {
  const Value doc = valid_document(1);
  // Only the window's opening without a project admits a new document.
  EXPECT_EQ(text(nle_update_mount(s, "nle-editor", std::nullopt, 1, doc, true)), "REELS_DOCUMENT_NOT_ADMITTED");
  // The refused mount must not leave an empty or half-made package behind.
  EXPECT_TRUE(testing::names_in(s.application_data / "nle-recovery").empty());
  ASSERT_NO_FATAL_FAILURE(open_editor_without_project());
  auto owner = nle_update_mount(s, "nle-editor", std::nullopt, 1, doc, true);
  ASSERT_TRUE(owner.ok()) << owner.error().code;
  const auto names = testing::names_in(s.application_data / "nle-recovery");
  ASSERT_EQ(names.size(), 1u);
  const std::string& name = names[0];
  // A GUID of 36 characters and the 6 of ".vexlo" make 42.
  EXPECT_EQ(name.size(), 42u);
  EXPECT_TRUE(name.ends_with(".vexlo"));
  EXPECT_EQ(name[14], '4');
  for (char c : name.substr(0, 36)) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << name;
  // The same document again finds its owner; no second package.
  EXPECT_EQ(*nle_update_mount(s, "nle-editor", std::nullopt, 1, doc, true), *owner);
  // Still one package: the repeated mount did not make another folder for the same document.
  EXPECT_EQ(testing::names_in(s.application_data / "nle-recovery").size(), 1u);
  const auto package_path = std::filesystem::canonical(s.application_data / "nle-recovery" / name);
  EXPECT_EQ(read_text(package_path / "project.json"), json::to_pretty(doc));
  EXPECT_TRUE(nle_window_owner_for_package(s, "nle-editor", package_path).ok());
}

TEST(UpdateCodes, Renderings) {
  namespace us = update_safety;
  // The error's nesting is kept in the text: the abort reason sits inside Aborted, which sits
  // inside Core, behind the common prefix.
  EXPECT_EQ(nle_update_code(us::core_error(us::PreparationError::aborted(us::AbortReason::simple(us::AbortReason::Kind::TimedOut)))),
            "NLE_UPDATE_Core(Aborted(TimedOut))");
  // Coverage numbers are rendered as names in the order given, so 3 and 4 appear as the two
  // entries in the list; an empty list still keeps its brackets.
  EXPECT_EQ(nle_update_code(us::safety_error(us::UpdateSafetyError::missing_coverage({3, 4}))),
            "NLE_UPDATE_MissingCoverage([NleRevisionAndSave, ReelsRevisionAndSave])");
  EXPECT_EQ(nle_update_code(us::safety_error(us::UpdateSafetyError::missing_coverage({}))), "NLE_UPDATE_MissingCoverage([])");
  EXPECT_EQ(nle_update_code(us::safety_error(us::UpdateSafetyError::Kind::ResourceBusy)), "NLE_UPDATE_ResourceBusy");
  EXPECT_EQ(nle_update_lock_code(), "NLE_UPDATE_PoisonError { .. }");
  // The same fault has two renderings: the structural one here, and the plain system text with the
  // error number for a hold file in the last check.
  EXPECT_EQ(nle_update_io_code(IoFault::os(2)),
            R"(NLE_UPDATE_Os { code: 2, kind: NotFound, message: "No such file or directory" })");
  // A path ending in ".." has no file name. That is reported first, although the folder does not
  // exist either.
  auto missing = split_destination_path("/nonexistent-vexlo-folder/..");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(nle_update_io_code(io_fault_of(missing.error())),
            R"(NLE_UPDATE_Custom { kind: InvalidInput, error: "missing filename" })");
  EXPECT_EQ(missing.error().code, R"(NLE_UPDATE_Custom { kind: InvalidInput, error: "missing filename" })");
  EXPECT_EQ(nle_hold_file_error(IoFault::os(2)), "NLE_UPDATE_HOLD_FILE_No such file or directory (os error 2)");
}

TEST_F(Protocol, UpdateSaveMovesTheMediaGrantsToTheSavedProject) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  const std::string grants = (dir / "grants").string();
  // Set after the mount and before the save, so whatever appears in this folder was put there by
  // the save.
  desktop->grants_folder = grants;
  ASSERT_EQ(text(nle_update_save(s, "nle-editor", owner, 1, doc)), "ok");
  auto store = media::load_media_grant_store(grants, std::chrono::seconds(5));
  ASSERT_TRUE(store.ok()) << store.error().message;
  ASSERT_TRUE(store->record().saved_nle_selection.has_value());
  // The selection carries the package path and the document id; the check that follows accepts the
  // same path from the same store.
  EXPECT_EQ(store->record().saved_nle_selection->root, path.string());
  EXPECT_EQ(store->record().saved_nle_selection->document_id, "doc-1");
  EXPECT_TRUE(media::require_saved_nle_selection(*store, path.string()).ok());

  // The package is saved even when the grants cannot follow.
  testing::write_text(dir / "plain", "x");
  const Value next = valid_document(2);
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, next, true)), "ok");
  desktop->grants_folder = (dir / "plain" / "grants").string();
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner, 2, next)), "ok");
  // The reply alone would not show it: the file on disk must really hold the new revision.
  EXPECT_EQ(testing::read_text(path / "project.json").find("\"revision\": 2") != std::string::npos, true);
}

TEST_F(Protocol, PoisonedOwnerLockIsReportedEveryTime) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  // This refers to the same owner the commands look up, so poisoning its lock here reaches both
  // calls below.
  auto ref = nle_window_owner_for_package(s, "nle-editor", path);
  ASSERT_TRUE(ref.ok());
  (*ref)->poison_for_test();
  EXPECT_EQ(text(nle_update_save(s, "nle-editor", owner, 1, doc)), "NLE_UPDATE_PoisonError { .. }");
  // The first report does not clear the poisoned state; a different command meets it again.
  EXPECT_EQ(text(nle_update_retire(s, "nle-editor", owner)), "NLE_UPDATE_PoisonError { .. }");
}

TEST(DestinationPath, CanonicalWhetherOrNotItExists) {
  testing::TempDir dir;
  write_text(dir / "a/File.txt", "x");
  std::filesystem::create_directory_symlink(dir / "a", dir / "link");
  auto direct = split_destination_path(dir / "a/File.txt");
  auto linked = split_destination_path(dir / "link/./File.txt");
  ASSERT_TRUE(direct.ok() && linked.ok());
  // Equal keys mean one destination: the link and the "." are resolved away, so two spellings of a
  // file cannot pass for two files.
  EXPECT_EQ(direct->key, linked->key);
  // The file does not exist, only its folder does. The folder is resolved through the link and the
  // name is added as written, giving a/New.TXT.
  auto fresh = split_destination_path(dir / "link/New.TXT");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->canonical, std::filesystem::canonical(dir / "a") / "New.TXT");
  EXPECT_EQ(fresh->key, fresh->canonical.string());  // case kept: paths here are case-sensitive
  // Here the folder itself is missing, so there is nothing to resolve and the system's not-found
  // error is kept in the result.
  auto orphan = split_destination_path(dir / "none/file");
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(io_fault_of(orphan.error()).structural(),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

}  // namespace
}  // namespace vexlo::nle
