// Reels projects through the editor window's commands: create, read, mount,
// change, save and reopen; the update protocol's edge list; the sessions of
// two windows; a change made behind the owner's back.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>

#include "command_fixture.h"
#include "vexlo/nle/reels/project_document.h"
#include "vexlo/nle/reels/reels_sessions.h"
#include "vexlo/nle/reels/reels_update.h"

namespace vexlo::nle::reels {

using vexlo::nle::saving::DocumentWriteGuard;
using vexlo::nle::saving::PackageWrite;
using vexlo::nle::saving::PreparationWitness;
using vexlo::nle::saving::persist_nle_package_document;

namespace {

namespace stdfs = std::filesystem;
using json::Value;
using testing::reels_project;
using Fixture = testing::ReelsCommandFixture;

// Successful replies are JSON text, so a returned path arrives as a quoted string, while refusals
// start with a bare "ERR ".
std::string quoted(const std::string& text) { return json::quote(text); }

// Changes the content but keeps both ids, so an owner still sees its own document. Revision 2, for
// example, also renames the working timeline to "Edit 2". The argument is a copy, and the caller's
// project stays as it was.
Value revised(Value project, std::uint64_t revision) {
  project["revision"] = revision;
  project["working"]["name"] = "Edit " + std::to_string(revision);
  return project;
}

// The handle is written as lowercase hex without padding, and zero still gives "0x0". Since it is
// part of the key, a window with the same label but another handle gets another key.
TEST(ReelsSessions, WindowKeyIsTheLabelAndTheNativeHandleInHex) {
  EXPECT_EQ(reels_window_key("nle-editor", 0x3a00007), "nle-editor:0x3a00007");
  EXPECT_EQ(reels_window_key("main", 0), "main:0x0");
}

// Walks one project through its whole life in a single window. The steps build on each other: the
// session remembers where the document lives, the mount yields the owner id, and the save needs
// that owner.
TEST_F(Fixture, EndToEndCreateReadMountChangeSaveReopen) {
  const Value project = reels_project();
  const stdfs::path package = dir / "Промо ролик.vexlo";
  ASSERT_EQ(create(project), quoted(package.string()));
  EXPECT_EQ(testing::slurp(package / "project.json"), encode_reels_json(project["working"]).value());
  // The same create again: the same path, nothing written.
  const auto stamp = stdfs::last_write_time(package / "reels.json");
  // The existing package is recognised as this very project, so the reply is a success and not the
  // taken name refusal.
  EXPECT_EQ(create(project), quoted(package.string()));
  EXPECT_EQ(stdfs::last_write_time(package / "reels.json"), stamp);
  // Another project of that name.
  Value other = reels_project();
  // Same name, so the same folder, but another identity.
  other["id"] = "reel-2";
  EXPECT_EQ(create(other), "ERR Choose a new project name");
  // Created under one parent, then asked for under another.
  stdfs::create_directories(dir / "elsewhere");
  // The new parent is free, yet the create is refused: this document is already tied to its first
  // path in the window's session.
  EXPECT_EQ(call("nle_reels_create", {{"parentPath", (dir / "elsewhere").string()}, {"project", project}}),
            "ERR REELS_DOCUMENT_PATH_MISMATCH");

  const std::string read = call("nle_reels_read", {{"projectPath", (dir / "Промо ролик").string()}});
  ASSERT_FALSE(read.starts_with("ERR")) << read;
  Value document = Value::parse(read);
  ASSERT_TRUE(document.contains("mediaResources")) << read;
  EXPECT_TRUE(document["mediaResources"].is_array());
  // The read command adds this field to the stored document. It has to go before the comparison,
  // because the project that was created does not have it.
  document.erase("mediaResources");
  EXPECT_TRUE(same_reels_value(document, project));

  // Arguments are the path, the generation, the project and the committed flag. The reply is the
  // owner id as JSON text, which later calls must send back.
  const std::string owner = mount(package.string(), 1, project, true);
  ASSERT_FALSE(owner.starts_with("ERR")) << owner;
  EXPECT_EQ(mount(package.string(), 1, project, true), owner);  // the same owner again
  // The revision lives in the document and the generation belongs to the update protocol. Both are
  // 2 here, but they are separate numbers.
  const Value edited = revised(project, 2);
  // The owner has to learn of the edit before the save, which then hands over the same document.
  ASSERT_EQ(changed(Value::parse(owner), 2, edited, true), "null");
  const std::string saved = call("nle_reels_save", {{"projectPath", package.string()}, {"project", edited}});
  EXPECT_EQ(saved, quoted(stdfs::canonical(package).string()));
  // Read straight from disk, past the window's commands, to prove that the save reached the file.
  auto reopened = read_reels_project(package);
  ASSERT_TRUE(reopened.ok() && *reopened);
  EXPECT_TRUE(same_reels_value(**reopened, edited));
  // Saved: retiring needs no discard now.
  EXPECT_EQ(call("reels_update_retire", {{"ownerId", Value::parse(owner)}}), "null");
  // A retired id stays refused; retiring twice is not treated as success.
  EXPECT_EQ(call("reels_update_retire", {{"ownerId", Value::parse(owner)}}), "ERR REELS_UPDATE_STALE_OWNER");
}

// Runs through the refusals against one owner, in order: the accepted generation climbs from 1 at
// the mount to 5, 6 and 7, so moving a step changes what later ones expect.
TEST_F(Fixture, ProtocolEdgeList) {
  const Value project = reels_project("Clip");
  ASSERT_FALSE(create(project).starts_with("ERR"));
  const std::string path = (dir / "Clip.vexlo").string();
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", path}}).starts_with("ERR"));

  EXPECT_EQ(call("reels_update_capabilities", Value::object()), R"({"snapshotBinding":true,"version":1})");
  // The last argument names the calling window; calls without it come from the editor. The update
  // commands belong to the editor alone.
  EXPECT_EQ(call("reels_update_capabilities", Value::object(), "main"), "ERR REELS_UPDATE_WRONG_WINDOW");
  // With nothing mounted the answer is about the missing mount, whatever id is sent.
  EXPECT_EQ(call("reels_update_retire", {{"ownerId", "1"}}), "ERR REELS_UPDATE_NOT_MOUNTED");
  // An invalid project is answered with its validation first, from any window.
  Value broken = project;
  broken.erase("fpsMode");
  EXPECT_EQ(call("reels_update_mount", {{"projectPath", path}, {"generation", 1}, {"project", broken}, {"committed", true}},
                 "main"),
            "ERR Invalid project FPS mode");
  // The raw reply is kept for comparing with a later mount, the parsed id for sending.
  const std::string owner_text = mount(path, 1, project, true);
  const std::string owner = Value::parse(owner_text).get<std::string>();

  // Extra zeros in front or a space behind are enough to refuse the id, so it has to be sent back
  // exactly as received.
  EXPECT_EQ(changed("00" + owner, 2, project, true), "ERR REELS_UPDATE_STALE_OWNER");
  EXPECT_EQ(changed(owner + " ", 2, project, true), "ERR REELS_UPDATE_STALE_OWNER");
  EXPECT_EQ(call("reels_update_changed",
                 {{"ownerId", owner}, {"generation", 2}, {"project", project}, {"committed", true}}, "main"),
            "ERR REELS_UPDATE_WRONG_WINDOW");
  // The same generation again with the same document is accepted; with
  // another one, or another committed flag, it is reused.
  EXPECT_EQ(changed(owner, 5, project, true), "null");
  EXPECT_EQ(changed(owner, 5, project, true), "null");
  // The document differs while the generation stays 5. Accepting it would leave two contents under
  // one number.
  EXPECT_EQ(changed(owner, 5, revised(project, 3), true), "ERR REELS_UPDATE_GENERATION_REUSED");
  // The document is unchanged, but the committed flag is part of what a generation stands for.
  EXPECT_EQ(changed(owner, 5, project, false), "ERR REELS_UPDATE_GENERATION_REUSED");
  // Generations never go back: 5 was accepted, so 4 is too old even with an identical document.
  EXPECT_EQ(changed(owner, 4, project, true), "ERR REELS_UPDATE_STALE_DOCUMENT");
  Value foreign = project;
  // Generation 6 is new, but the working id is not the owner's. The refusal does not use the
  // number up, as the next call succeeds with 6.
  foreign["working"]["id"] = "work-2";
  EXPECT_EQ(changed(owner, 6, foreign, true), "ERR REELS_UPDATE_STALE_DOCUMENT");
  // Without a project: the generation alone; null is the same.
  EXPECT_EQ(call_text("reels_update_changed",
                      R"({"ownerId":")" + owner + R"(","generation":6,"committed":true})"),
            "null");
  EXPECT_EQ(call_text("reels_update_changed",
                      R"({"ownerId":")" + owner + R"(","generation":7,"project":null,"committed":true})"),
            "null");
  // Generations: 2^64-1 decodes and is never admitted; 1.0 and -1 are
  // argument errors.
  EXPECT_EQ(call_text("reels_update_changed",
                      R"({"ownerId":")" + owner + R"(","generation":18446744073709551615,"committed":true})"),
            "ERR REELS_UPDATE_STALE_DOCUMENT");
  // Only the "ERR " prefix is checked, because these fail while the arguments are decoded and that
  // wording is not pinned here.
  for (const char* generation : {"1.0", "-1"})
    EXPECT_TRUE(call_text("reels_update_changed", R"({"ownerId":")" + owner + R"(","generation":)" + generation +
                                                      R"(,"committed":true})")
                    .starts_with("ERR "));
  // Refusals after the gate count was taken mark the owners interrupted.
  EXPECT_TRUE(saving().owners->gate().interrupted());

  // Prepare while no preparation runs, and with an operation id as a number.
  EXPECT_EQ(call("reels_update_prepare",
                 {{"ownerId", owner}, {"operationId", "1"}, {"generation", 7}, {"project", project}}),
            "ERR REELS_UPDATE_STALE_PREPARATION");
  // The id is sent as the number 1 instead of the string "1", which is an error in the arguments
  // and not a stale preparation.
  EXPECT_TRUE(call_text("reels_update_prepare", R"({"ownerId":")" + owner +
                                                    R"(","operationId":1,"generation":7,"project":)" +
                                                    json::to_compact(project) + "}")
                  .starts_with("ERR "));

