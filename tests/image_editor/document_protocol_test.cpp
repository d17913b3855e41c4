// The editor document update protocol through the command table: owners
// bound to tracked windows, committed revisions and snapshots, saves to the
// autosave file that refuse anything but the committed snapshot on an
// unchanged disk, and retirement only once everything is saved.
#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/image_editor/autosave.h"
#include "vexlo/image_editor/document_close_hold.h"
#include "vexlo/update_safety/preparation_commands.h"

namespace vexlo::image_editor {
namespace {

using json::Value;
using testing::project;
namespace fs = std::filesystem;
// 9007199254740992, one past the largest integer up to which a JavaScript number holds every
// integer exactly. The tests send it as a revision that has to be refused however new it looks.
constexpr std::uint64_t k2p53 = std::uint64_t{1} << 53;

// Adds shorthands for the commands that follow a mount. They act for "main" unless a window is
// named, and return the reply text unchanged, so success reads "null" and a refusal starts with
// "ERR ".
struct DocumentProtocol : testing::EditorCommandFixture {
  // Serves both the change and the save command, which take the same three arguments.
  std::string step(const std::string& name, const std::string& owner, std::uint64_t revision,
                   const std::string& text, const std::string& window = "main") {
    return call(name, {{"ownerId", owner}, {"revision", revision}, {"projectJson", text}}, window);
  }
  std::string retire(const std::string& owner, const std::string& window = "main") {
    return call("editor_v2_update_retire", {{"ownerId", owner}}, window);
  }
  // The path lies under the program's app-data folder, not in the fixture's `dir`, since that is
  // where the save command writes. The id has to be a valid document id, because the result is
  // unwrapped unchecked.
  fs::path autosave(const std::string& id) { return editor_autosave_path(roaming_app_data_dir().value(), id).value(); }
};

TEST_F(DocumentProtocol, RevisionsSnapshotsAndSaves) {
  EXPECT_EQ(call("editor_v2_update_capabilities", Value::object()), R"({"version":1,"snapshotBinding":true})");
  const std::string reply = mount("doc", 1, project("doc"));
  const std::string owner = id_of(reply);
  // Converting to a number and back drops leading zeros, spaces and signs, so the two strings are
  // equal only if the id had none of them.
  EXPECT_EQ(owner, std::to_string(std::stoull(owner)));  // plain decimal
  EXPECT_FALSE(fs::exists(autosave("doc")));             // mounting writes nothing

  const std::string v6 = project("doc", R"(,"v":6)");
  // Going from revision 1 straight to 6 is accepted: a revision has to grow but need not follow
  // the last one directly.
  EXPECT_EQ(step("editor_v2_update_changed", owner, 6, v6), "null");
  EXPECT_EQ(step("editor_v2_update_changed", owner, 6, v6), "null");  // the same revision again
  // Revision 6 is already bound to the text with "v":6, so the same number with other text is
  // refused instead of replacing the snapshot.
  EXPECT_EQ(step("editor_v2_update_changed", owner, 6, project("doc", R"(,"v":7)")),
            "ERR EDITOR_DOCUMENT_REVISION_REUSED");
  EXPECT_EQ(step("editor_v2_update_changed", owner, 5, v6), "ERR EDITOR_DOCUMENT_STALE_REVISION");
  // This number is far above 6, so it is refused for its range and not its order, although the
  // code is the same as for the older revision 5.
  EXPECT_EQ(step("editor_v2_update_changed", owner, k2p53, v6), "ERR EDITOR_DOCUMENT_STALE_REVISION");
  // Revision 7 would be new, which leaves the id inside the project text as the reason. The
  // refusal commits nothing: revision 6 can still be saved below.
  EXPECT_EQ(step("editor_v2_update_changed", owner, 7, project("other")), "ERR EDITOR_DOCUMENT_ID_MISMATCH");

  EXPECT_EQ(step("editor_v2_update_save", owner, 5, v6), "ERR EDITOR_DOCUMENT_STALE_REVISION");
  // The revision is the current one, but the text is that of revision 1. A save needs both to
  // match the committed snapshot, and neither refused save may create the file.
  EXPECT_EQ(step("editor_v2_update_save", owner, 6, project("doc")), "ERR EDITOR_DOCUMENT_SNAPSHOT_NOT_ADMITTED");
  EXPECT_FALSE(fs::exists(autosave("doc")));
  EXPECT_EQ(step("editor_v2_update_save", owner, 6, v6), "null");
  // The second save finds the text that the first one wrote and must not take it for an outside
  // change.
  EXPECT_EQ(step("editor_v2_update_save", owner, 6, v6), "null");  // twice, the same text
  EXPECT_EQ(vexlo::fs::read_file_bounded(autosave("doc"), 1 << 20).value(), v6);

  // The owner id is compared as its decimal text.
  EXPECT_EQ(step("editor_v2_update_save", "0" + owner, 6, v6), "ERR EDITOR_DOCUMENT_STALE_OWNER");
  // Number parsing would accept both altered ids as the same value, so only a comparison of the
  // text tells them apart from the real one.
  EXPECT_EQ(step("editor_v2_update_save", owner + " ", 6, v6), "ERR EDITOR_DOCUMENT_STALE_OWNER");
  // Another window has no document; an untracked one is refused first.
  EXPECT_EQ(step("editor_v2_update_save", owner, 6, v6, "overlay-0"), "ERR EDITOR_DOCUMENT_NOT_MOUNTED");
  // "overlay-0" is tracked and merely holds no document, while "overlay-3" was never observed.
  // Even the capabilities query, which needs no document, is refused for the latter.
  EXPECT_EQ(step("editor_v2_update_save", owner, 6, v6, "overlay-3"), "ERR EDITOR_WINDOW_UNTRACKED");
  EXPECT_EQ(call("editor_v2_update_capabilities", Value::object(), "overlay-3"), "ERR EDITOR_WINDOW_UNTRACKED");
  // Neither the finished saves nor the refused ones may leave a task running in the safety object.
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
}

TEST_F(DocumentProtocol, MountChecks) {
  EXPECT_EQ(mount("doc", k2p53, project("doc")), "ERR EDITOR_DOCUMENT_INVALID");
  // The project carries the same 81-character id, so the length is at fault and not a mismatch; 80
  // characters is the longest id allowed.
  EXPECT_EQ(mount(std::string(81, 'a'), 1, project(std::string(81, 'a'))), "ERR EDITOR_DOCUMENT_INVALID");
  EXPECT_EQ(mount("a", 1, project("b")), "ERR EDITOR_DOCUMENT_ID_MISMATCH");
  EXPECT_EQ(mount("a", 1, R"({"format":"vexlo-editor-project","packageVersion":2.0,"document":{"id":"a"}})"),
            "ERR EDITOR_PROJECT_INVALID");
  // This window is tracked, so the refusal is about which windows may hold a document. "overlay-5"
  // on the next line fails earlier, for not being tracked.
  EXPECT_EQ(mount("a", 1, project("a"), "recording-controls"), "ERR EDITOR_WINDOW_WRONG_CALLER");
  EXPECT_EQ(mount("a", 1, project("a"), "overlay-5"), "ERR EDITOR_WINDOW_UNTRACKED");
  // A refused mount must not leave an owner registered.
  EXPECT_EQ(safety->counts().value().owners, 0u);
  // Negative and fractional revisions never reach the body.
  for (const Value& bad : {Value(-1), Value(1.5)}) {
    // The wording of the refusal is left open; the reply only has to name the argument. A
    // successful mount would return an owner id, which does not contain that word.
    const std::string r = call("editor_v2_update_mount", {{"documentId", "a"}, {"revision", bad}, {"projectJson", project("a")}});
    EXPECT_NE(r.find("revision"), std::string::npos) << r;
  }
  EXPECT_EQ(safety->counts().value().owners, 0u);

  // A remount of the same document keeps the owner id.
  const std::string first = mount("a", 1, project("a"));
  // The remount also commits revision 2 as the current snapshot, which is why revision 1 is stale
  // on the next line and the save below has to send the text with "v":2.
  EXPECT_EQ(mount("a", 2, project("a", R"(,"v":2)")), first);
  EXPECT_EQ(mount("a", 1, project("a")), "ERR EDITOR_DOCUMENT_STALE_REVISION");
  // Another document in the window waits for the first to be saved.
  EXPECT_EQ(mount("b", 1, project("b")), "ERR EDITOR_DOCUMENT_UNSAVED");
  EXPECT_EQ(step("editor_v2_update_save", id_of(first), 2, project("a", R"(,"v":2)")), "null");
  const std::string second = mount("b", 1, project("b"));
  EXPECT_NE(second, first);
  // The window now holds "b", yet the text for "a" is not reported as an id mismatch: the owner is
  // checked before the project text.
  EXPECT_EQ(step("editor_v2_update_changed", id_of(first), 3, project("a")), "ERR EDITOR_DOCUMENT_STALE_OWNER");
}

TEST_F(DocumentProtocol, OutsideEditNeedsRecovery) {
  const std::string owner = id_of(mount("doc", 1, project("doc")));
  // This save sets what the document expects to find on disk; the write that follows bypasses the
  // commands and breaks that expectation.
  ASSERT_EQ(step("editor_v2_update_save", owner, 1, project("doc")), "null");
  testing::write_file(autosave("doc"), project("doc", R"(,"edited":"elsewhere")"));
  EXPECT_EQ(step("editor_v2_update_save", owner, 1, project("doc")), "ERR EDITOR_DOCUMENT_EXTERNAL_CHANGE");
  // Only the save that discovers the change reports it as external. After that the document stays
  // in recovery, and saving, changing and retiring all get this answer, even though revision 1 had
  // been saved.
  EXPECT_EQ(step("editor_v2_update_save", owner, 1, project("doc")), "ERR EDITOR_DOCUMENT_REQUIRES_RECOVERY");
  EXPECT_EQ(step("editor_v2_update_changed", owner, 2, project("doc")), "ERR EDITOR_DOCUMENT_REQUIRES_RECOVERY");
  EXPECT_EQ(retire(owner), "ERR EDITOR_DOCUMENT_REQUIRES_RECOVERY");
  // The outside edit is kept.
  EXPECT_EQ(vexlo::fs::read_file_bounded(autosave("doc"), 1 << 20).value(), project("doc", R"(,"edited":"elsewhere")"));

  // A file that appears where none was is a change too.
  const std::string other = id_of(mount("new", 1, project("new"), "overlay-0"));
  // The file gets exactly the text about to be saved and is still refused. What counts is that
  // there was no file at mount time, not whether the contents agree.
  testing::write_file(autosave("new"), project("new"));
  EXPECT_EQ(step("editor_v2_update_save", other, 1, project("new"), "overlay-0"), "ERR EDITOR_DOCUMENT_EXTERNAL_CHANGE");
}

TEST_F(DocumentProtocol, RetireOnlyWhenSaved) {
  const std::string owner = id_of(mount("doc", 1, project("doc")));
  // Mounting writes nothing, so a document that was never changed still counts as unsaved until
  // its first save.
  EXPECT_EQ(retire(owner), "ERR EDITOR_DOCUMENT_UNSAVED");
  EXPECT_EQ(step("editor_v2_update_save", owner, 1, project("doc")), "null");
  // Committing revision 2 makes the document unsaved again, although revision 1 is on disk.
  EXPECT_EQ(step("editor_v2_update_changed", owner, 2, project("doc", R"(,"v":2)")), "null");
  EXPECT_EQ(retire(owner), "ERR EDITOR_DOCUMENT_UNSAVED");
  EXPECT_EQ(safety->counts().value().owners, 1u);  // an update still waits for this document
  EXPECT_EQ(step("editor_v2_update_save", owner, 2, project("doc", R"(,"v":2)")), "null");
  EXPECT_EQ(retire("0" + owner), "ERR EDITOR_DOCUMENT_STALE_OWNER");
  EXPECT_EQ(retire(owner), "null");
  EXPECT_EQ(safety->counts().value().owners, 0u);
  // After the retire a save finds no live owner, while a repeated retire with the same id still
  // gets as far as the document's session and is answered from there. The two codes differ for
  // that reason.
  EXPECT_EQ(step("editor_v2_update_save", owner, 2, project("doc", R"(,"v":2)")), "ERR EDITOR_DOCUMENT_STALE_OWNER");
  EXPECT_EQ(retire(owner), "ERR EDITOR_DOCUMENT_REQUIRES_RECOVERY");  // a second retire reaches the session
  EXPECT_EQ(retire(owner, "overlay-0"), "ERR EDITOR_DOCUMENT_NOT_MOUNTED");
  // After a retire the window mounts again with a new owner.
  EXPECT_NE(id_of(mount("doc", 3, project("doc", R"(,"v":3)"))), owner);
}

// An owner belongs to one life of a window, not to its label. Once "overlay-0" is destroyed and
// observed again, the label is tracked as before but the old owner id no longer fits it.
TEST_F(DocumentProtocol, WindowCreatedAgainMakesTheOwnerStale) {
  const std::string owner = id_of(mount("doc", 1, project("doc"), "overlay-0"));
  inventory->destroyed("overlay-0");
  EXPECT_EQ(step("editor_v2_update_changed", owner, 2, project("doc"), "overlay-0"), "ERR EDITOR_WINDOW_UNTRACKED");
  ASSERT_TRUE(inventory->observe("overlay-0").ok());
  EXPECT_EQ(step("editor_v2_update_changed", owner, 2, project("doc"), "overlay-0"), "ERR EDITOR_DOCUMENT_STALE_OWNER");
  EXPECT_EQ(retire(owner, "overlay-0"), "ERR EDITOR_DOCUMENT_STALE_OWNER");
  // The unsaved stale document does not stop a new mount.
  const std::string again = mount("doc2", 1, project("doc2"), "overlay-0");
  // A successful reply is a JSON string and so begins with a quote, which makes a leading "ERR"
  // enough to recognise a refusal.
  EXPECT_EQ(again.rfind("ERR", 0), std::string::npos) << again;
}

}  // namespace
}  // namespace vexlo::image_editor

