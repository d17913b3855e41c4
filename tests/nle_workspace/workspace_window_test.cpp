// The editor window's open, navigation, close and update freeze through the
// commands, and the project's whole road on that window.
#include <gtest/gtest.h>

#include "../nle_saving/saving_fixture.h"
#include "vexlo/nle/packages/open_recovery.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/saving/document_sessions.h"
#include "vexlo/nle/workspace/editor_page.h"
#include "workspace_fixture.h"

namespace vexlo::nle {

using vexlo::nle::workspace::nle_editor_page_url;
using vexlo::nle::workspace::nle_navigate_script;
using vexlo::nle::packages::OwnedWebcamAdopter;
using vexlo::nle::packages::create_nle_package;
using vexlo::nle::saving::DocumentIdentity;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::check_document_session;
using vexlo::nle::saving::kNleDocumentClass;
using vexlo::nle::saving::nle_saving_services;
using vexlo::nle::saving::read_nle_document_identity;
using vexlo::nle::saving::resolve_window_document_session;
using vexlo::nle::saving::session_window;

namespace {

using json::Value;
using testing::WorkspaceFixture;

std::string text(const Status& status) { return status.ok() ? "ok" : status.error().code; }

TEST(EditorPage, AddressesAndNavigationScript) {
  EXPECT_EQ(nle_editor_page_url(std::nullopt), "nle.html");
  EXPECT_EQ(nle_editor_page_url("/home/u/My Clip ü.vexlo"), "nle.html?project=%2Fhome%2Fu%2FMy%20Clip%20%C3%BC.vexlo");
  EXPECT_EQ(nle_editor_page_url("C:\\Projects\\Clip.vexlo"), "nle.html?project=C%3A%5CProjects%5CClip.vexlo");
  EXPECT_EQ(nle_editor_page_url("a-b.c_d~e"), "nle.html?project=a-b.c_d~e");
  EXPECT_EQ(nle_editor_page_url(""), "nle.html?project=");
  EXPECT_EQ(nle_navigate_script("nle.html").value(),
            "window.dispatchEvent(new CustomEvent('vexlo:nle-navigate',{detail:\"nle.html\"}))");
  EXPECT_EQ(nle_navigate_script("nle.html?mode=\"x\"").value(),
            "window.dispatchEvent(new CustomEvent('vexlo:nle-navigate',{detail:\"nle.html?mode=\\\"x\\\"\"}))");
  EXPECT_FALSE(nle_navigate_script("nle.html?mode=\xff").ok());
}

// The window's session: given the admission for one new document by each
// opening of the window (a page whose project does not open falls back to
// the start screen), keeping its documents across navigations, and gone
// with the window.
TEST_F(WorkspaceFixture, EachOpeningAdmitsOneNewDocumentAndTheSessionGoesWithTheWindow) {
  const std::string first = (dir / "My Clip ü.vexlo").string();
  EXPECT_EQ(call("nle_open_workspace", {{"projectPath", first}}), "null");
  EXPECT_EQ(fake->taken(), std::vector<std::string>{"build " + nle_editor_page_url(first)});

  // The window's page has a document bound to it.
  const Value doc = testing::valid_document(1);
  ASSERT_TRUE(create_nle_package(dir / "Bound", doc).ok());
  const auto package = std::filesystem::canonical(dir / "Bound.vexlo");
  auto sessions = states.nle_document_sessions;
  auto window = session_window(nle_saving_services(app, states, states, states), "nle-editor");
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(check_document_session(*sessions, *window, doc, package).ok());
  auto bound = resolve_window_document_session(*sessions, *window);
  ASSERT_TRUE(bound.ok());
  const DocumentIdentity identity = read_nle_document_identity(doc).value();
  ASSERT_TRUE(sessions->lookup_session_document_path(*bound, identity));
  // One admission from the opening, taken once.
  const auto admit = [&](const char* id) {
    return text(sessions->admit_session_document(*bound, {id, kNleDocumentClass}, dir / (std::string(id) + ".vexlo")));
  };
  EXPECT_EQ(admit("new-1"), "ok");
  EXPECT_EQ(admit("new-2"), "REELS_DOCUMENT_NOT_ADMITTED");

  const std::string second = (dir / "Other").string();
  EXPECT_EQ(call("nle_open_workspace", {{"projectPath", second}}), "null");
  const std::string address = nle_editor_page_url(second);
  EXPECT_EQ(fake->taken(), (std::vector<std::string>{"script " + nle_navigate_script(address).value(), "show", "focus"}));
  EXPECT_EQ(resolve_window_document_session(*sessions, *window).value(), *bound);
  EXPECT_EQ(admit("new-2"), "ok") << "the navigation is an opening too";

  // Without a project the same session takes one admission (twice is still
  // one) and keeps the documents it holds.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(call("nle_open_workspace", Value::object()), "null");
    EXPECT_EQ(fake->taken(), (std::vector<std::string>{"script " + nle_navigate_script("nle.html").value(), "show", "focus"}));
  }
  EXPECT_EQ(resolve_window_document_session(*sessions, *window).value(), *bound);
  EXPECT_EQ(sessions->lookup_session_document_path(*bound, identity), package);
  EXPECT_EQ(admit("new-3"), "ok");
  EXPECT_EQ(admit("new-4"), "REELS_DOCUMENT_NOT_ADMITTED");