  // Unsaved: retiring needs discard; discard null is false.
  EXPECT_EQ(call_text("reels_update_retire", R"({"ownerId":")" + owner + R"(","discard":null})"),
            "ERR REELS_UPDATE_UNSAVED");
  // The changes were sent as committed but never saved, and only discard lets such an owner go.
  EXPECT_EQ(call("reels_update_retire", {{"ownerId", owner}, {"discard", true}}), "null");
  EXPECT_EQ(call("reels_update_retire", {{"ownerId", owner}, {"discard", true}}), "ERR REELS_UPDATE_STALE_OWNER");
  // A new mount after retirement builds a new owner.
  const std::string again = mount(path, 8, project, true);
  // The package and project are the same, yet the id is new, so requests carrying the retired id
  // cannot reach the new owner.
  EXPECT_NE(again, owner_text);
}

// One owner command after a fresh mount: its reply, and whether it left the
// window-owner gate marked interrupted (every refusal once the gate count
// was taken does; a refusal before it, and every success, does not).
struct GuardRow {
  // Shown on failure and also turned into the test's name, so it must stay unique after its
  // punctuation is replaced.
  const char* name;
  // Receives the owner id already parsed, not the quoted reply, and returns the text compared with
  // the expected reply.
  std::function<std::string(Fixture&, const std::string& path, const std::string& owner, const Value& project)> act;
  const char* reply;
  bool interrupted;
};