namespace vexlo::image_editor {
namespace {

// The program around the protocol: every tracked window open with a
// handle of its own, each page told.
class OpenWindows final : public update_safety::UnbuiltPreparationHost {
 public:
  bool emit(std::string_view, std::string_view, const json::Value&) override { return true; }
  // Has to agree with the windows left in the inventory, which is why the fixture below removes
  // "nle-editor" there.
  std::vector<std::string> open_windows() override { return {"main", "overlay-0", "recording-controls"}; }
  std::optional<std::uint64_t> native_handle(std::string_view label) override {
    return label == "main" ? 0x100001 : 0x100002;
  }
};

// The native owners' saves are not this test's concern.
class SavedOwner final : public update_safety::NativeOwner {
 public:
  // Reports success without saving or acknowledging anything. A test that needs the native owners
  // to be saved has to take them through their leases itself.
  Result<void> prepare(const update_safety::PreparationParticipant&) override { return {}; }
};

// Adds a preparation that can be begun from "main", with the owners it requires already
// registered.
struct PreparedDocument : DocumentProtocol {
  PreparedDocument() {
    states.preparation_commands = preparation;
    // The preferences and the user library are owners of every preparation.
    using update_safety::CallerIdentity;
    using update_safety::NativeComponent;
    EXPECT_TRUE(safety->register_update_owner(CallerIdentity::native(NativeComponent::Preferences), std::nullopt, 0,
                                              {update_safety::OwnedResource("/cfg/settings.json", 0)}).ok());
    EXPECT_TRUE(safety->register_update_owner(CallerIdentity::native(NativeComponent::UserLibrary), std::nullopt, 0,
                                              {update_safety::OwnedResource("/cfg/library.vexlo", 0)}).ok());
    inventory->destroyed("nle-editor");
  }
  // This initialiser runs after the base fixture is built, so `inventory` exists, and before the
  // constructor body, which hands the result to the states.
  std::shared_ptr<update_safety::PreparationCommands> preparation = prepared();
  std::shared_ptr<update_safety::PreparationCommands> prepared() {
    auto commands = std::make_shared<update_safety::PreparationCommands>(inventory, std::make_shared<OpenWindows>(), false);
    commands->set_native_owners(std::make_shared<SavedOwner>(), std::make_shared<SavedOwner>());
    return commands;
  }
};

TEST_F(PreparedDocument, PrepareSavesTheSnapshotForThePreparation) {
  const std::string owner = id_of(mount("doc", 1, project("doc")));
  const std::string v2 = project("doc", R"(,"v":2)");
  ASSERT_EQ(step("editor_v2_update_changed", owner, 2, v2), "null");
  auto begun = preparation->update_preparation_begin("main");
  ASSERT_TRUE(begun.ok()) << text_of_error(begun.error());
  const std::string operation = json::parse_value(begun->text).value().get<std::string>();
  // Only the operation, the revision and the text vary. With operation "7" and revision 2
  // committed, the stale rows send "70", revision 3, revision 1 and "07"; the last has the right
  // value but not the right text.
  auto prepare = [&](const std::string& op, std::uint64_t revision, const std::string& text) {
    return call("editor_v2_update_prepare",
                {{"ownerId", owner}, {"operationId", op}, {"revision", revision}, {"projectJson", text}});
  };
  // Owner, operation and revision must all be the request's.
  for (const auto& [op, revision] : std::vector<std::pair<std::string, std::uint64_t>>{
           {operation + "0", 2}, {operation, 3}, {operation, 1}, {"0" + operation, 2}})
    EXPECT_EQ(prepare(op, revision, v2), "ERR EDITOR_PREPARATION_STALE") << op << " " << revision;
  // Without an operation id the call is refused with a text that names the argument.
  EXPECT_EQ(call("editor_v2_update_prepare", {{"ownerId", owner}, {"revision", 2}, {"projectJson", v2}})
                .find("operationId") != std::string::npos,
            true);
  EXPECT_EQ(prepare(operation, 2, v2), "null");
  EXPECT_EQ(vexlo::fs::read_file_bounded(autosave("doc"), 1 << 20).value(), v2);
  // Saved, but ready only once the page acknowledges it.
  auto status = preparation->update_preparation_status("main");
  ASSERT_TRUE(status.ok());
  EXPECT_NE(status->text.find("\"editor_save\""), std::string::npos) << status->text;
  // The acknowledgement repeats the operation, owner and revision of the save, and only then does
  // the pending "editor_save" leave the status.
  auto acked = preparation->update_preparation_ack("main", {operation, owner, 2, true});
  ASSERT_TRUE(acked.ok()) << text_of_error(acked.error());
  status = preparation->update_preparation_status("main");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->text.find("editor_save"), std::string::npos) << status->text;
  // A later change ends the preparation: the update must not land under it.
  step("editor_v2_update_changed", owner, 3, project("doc", R"(,"v":3)"));
  // Checks only that the phase is no longer Preparing, not which one follows.
  EXPECT_NE(safety->snapshot_update_phase().value().name, update_safety::UpdatePhase::Name::Preparing);
}

TEST_F(PreparedDocument, AnOverlayWaitsOnlyWhileItHoldsADocument) {
  const std::string main_owner = id_of(mount("doc", 1, project("doc")));
  const std::string overlay_owner = id_of(mount("shot", 1, project("shot"), "overlay-0"));
  ASSERT_EQ(step("editor_v2_update_save", overlay_owner, 1, project("shot"), "overlay-0"), "null");
  // Saving alone would leave the overlay's document mounted; the retire removes it before the
  // preparation begins, so the preparation has no overlay document to wait for.
  ASSERT_EQ(retire(overlay_owner, "overlay-0"), "null");
  auto begun = preparation->update_preparation_begin("main");
  EXPECT_TRUE(begun.ok()) << text_of_error(begun.error());
  auto status = preparation->update_preparation_status("main");
  ASSERT_TRUE(status.ok());
  EXPECT_NE(status->text.find("\"editor_save\""), std::string::npos) << status->text;  // main's document only
  EXPECT_FALSE(main_owner.empty());
}

// The install preflight's hold on the saved document: taken only for the
// covered window's live owner of this preparation, proved again before the
// hand-off, refused once the file or the preparation moved, and given back
// so the document saves again.
TEST_F(PreparedDocument, ThePreflightHoldsTheSavedDocument) {
  namespace us = update_safety;
  const std::string owner = id_of(mount("doc", 1, project("doc")));
  const std::string v2 = project("doc", R"(,"v":2)");
  ASSERT_EQ(step("editor_v2_update_changed", owner, 2, v2), "null");
  auto begun = preparation->update_preparation_begin("main");
  ASSERT_TRUE(begun.ok()) << text_of_error(begun.error());
  const std::string operation = json::parse_value(begun->text).value().get<std::string>();
  ASSERT_EQ(call("editor_v2_update_prepare",
                 {{"ownerId", owner}, {"operationId", operation}, {"revision", 2}, {"projectJson", v2}}),
            "null");
  ASSERT_TRUE(preparation->update_preparation_ack("main", {operation, owner, 2, true}).ok());
  auto registry = states.editor_documents;
  us::DocumentRequest request;
  std::vector<us::PreparationParticipant> natives;
  {
    // The participants are copied out under the inventory's lock, and the block ends it before the
    // safety calls below. Kinds 0 and 1 are the native owners; the document is found by its window
    // label.
    auto locked = inventory->lock();
    for (const us::PreparationParticipant& p : (*locked)->prepared->participants) {
      if (p.window_label == std::optional<std::string>("main")) request.participant = p;
      if (p.kind < 2) natives.push_back(p);
    }
  }
  // The preferences and the library save as their owners would.
  for (const us::PreparationParticipant& p : natives) {
    const auto caller = us::CallerIdentity::native(p.kind == 0 ? us::NativeComponent::Preferences
                                                               : us::NativeComponent::UserLibrary);
    const us::SaveWitness witness{p.owner, p.operation, p.revision};
    // Each native owner goes through the whole sequence: begin the lease, run under it, complete
    // it, then acknowledge. The witness ties every step to the owner, operation and revision of
    // this preparation.
    auto lease = safety->begin_strict_preparation_save(
        caller, witness, us::OwnedResource(p.kind == 0 ? "/cfg/settings.json" : "/cfg/library.vexlo", 0));
    ASSERT_TRUE(lease.ok());
    ASSERT_TRUE(us::run_under_update_lease(*lease).ok());
    ASSERT_TRUE(us::complete_update_lease(std::move(*lease), false).ok());
    ASSERT_TRUE(safety->acknowledge_owner_ready(caller, witness).ok());
  }
  // Reached once the document and both native owners have acknowledged; the hold below is
  // requested in this phase.
  ASSERT_EQ(safety->snapshot_update_phase().value().name, us::UpdatePhase::Name::Saved);
  {
    std::lock_guard lock(registry->mutex());
    // The window identity is taken from the live registry entry under its mutex, so the request
    // names the window as it was when the document was mounted.
    request.window = {"main", registry->entries().at("main").window, {us::kHostEditor}};
  }
  const std::uint64_t op = std::stoull(operation);
  auto text = [](const Result<std::unique_ptr<us::InstallHold>>& r) { return r ? "ok" : text_of_error(r.error()); };
  us::DocumentRequest other = request;
  // Each refused request below starts from a fresh copy of the good one and alters one field, so
  // each code can be traced to that field. Here the participant's operation is one more than `op`.
  other.participant.operation += 1;
  EXPECT_EQ(text(editor_document_close_step(registry, op, other)()), "EDITOR_DOCUMENT_CLOSE_WRONG_OPERATION");
  other = request;
  other.window.label = "overlay-0";
  EXPECT_EQ(text(editor_document_close_step(registry, op, other)()), "EDITOR_DOCUMENT_NOT_MOUNTED");
  other = request;
  // The label still names the right window, but the identity is not the one the document was
  // mounted in, so the owner counts as stale.
  other.window.identity.id += 1;
  EXPECT_EQ(text(editor_document_close_step(registry, op, other)()), "EDITOR_DOCUMENT_STALE_OWNER");
  other = request;
  other.participant.window_label.reset();
  EXPECT_EQ(text(editor_document_close_step(registry, op, other)()), "EDITOR_DOCUMENT_STALE_OWNER");

  // The first call only builds the step; the second pair of parentheses runs it and takes the
  // hold. That it succeeds shows that the four refusals left nothing held.
  auto held = editor_document_close_step(registry, op, request)();
  ASSERT_TRUE(held) << text_of_error(held.error());
  auto check = [&] {
    auto checked = (*held)->check_before_install();
    return checked ? std::string("ok") : text_of_error(checked.error());
  };
  EXPECT_EQ(check(), "ok");
  // Another program writes the autosave file: the hold's file changed,
  // and from then on the hold is changed for good.
  const std::string saved = vexlo::fs::read_file_bounded(autosave("doc"), 1 << 20).value();
  // One added space leaves the JSON meaning the same, yet the hold must notice it, since it guards
  // the file itself and not the project it describes.
  std::ofstream(autosave("doc"), std::ios::app) << ' ';
  EXPECT_EQ(check(), "EDITOR_DOCUMENT_HELD_FILE_CHANGED");
  EXPECT_EQ(check(), "EDITOR_DOCUMENT_CLOSE_CHANGED");
  std::ofstream(autosave("doc"), std::ios::trunc) << saved;
  // Destroys the hold inside the result, so it is given back before its preparation is cancelled.
  held->reset();
  EXPECT_TRUE(safety->cancel_update_preparation(op).ok());
}

}  // namespace
}  // namespace vexlo::image_editor