  // The window destroyed: its session goes at once, with its documents.
  nle::saving::forget_window_document_sessions(*sessions, "nle-editor");
  EXPECT_FALSE(sessions->lookup_session_document_path(*bound, identity));
  EXPECT_EQ(admit("new-5"), "REELS_SESSION_CLOSED");
  EXPECT_TRUE(failures().empty());
}

// A window built without a project has its admission from the opening,
// before any page asked for its session.
TEST_F(WorkspaceFixture, AWindowBuiltWithoutAProjectHoldsOneAdmission) {
  EXPECT_EQ(call("nle_open_workspace", Value::object()), "null");
  EXPECT_EQ(fake->taken(), std::vector<std::string>{"build nle.html"});
  auto sessions = states.nle_document_sessions;
  auto window = session_window(nle_saving_services(app, states, states, states), "nle-editor");
  ASSERT_TRUE(window.ok());
  auto session = resolve_window_document_session(*sessions, *window);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(text(sessions->admit_session_document(*session, {"new-1", kNleDocumentClass}, dir / "new-1.vexlo")), "ok");
  EXPECT_EQ(text(sessions->admit_session_document(*session, {"new-2", kNleDocumentClass}, dir / "new-2.vexlo")),
            "REELS_DOCUMENT_NOT_ADMITTED");
}

TEST_F(WorkspaceFixture, FreezeRefusesOpensAndAFailedOpenKeepsUpdatesOutForTheRun) {
  const NleSavingServices s = nle_saving_services(app, states, states, states);
  auto generation = section()->prepare(s);
  ASSERT_TRUE(generation.ok()) << generation.error().code;
  EXPECT_EQ(call("nle_open_workspace", {{"projectPath", (dir / "A").string()}}), "ERR NLE_UPDATE_WINDOW_FROZEN");
  EXPECT_TRUE(fake->taken().empty());
  EXPECT_EQ(failures(), std::vector<Value>{"NLE_UPDATE_WINDOW_FROZEN"});
  // A thaw of another freeze changes nothing.
  EXPECT_EQ(section()->release(s, *generation + 1).error().code, "NLE_UPDATE_WINDOW_STALE_GENERATION");
  EXPECT_EQ(call("nle_open_workspace", Value::object()), "ERR NLE_UPDATE_WINDOW_FROZEN");
  ASSERT_TRUE(section()->release(s, *generation).ok());
  EXPECT_FALSE(section()->open_interrupted());

  fake->fail_build = "the display went away";
  EXPECT_EQ(call("nle_open_workspace", Value::object()), "ERR the display went away");
  EXPECT_EQ(failures().back(), "the display went away");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(section()->prepare(s).error().code, "NLE_UPDATE_WINDOW_OPEN_BUSY");
  // A toolkit that throws counts as a failed opening too.
  fake->fail_build.clear();
  fake->throw_on_build = true;
  EXPECT_EQ(call("nle_open_workspace", Value::object()), "ERR the toolkit gave way");
  EXPECT_EQ(failures().back(), "the toolkit gave way");
  EXPECT_EQ(section()->prepare(s).error().code, "NLE_UPDATE_WINDOW_OPEN_BUSY");

  // A later opening that succeeds does not undo the mark.
  fake->throw_on_build = false;
  EXPECT_EQ(call("nle_open_workspace", Value::object()), "null");
  EXPECT_TRUE(section()->open_interrupted());
  EXPECT_EQ(section()->prepare(s).error().code, "NLE_UPDATE_WINDOW_OPEN_BUSY");
}

TEST_F(WorkspaceFixture, CloseDestroysTheCallingWindow) {
  EXPECT_EQ(call("nle_open_workspace", Value::object()), "null");
  fake->taken();
  for (const char* caller : {"main", "overlay-0"}) {
    EXPECT_EQ(call("nle_close_workspace", Value::object(), caller), "null");
    EXPECT_EQ(fake->taken(), std::vector<std::string>{std::string("destroy ") + caller});
  }
  EXPECT_EQ(call("nle_close_workspace", Value::object(), "nle-editor"), "null");
  EXPECT_EQ(fake->taken(), std::vector<std::string>{"destroy nle-editor"});
  // The next opening builds the window again.
  EXPECT_EQ(call("nle_open_workspace", Value::object()), "null");
  EXPECT_EQ(fake->taken(), std::vector<std::string>{"build nle.html"});
}

TEST_F(WorkspaceFixture, ProjectRoadOpenMountSaveCheckpointCloseReopen) {
  const Value doc = testing::valid_document(7);
  ASSERT_TRUE(create_nle_package(dir / "Road", doc).ok());
  const std::string path = (dir / "Road.vexlo").string();
  auto editor = [&](const std::string& name, const Value& args) { return call(name, args, "nle-editor"); };

  ASSERT_EQ(call("nle_open_workspace", {{"projectPath", path}}), "null");
  Value opened = json::parse_value(editor("nle_open_project", {{"projectPath", path}})).value();
  ASSERT_EQ(opened["document"], doc) << opened.dump();
  const std::string mounted =
      editor("nle_update_mount", {{"projectPath", path}, {"generation", 1}, {"document", doc}, {"committed", true}});
  ASSERT_NE(mounted.rfind("ERR ", 0), 0u) << mounted;
  const std::string owner = json::parse_value(mounted).value().get<std::string>();
  const Value changed = testing::edited(doc, 8);
  ASSERT_EQ(editor("nle_update_changed",
                   {{"ownerId", owner}, {"generation", 2}, {"document", changed}, {"committed", true}}),
            "null");
  ASSERT_EQ(editor("nle_save_project", {{"projectPath", path}, {"document", changed}}), "null");
  const std::string checkpoint = editor("nle_checkpoint_project", {{"projectPath", path}, {"document", changed}});
  ASSERT_NE(checkpoint.rfind("ERR ", 0), 0u) << checkpoint;
  EXPECT_TRUE(std::filesystem::is_regular_file(json::parse_value(checkpoint).value().get<std::string>()));
  EXPECT_EQ(std::filesystem::file_size(dir / "Road.vexlo/recovery/journal.jsonl"), 0u);

  ASSERT_EQ(editor("nle_close_workspace", Value::object()), "null");
  ASSERT_EQ(call("nle_open_workspace", {{"projectPath", path}}), "null");
  Value reopened = json::parse_value(editor("nle_open_project", {{"projectPath", path}})).value();
  EXPECT_EQ(reopened["document"], changed);
  EXPECT_EQ(reopened["recovered"], false);

  // A blocking open that gives way answers as the worker's failure.
  states.owned_webcam_adopter = std::make_shared<OwnedWebcamAdopter>(OwnedWebcamAdopter{
      [](json::Value&, const std::filesystem::path&) -> Result<bool> { throw std::runtime_error("adoption broke"); }});
  const std::string broken = editor("nle_open_project", {{"projectPath", path}});
  EXPECT_EQ(broken.rfind("ERR NLE_WORKER: ", 0), 0u) << broken;

  // A project that is not there is refused with the cause the page tells it
  // by, beside the text it always had.
  states.owned_webcam_adopter.reset();
  const std::string gone = editor("nle_open_project", {{"projectPath", (dir / "Gone.vexlo").string()}});
  ASSERT_EQ(gone.rfind("ERR {", 0), 0u) << gone;
  const Value refused = json::parse_value(gone.substr(4)).value();
  EXPECT_EQ(refused["cause"], "missing") << gone;
  EXPECT_EQ(refused["message"], "No such file or directory (os error 2)") << gone;

  // So is a package folder left without its project (an emptied one beside
  // a recording): the person reads that the project is not there.
  std::filesystem::create_directories(dir / "Emptied.vexlo");
  const std::string emptied = editor("nle_open_project", {{"projectPath", (dir / "Emptied.vexlo").string()}});
  ASSERT_EQ(emptied.rfind("ERR {", 0), 0u) << emptied;
  EXPECT_EQ(json::parse_value(emptied.substr(4)).value()["cause"], "missing") << emptied;
}

}  // namespace
}  // namespace vexlo::nle
namespace vexlo::nle {
namespace {

// A package renamed while its editor has it open: the edit after it cannot
// reach the package, the editor moves the montage into a recovery package of
// its own, and the list a new run offers brings that edit back.
TEST_F(WorkspaceFixture, APackageRenamedWhileOpenKeepsTheNextEdit) {
  // The recovery packages live in the program's data folder: the test's own.
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const Value doc = testing::valid_document(7);
  ASSERT_TRUE(create_nle_package(dir / "Moved", doc).ok());
  const std::string path = (dir / "Moved.vexlo").string();
  auto editor = [&](const std::string& name, const Value& args) { return call(name, args, "nle-editor"); };
  ASSERT_EQ(call("nle_open_workspace", {{"projectPath", path}}), "null");
  ASSERT_FALSE(editor("nle_open_project", {{"projectPath", path}}).starts_with("ERR"));
  const std::string mounted =
      editor("nle_update_mount", {{"projectPath", path}, {"generation", 1}, {"document", doc}, {"committed", true}});
  ASSERT_FALSE(mounted.starts_with("ERR")) << mounted;
  const std::string owner = json::parse_value(mounted).value().get<std::string>();

  std::filesystem::rename(path, dir / "Elsewhere.vexlo");
  const Value changed = testing::edited(doc, 8);
  // The change is refused with the code the page acts on, not as a change
  // made to the project behind the editor's back.
  EXPECT_EQ(editor("nle_update_changed",
                   {{"ownerId", owner}, {"generation", 2}, {"document", changed}, {"committed", true}}),
            "ERR NLE_UPDATE_PACKAGE_GONE");
  // The page mounts the edited montage without a package: a recovery
  // package of its own keeps it.
  const std::string kept = editor(
      "nle_update_mount", {{"projectPath", nullptr}, {"generation", 2}, {"document", changed}, {"committed", true}});
  ASSERT_FALSE(kept.starts_with("ERR")) << kept;
  EXPECT_NE(json::parse_value(kept).value().get<std::string>(), owner);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(json::parse_value(testing::read_text(dir / "Elsewhere.vexlo" / "project.json")).value(), doc)
      << "the moved package was written to";
  // Saved elsewhere as the page offers: a copy of the montage under an id
  // of its own, created where the person chose and opened in the window.
  {
    Value copy = changed;
    copy["id"] = "montage-copy";
    const std::string created =
        editor("nle_create_project", {{"projectPath", (dir / "Saved").string()}, {"document", copy}});
    ASSERT_FALSE(created.starts_with("ERR")) << created;
    EXPECT_EQ(json::parse_value(testing::read_text(dir / "Saved.vexlo" / "project.json")).value(), copy);
    EXPECT_EQ(editor("nle_open_workspace", {{"projectPath", (dir / "Saved.vexlo").string()}}), "null");
  }

  // A new run of the program (a fresh registry of owners and sessions)
  // lists the montage among the work it can bring back, edit and all.
  struct NextRun : WorkspaceFixture {
    void TestBody() override {}
  } next_run;
  const Value listed =
      json::parse_value(next_run.call("nle_list_private_recovery", Value::object(), "nle-editor")).value();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["documentId"], changed["id"]);
  const std::string reopened = next_run.call("nle_open_project", {{"projectPath", listed[0]["projectPath"]}}, "nle-editor");
  ASSERT_FALSE(reopened.starts_with("ERR")) << reopened;
  EXPECT_EQ(json::parse_value(reopened).value()["document"], changed);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vexlo::nle