// A parameterised test needs one class that is both the command fixture and the source of its row.
struct ReelsGuard : Fixture, ::testing::WithParamInterface<GuardRow> {};

// The owner is always mounted at generation 1 with the unchanged project, which is why the rows
// use 2 as newer, 1 as reused and 0 as older.
TEST_P(ReelsGuard, RefusalsAfterTheCountMarkTheOwnersInterrupted) {
  const Value project = reels_project("Clip");
  ASSERT_FALSE(create(project).starts_with("ERR"));
  const std::string path = (dir / "Clip.vexlo").string();
  const std::string owner = Value::parse(mount(path, 1, project, true)).get<std::string>();
  // The mount must leave the mark unset, or a row could pass on a mark it did not cause.
  ASSERT_FALSE(saving().owners->gate().interrupted());
  EXPECT_EQ(GetParam().act(*this, path, owner, project), GetParam().reply) << GetParam().name;
  EXPECT_EQ(saving().owners->gate().interrupted(), GetParam().interrupted) << GetParam().name;
  // The count has to return to zero after refusals as well as successes; one left behind would
  // look like a command still running.
  EXPECT_EQ(saving().owners->gate().count(), 0u) << GetParam().name;
}

// Rows do not affect each other, since each runs as its own test with a new fixture and a new
// mount. Those expecting a mark are refusals that come after the count is taken.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReelsGuard,
    ::testing::Values(
        GuardRow{"change accepted", [](Fixture& f, auto&, auto& owner, auto& p) { return f.changed(owner, 2, p, true); },
                 "null", false},
        GuardRow{"change of another owner id",
                 [](Fixture& f, auto&, auto& owner, auto& p) { return f.changed(owner + "0", 2, p, true); },
                 "ERR REELS_UPDATE_STALE_OWNER", true},
        GuardRow{"change of an older generation",
                 [](Fixture& f, auto&, auto& owner, auto& p) { return f.changed(owner, 0, p, true); },
                 "ERR REELS_UPDATE_STALE_DOCUMENT", true},
        GuardRow{"change reusing the generation",
                 [](Fixture& f, auto&, auto& owner, auto& p) { return f.changed(owner, 1, revised(p, 3), true); },
                 "ERR REELS_UPDATE_GENERATION_REUSED", true},
        GuardRow{"change after the owner retired",
                 [](Fixture& f, auto&, auto& owner, auto& p) {
                   // Retiring with discard leaves no mark, as a row below shows, so the mark
                   // expected here comes from the late change.
                   f.call("reels_update_retire", {{"ownerId", owner}, {"discard", true}});
                   return f.changed(owner, 2, p, true);
                 },
                 "ERR REELS_UPDATE_STALE_OWNER", true},
        GuardRow{"invalid project: refused before the count",
                 [](Fixture& f, auto&, auto& owner, auto& p) {
                   // The row receives the project as const and needs its own copy to break.
                   Value broken = p;
                   broken.erase("fpsMode");
                   return f.changed(owner, 2, broken, true);
                 },
                 "ERR Invalid project FPS mode", false},
        GuardRow{"retire unsaved", [](Fixture& f, auto&, auto& owner, auto&) {
                   // A mount alone already counts as unsaved, even with the committed flag set and
                   // the package just created.
                   return f.call("reels_update_retire", {{"ownerId", owner}});
                 },
                 "ERR REELS_UPDATE_UNSAVED", true},
        GuardRow{"retire discarding", [](Fixture& f, auto&, auto& owner, auto&) {
                   return f.call("reels_update_retire", {{"ownerId", owner}, {"discard", true}});
                 },
                 "null", false},
        GuardRow{"mount again keeps the owner",
                 [](Fixture& f, auto& path, auto& owner, auto& p) {
                   // The owner id is not known when the table is built, so the row compares it
                   // itself and returns a fixed word. The id is quoted again because the mount
                   // replies in JSON.
                   return f.mount(path, 1, p, true) == json::quote(owner) ? "same" : "other";
                 },
                 "same", false},
        GuardRow{"mount again with a reused generation",
                 [](Fixture& f, auto& path, auto&, auto& p) { return f.mount(path, 1, revised(p, 3), true); },
                 "ERR REELS_UPDATE_GENERATION_REUSED", true}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, and no duplicates.
      // "change accepted" becomes "change_accepted".
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The refused mounts come first and the accepted one last, which also shows that a refusal leaves
// no owner in the way.
TEST_F(Fixture, GenerationLimitAndIdentityAtMount) {
  const Value project = reels_project("Clip");
  ASSERT_FALSE(create(project).starts_with("ERR"));
  const std::string path = (dir / "Clip").string();
  // 9007199254740992 is the first generation refused; one less is accepted at the end of this
  // test.
  EXPECT_EQ(mount(path, std::uint64_t{1} << 53, project, true), "ERR REELS_UPDATE_GENERATION_INVALID");
  Value other = project;
  // The project's id and its working timeline's id are changed in turn, because a mismatch in
  // either one alone must stop the mount.
  other["id"] = "reel-9";
  EXPECT_EQ(mount(path, 1, other, true), "ERR REELS_UPDATE_IDENTITY_MISMATCH");
  other = project;
  other["working"]["id"] = "work-9";
  EXPECT_EQ(mount(path, 1, other, true), "ERR REELS_UPDATE_IDENTITY_MISMATCH");
  // The folder exists and has the extension, but holds no reels.json to mount on.
  stdfs::create_directories(dir / "Empty.vexlo");
  EXPECT_EQ(mount((dir / "Empty.vexlo").string(), 1, project, true), "ERR REELS_UPDATE_PACKAGE_REQUIRED");
  EXPECT_FALSE(mount(path, (std::uint64_t{1} << 53) - 1, project, true).starts_with("ERR"));
}

// Looks at what a session remembers about a document, and at the claim that lets only one holder
// at a time work on a package.
TEST_F(Fixture, SessionsOfTwoWindowsAndSaveWithoutAPath) {
  const Value project = reels_project("Clip");
  ASSERT_FALSE(create(project).starts_with("ERR"));
  const std::string path = (dir / "Clip.vexlo").string();
  // A save without a path, from the window whose record has one.
  EXPECT_EQ(call("nle_reels_save", {{"projectPath", nullptr}, {"project", project}}),
            "ERR REELS_DOCUMENT_PATH_MISMATCH");
  // A document admitted without a path (a create that failed before it wrote).
  Value fresh = reels_project("Clip");
  // A new identity, so the session does not yet know this document or a path for it.
  fresh["id"] = "reel-new";
  stdfs::create_directories(dir / "blocked");
  // A plain file takes the place where the package folder would go, which makes the create fail
  // after the document is admitted.
  std::ofstream(dir / "blocked" / "Clip.vexlo") << "x";
  EXPECT_EQ(call("nle_reels_create", {{"parentPath", (dir / "blocked").string()}, {"project", fresh}}),
            "ERR Choose a new project name");
  // Known to the session but without a path: the save has nowhere to go and asks for an owner. The
  // earlier save, whose document had a path, got the mismatch instead.
  EXPECT_EQ(call("nle_reels_save", {{"projectPath", nullptr}, {"project", fresh}}),
            "ERR REELS_UPDATE_SAVE_AS_REQUIRES_OWNER");
  // The refused create completed its lease: an update can still be prepared.
  EXPECT_EQ(safety->counts()->abandoned_leases, 0u);
  // Neither kind of lease may remain, or a later update preparation would find the refused create
  // still in its way.
  EXPECT_EQ(safety->counts()->leases, 0u);

  // Both windows read the package; while one holds it, the other is busy.
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", path}}).starts_with("ERR"));
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", path}}, "main").starts_with("ERR"));
  // Held through a pointer so that the claim can be given up in the middle of the test by
  // resetting it.
  auto held = std::make_unique<Result<DocumentWriteGuard>>(
      claim_reels_package_for_window(reels_services(app, states, states, states, states), "nle-editor", path));
  ASSERT_TRUE(held->ok()) << held->error().code;
  EXPECT_EQ(claim_reels_package_for_window(reels_services(app, states, states, states, states), "main", path).error().code, "REELS_DOCUMENT_BUSY");
  // The holder's own window is refused as well: the claim does not nest, so code that has it must
  // not ask for it again.
  EXPECT_EQ(claim_reels_package_for_window(reels_services(app, states, states, states, states), "nle-editor", path).error().code,
            "REELS_DOCUMENT_BUSY");
  // A save from the editor while its document is bound elsewhere.
  EXPECT_EQ(call("nle_reels_save", {{"projectPath", path}, {"project", project}}), "ERR REELS_DOCUMENT_BUSY");
  held.reset();
  // The result is a temporary, so this claim ends with the statement and does not block the save
  // that follows.
  EXPECT_TRUE(claim_reels_package_for_window(reels_services(app, states, states, states, states), "main", path).ok());
  // Read but never mounted: the save has no owner.
  EXPECT_EQ(call("nle_reels_save", {{"projectPath", path}, {"project", project}}), "ERR REELS_UPDATE_NOT_MOUNTED");
  // A window without a native handle has no session.
  handles->erase("main");
  EXPECT_EQ(call("nle_reels_read", {{"projectPath", path}}, "main"), "ERR REELS_WINDOW_UNAVAILABLE");
}

// Closes one window's session while a claim made through it is still held, then checks what goes
// and what stays.
TEST_F(Fixture, ADestroyedWindowsSessionsAreForgotten) {
  const Value project = reels_project("Clip");
  ASSERT_FALSE(create(project).starts_with("ERR"));
  const std::string path = (dir / "Clip.vexlo").string();
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", path}}).starts_with("ERR"));
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", path}}, "main").starts_with("ERR"));
  const auto services = reels_services(app, states, states, states, states);
  // The editor's session is older than the one for main, since it began with the create. The
  // comparison of ids at the end relies on this.
  const std::uint64_t editor = *window_reels_session(services, "nle-editor");
  const std::uint64_t main = *window_reels_session(services, "main");
  const auto identity = session_identity(*reels_project_identity(project));
  ASSERT_TRUE(services.sessions->lookup_session_document_path(editor, identity).has_value());
  // Taken before the window is forgotten, to see what becomes of a claim that outlives its
  // session.
  auto held = std::make_unique<Result<DocumentWriteGuard>>(claim_reels_package_for_window(services, "nle-editor", path));
  ASSERT_TRUE(held->ok()) << held->error().code;

  reels::forget_window_reels_sessions(app, states, "nle-editor");
  // The session and its documents are gone; another window's stay.
  EXPECT_FALSE(services.sessions->lookup_session_document_path(editor, identity).has_value());
  EXPECT_TRUE(services.sessions->lookup_session_document_path(main, identity).has_value());
  // Asking again returns the same id, so main's session was kept and not replaced by a new one.
  EXPECT_EQ(*window_reels_session(services, "main"), main);
  // The claim stays with the handle that holds it, which meets the closed session.
  EXPECT_EQ(claim_reels_package_for_window(services, "main", path).error().code, "REELS_DOCUMENT_BUSY");
  // The holder still has the package but can no longer record a path, because the session that
  // would keep it is closed. The file work may be done by then, so a caller must handle this error
  // after a save.
  EXPECT_EQ(services.sessions->record_saved_document_path(**held, std::filesystem::path(path)).error().code,
            "REELS_SESSION_CLOSED_AFTER_SAVE");
  held.reset();
  EXPECT_TRUE(claim_reels_package_for_window(services, "main", path).ok());
  // The window's next command starts a new session, under a new id.
  const std::uint64_t next = *window_reels_session(services, "nle-editor");
  // Main's id was the highest so far, so a greater one cannot repeat the closed session's id.
  // Anything still holding that old id cannot reach the new session.
  EXPECT_GT(next, main);
  // The label is the same, but nothing carries over: documents have to be read or created again.
  EXPECT_FALSE(services.sessions->lookup_session_document_path(next, identity).has_value());
}

// Once the file no longer matches what the owner knows, that owner stays blocked until a new mount
// replaces it.
TEST_F(Fixture, AChangeMadeElsewhereAndARemount) {
  const Value project = reels_project("Clip");
  ASSERT_FALSE(create(project).starts_with("ERR"));
  const stdfs::path package = dir / "Clip.vexlo";
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", package.string()}}).starts_with("ERR"));
  const std::string owner_text = mount(package.string(), 1, project, true);
  const std::string owner = Value::parse(owner_text).get<std::string>();
  // A success is a JSON string and starts with a quote; a refusal would start with E. The save
  // gives the owner a known state of the file.
  ASSERT_EQ(call("nle_reels_save", {{"projectPath", package.string()}, {"project", project}}).substr(0, 1), "\"");

  // Another program rewrites reels.json.
  Value outside = revised(project, 5);
  // Rewrites the file in place without any command. The temporary stream closes at the end of the
  // statement, so the change below meets the new content.
  std::ofstream(package / "reels.json", std::ios::trunc) << json::to_compact(outside);
  const Value edited = revised(project, 2);
  // The change itself is in order, with a newer generation and the same identity; it is refused
  // for the state of the file.
  EXPECT_EQ(changed(owner, 2, edited, true), "ERR REELS_UPDATE_EXTERNAL_CHANGE");
  // The same call gets another answer the second time: the first one found the difference and left
  // the owner waiting for recovery.
  EXPECT_EQ(changed(owner, 2, edited, true), "ERR REELS_UPDATE_RECOVERY_REQUIRED");
  EXPECT_EQ(call("nle_reels_save", {{"projectPath", package.string()}, {"project", edited}}),
            "ERR REELS_UPDATE_RECOVERY_REQUIRED");
  // A re-mount rebuilds the owner on reels.json as it is now, and saves go
  // through again.
  const std::string rebuilt = mount(package.string(), 3, edited, true);
  // Generation 3 is new to the package, and the project passed is the window's edit, not the
  // content found on disk.
  ASSERT_FALSE(rebuilt.starts_with("ERR")) << rebuilt;
  EXPECT_NE(rebuilt, owner_text);
  EXPECT_EQ(call("nle_reels_save", {{"projectPath", package.string()}, {"project", edited}}),
            quoted(stdfs::canonical(package).string()));
  // The window's version wins: the file goes from the outside revision 5 back to the edit with
  // revision 2. Mounting again accepts the file as a starting point but does not merge it.
  EXPECT_TRUE(same_reels_value(**read_reels_project(package), edited));
}

// The preparation is begun first and left open, so the create meets it while asking for its lease.
TEST_F(Fixture, CreateDuringAnUpdatePreparationAndTheFolderChoosers) {
  // A preparation under way refuses the creation lease; no folder is made.
  ASSERT_TRUE(safety->set_window_roles(*inventory->find("nle-editor"), {}).ok());
  ASSERT_TRUE(begin_preparation().has_value());
  // (Update safety names the refusal of its preparation's gate.)
  EXPECT_EQ(create(reels_project("Clip")), "ERR REELS_UPDATE_Core(Gated)");
  // The lease is asked for before the disk is touched, so a refusal leaves nothing to clean up.
  EXPECT_FALSE(stdfs::exists(dir / "Clip.vexlo"));

  // No folder chosen is answered with null, not with an error, so a caller must tell it apart from
  // a path.
  EXPECT_EQ(call("nle_reels_choose_project_directory", Value::object()), "null");
  *chosen = std::string("/home/u/Видео");
  EXPECT_EQ(call("nle_reels_choose_project_directory", Value::object()), quoted("/home/u/Видео"));
  EXPECT_EQ(call("nle_reels_choose_export_directory", Value::object()), quoted("/home/u/Видео"));
}

// Plays the update's steps by hand in their required order: prepare, save for the witness,
// acknowledge, hold, cancel. The window's save and retire are tried while held and again after.
TEST_F(Fixture, HeldSaveForAnUpdateThenReleased) {
  namespace us = update_safety;
  const Value project = reels_project("Clip");
  ASSERT_FALSE(create(project).starts_with("ERR"));
  // Made canonical here because the save replies with the canonical path, so later comparisons can
  // use this value directly.
  const stdfs::path package = stdfs::canonical(dir / "Clip.vexlo");
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", package.string()}}).starts_with("ERR"));
  const std::string owner_text = mount(package.string(), 3, project, true);
  const std::string owner_id = Value::parse(owner_text).get<std::string>();
  const ReelsServices s = reels_services(app, states, states, states, states);
  // The owner object itself is needed, since the preparation save goes around the window's
  // commands.
  auto owner = reels_owner_for_package(s, "nle-editor", package);
  ASSERT_TRUE(owner.ok());

  auto begun = begin_preparation();
  ASSERT_TRUE(begun.has_value());
  std::optional<PreparationWitness> witness;
  // The witness is built from the participant with the editor's label, so it carries the owner and
  // revision that the preparation recorded.
  for (const auto& p : begun->participants)
    if (p.window_label == std::optional<std::string>("nle-editor"))
      witness = PreparationWitness{"nle-editor", p.owner, begun->operation, p.revision};
  ASSERT_TRUE(witness.has_value());
  // The revision in the preparation is the generation given at the mount, 3. The save and the
  // acknowledgement below must name the same number.
  ASSERT_EQ(witness->generation, 3u);

  // The preparation save of reels.json (what reels_update_prepare writes
  // for the witness), then the window's acknowledgement.
  const stdfs::path file = package / "reels.json";
  PackageWrite write;
  // Only a pointer is stored, so the project has to outlive this write and its copy.
  write.snapshot = &project;
  write.check_generation = true;
  write.generation = 3;
  write.witness = witness;
  // Declares which files the step will write. For a preparation save this is checked, as the
  // changed copy below shows.
  write.touched = {file};
  // The work is handed over as a function, so the owner can refuse the write before the file is
  // opened.
  write.step = [&]() -> Result<std::string> {
    std::ofstream(file, std::ios::trunc) << json::to_pretty(project);
    return std::string();
  };
  Value other = project;
  other["id"] = "reel-x";
  PackageWrite stale = write;
  // Everything but the declared file is valid, so the refusal comes from that list. The proper
  // write still succeeds afterwards.
  stale.touched = {package / "project.json"};
  EXPECT_EQ(persist_nle_package_document(**owner, stale).error().code, "NLE_UPDATE_UNEXPECTED_PREPARATION_RESOURCE");
  ASSERT_TRUE(persist_nle_package_document(**owner, write).ok());
  // Comes after the save: it reports that generation 3 is written for this very operation.
  ASSERT_TRUE(safety
                  ->acknowledge_owner_ready(us::CallerIdentity::window(*inventory->find("nle-editor")),
                                            us::SaveWitness{witness->owner, witness->operation, 3})
                  .ok());

  {
    // Running the preflight with the close step puts the hold on the owner. The result is kept in
    // a variable, so it lives through the refusals checked in this block.
    auto preflight = us::run_install_preflight({reels_document_close_step(s, begun->operation, *witness)});
    ASSERT_TRUE(preflight.ok()) << text_of_error(preflight.error());
    EXPECT_TRUE(preflight->check_before_install().ok());
    // Held: no save, no retirement.
    EXPECT_EQ(call("nle_reels_save", {{"projectPath", package.string()}, {"project", project}}),
              "ERR REELS_UPDATE_RECOVERY_REQUIRED");
    // The owner has nothing unsaved at this point, so the refusal is due to the hold and not to
    // lost work.
    EXPECT_EQ(call("reels_update_retire", {{"ownerId", owner_id}}), "ERR REELS_UPDATE_RECOVERY_REQUIRED");
    // A wrong operation is refused before anything is held.
    EXPECT_FALSE(us::run_install_preflight({reels_document_close_step(s, begun->operation + 1, *witness)}).ok());
  }
  // The preparation is cancelled: the hold is gone and the project saves again.
  ASSERT_TRUE(safety->cancel_update_preparation(begun->operation).ok());
  // Looks at the owner's state directly, because a save that works would not show whether the
  // operation's id was cleared.
  EXPECT_FALSE((*owner)->state_for_test().close_operation.has_value());
  EXPECT_EQ(call("nle_reels_save", {{"projectPath", package.string()}, {"project", project}}),
            quoted(package.string()));
  // No discard is needed, as the save just before left nothing unsaved.
  EXPECT_EQ(call("reels_update_retire", {{"ownerId", owner_id}}), "null");
}

}  // namespace
}  // namespace vexlo::nle::reels
