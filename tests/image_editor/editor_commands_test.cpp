// The editor project and autosave commands through the command table, on
// real files under the test's own XDG folders.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/image_editor/autosave.h"
#include "vexlo/image_editor/editor_desktop.h"
#include "vexlo/image_editor/project_package.h"
#include "scripted_desktop.h"

namespace vexlo::image_editor {
namespace {

using json::Value;
using testing::project;
namespace fs = std::filesystem;

using EditorCommands = testing::EditorCommandFixture;

// The user's answer in the save chooser stands in for the desktop's.
struct EditorSaves : EditorCommands {
  EditorSaves() {
    states.editor_desktop = desktop;
  }
  std::string save(const std::string& text, const std::optional<std::string>& path, const std::string& window = "main") {
    Value args{{"projectJson", text}};
    args["path"] = path ? Value(*path) : Value();
    return call("save_editor_v2_project", args, window);
  }
  std::shared_ptr<testing::ScriptedDesktop> desktop = std::make_shared<testing::ScriptedDesktop>();
  std::optional<std::string>& chosen = desktop->saved;
};

std::string opened(const fs::path& path, const std::string& contents) {
  return editor_project_file_json({path.string(), contents});
}

TEST_F(EditorSaves, OpenRepliesPathAndContents) {
  testing::write_file(dir / "p.vexlo", project("doc-1"));
  const std::string given = (dir.path() / "." / "p.vexlo").string();
  desktop->answers.push_back(given);
  EXPECT_EQ(call("open_editor_v2_project", {{"path", Value()}}), opened(given, project("doc-1")));
  // Once the chooser gave it, the window may name it; the path is replied
  // as given.
  EXPECT_EQ(call("open_editor_v2_project", {{"path", given}}), opened(given, project("doc-1")));
  // Any window may open through the chooser.
  desktop->answers.push_back(given);
  EXPECT_EQ(call("open_editor_v2_project", {{"path", Value()}}, "nle-editor"), opened(given, project("doc-1")));
}

TEST_F(EditorSaves, OpenRefusalTable) {
  testing::sparse_file(dir / "over.vexlo", kEditorProjectLimit + 1);
  testing::sparse_file(dir / "at.vexlo", kEditorProjectLimit);
  testing::write_file(dir / "v20.vexlo",
                      R"({"format":"vexlo-editor-project","packageVersion":2.0,"document":{"id":"a"}})");
  testing::write_file(dir / "id81.vexlo", project(std::string(81, 'a')));
  testing::write_file(dir / "nodoc.vexlo", R"({"format":"vexlo-editor-project","packageVersion":2})");
  const auto open_chosen = [&](const fs::path& path) {
    desktop->answers.push_back(path.string());
    return call("open_editor_v2_project", {{"path", Value()}});
  };
  const std::pair<const char*, std::string> cases[] = {
      {"over.vexlo", "ERR Editor project exceeds the 300 MB limit"},
      {"v20.vexlo", "ERR Unsupported editor project format"},
      {"id81.vexlo", "ERR EDITOR_DOCUMENT_INVALID"},
      {"nodoc.vexlo", "ERR EDITOR_DOCUMENT_INVALID"},
  };
  for (const auto& [name, reply] : cases) EXPECT_EQ(open_chosen(dir / name), reply) << name;
  // Exactly at the limit the file is read: its zeros then fail the text check.
  EXPECT_EQ(open_chosen(dir / "at.vexlo"), "ERR stream did not contain valid UTF-8");
  EXPECT_EQ(open_chosen(dir / "missing.vexlo").rfind("ERR ", 0), 0u);
  EXPECT_EQ(call("open_editor_v2_project", {{"path", Value()}}), "ERR Open cancelled");
}

// A path a page names that its window was not given (by the open chooser or
// a save) is refused before the file is looked at: a project elsewhere, a
// missing file, a folder, a private file all answer alike, in every window,
// and nothing is read or written.
TEST_F(EditorSaves, APathTheWindowWasNotGivenAnswersAlike) {
  testing::write_file(dir / "elsewhere.vexlo", project("doc-1"));
  testing::write_file(dir / "notes.txt", "private");
  fs::create_directories(dir.path() / "folder.vexlo");
  ASSERT_EQ(mount("doc-1", 1, project("doc-1")).rfind("\"", 0), 0u);
  const fs::path cases[] = {
      dir / "elsewhere.vexlo", dir / "missing.vexlo", dir / "no" / "p.vexlo", dir.path() / "folder.vexlo",
      dir / "notes.txt",       dir.path() / "x" / "..", "/etc/passwd",        "relative.vexlo",
      "",
  };
  for (const fs::path& path : cases) {
    for (const char* window : {"main", "overlay-0", "nle-editor"})
      EXPECT_EQ(call("open_editor_v2_project", {{"path", path.string()}}, window), "ERR REELS_DOCUMENT_NOT_ADMITTED")
          << path << " " << window;
    EXPECT_EQ(save(project("doc-1"), path.string()), "ERR REELS_DOCUMENT_PATH_MISMATCH") << path;
  }
  EXPECT_FALSE(fs::exists(dir / "missing.vexlo"));
  EXPECT_FALSE(fs::exists(dir / "no"));
  EXPECT_EQ(vexlo::fs::read_file_bounded(dir / "elsewhere.vexlo", 1 << 20).value(), project("doc-1"));
  // Given through the chooser, the file opens by its name in that window
  // only, and its document saves to it.
  const fs::path given = fs::canonical(dir / "elsewhere.vexlo");
  desktop->answers.push_back(given.string());
  EXPECT_EQ(call("open_editor_v2_project", {{"path", Value()}}), opened(given, project("doc-1")));
  EXPECT_EQ(call("open_editor_v2_project", {{"path", given.string()}}), opened(given, project("doc-1")));
  EXPECT_EQ(call("open_editor_v2_project", {{"path", given.string()}}, "overlay-0"), "ERR REELS_DOCUMENT_NOT_ADMITTED");
  EXPECT_EQ(save(project("doc-1"), given.string()), json::quote(given.string()));
}

TEST_F(EditorSaves, SaveWritesTheBytesAndRepliesTheCanonicalPath) {
  const std::string text = project("doc-1", R"(, "layers" : [ 1, 2 ])");
  const std::string owner = id_of(mount("doc-1", 1, text));
  const fs::path canonical = fs::canonical(dir.path()) / "P.VEXLO";
  chosen = (dir.path() / "." / "P.VEXLO").string();
  const std::string reply = save(text, std::nullopt);
  EXPECT_EQ(reply, json::quote(canonical.string()));
  EXPECT_EQ(vexlo::fs::read_file_bounded(canonical, 1 << 20).value(), text);  // byte for byte
  // Only the committed snapshot is saved; the reply passed back as the path
  // writes the same file.
  EXPECT_EQ(save(project("doc-1"), canonical.string()), "ERR EDITOR_DOCUMENT_SNAPSHOT_NOT_ADMITTED");
  EXPECT_EQ(call("editor_v2_update_changed", {{"ownerId", owner}, {"revision", 2}, {"projectJson", project("doc-1")}}),
            "null");
  EXPECT_EQ(save(project("doc-1"), canonical.string()), reply);
  EXPECT_EQ(vexlo::fs::read_file_bounded(canonical, 1 << 20).value(), project("doc-1"));
  chosen.reset();
  EXPECT_EQ(save(project("doc-1"), std::nullopt, "overlay-0"), "ERR EDITOR_DOCUMENT_NOT_MOUNTED");
  mount("doc-2", 1, project("doc-2"), "overlay-0");
  EXPECT_EQ(save(project("doc-2"), std::nullopt, "overlay-0"), "ERR Save cancelled");
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
}

TEST_F(EditorSaves, SaveRefusalTable) {
  const std::string good = project("doc-1");
  EXPECT_EQ(save(good, (dir / "p.vexlo").string()), "ERR EDITOR_DOCUMENT_NOT_MOUNTED");
  mount("doc-1", 1, good);
  mount("doc-2", 1, project("doc-2"), "overlay-0");
  struct Case {
    std::string json;
    std::optional<std::string> path;  // none: the chooser's answer is `chosen`
    std::string chosen;
    std::string window;
    std::string reply;
  };
  const Case cases[] = {
      {good, std::nullopt, (dir / "p.json").string(), "main", "ERR Project path must use the .vexlo extension"},
      {project("doc-2"), std::nullopt, (dir / "p").string(), "overlay-0",
       "ERR Project path must use the .vexlo extension"},
      // The window's document admits the text first.
      {project(std::string(81, 'a')), (dir / "p.vexlo").string(), "", "main", "ERR EDITOR_DOCUMENT_INVALID"},
      {project("doc-1", R"(,"v":2)"), (dir / "p.vexlo").string(), "", "main",
       "ERR EDITOR_DOCUMENT_SNAPSHOT_NOT_ADMITTED"},
      {good, (dir / "p.vexlo").string(), "", "nle-editor", "ERR EDITOR_DOCUMENT_NOT_MOUNTED"},
      // A path the window was not given, before its name is looked at.
      {good, (dir / "x" / "..").string(), "", "main", "ERR REELS_DOCUMENT_PATH_MISMATCH"},
      // A document with no file yet is saved through the chooser.
      {good, (dir / "p.vexlo").string(), "", "main", "ERR REELS_DOCUMENT_PATH_MISMATCH"},
  };
  for (const Case& c : cases) {
    chosen = c.chosen;
    EXPECT_EQ(save(c.json, c.path, c.window), c.reply) << c.chosen;
  }
  // A folder that does not exist: the system's text, before any lease;
  // named by the page, the window was not given it.
  EXPECT_EQ(save(good, (dir / "no/p.vexlo").string()), "ERR REELS_DOCUMENT_PATH_MISMATCH");
  chosen = (dir / "no/p.vexlo").string();
  EXPECT_EQ(save(good, std::nullopt), "ERR No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
  EXPECT_EQ(save(good, (dir / "p.vexlo").string(), "overlay-7"), "ERR EDITOR_WINDOW_UNTRACKED");
}

TEST_F(EditorCommands, AutosaveCommands) {
  EXPECT_EQ(call("autosave_editor_v2_project", {{"documentId", "d"}, {"projectJson", project("d")}}),
            "ERR EDITOR_USE_BOUND_DOCUMENT_SAVE");
  EXPECT_EQ(call("autosave_editor_v2_project", {{"documentId", "d"}, {"projectJson", project("d")}}, "overlay-9"),
            "ERR EDITOR_WINDOW_UNTRACKED");
  EXPECT_EQ(call("recover_latest_editor_v2_project", Value::object()), "null");
  EXPECT_EQ(call("recover_editor_v2_project", {{"documentId", "d"}}), "null");
  EXPECT_EQ(call("recover_editor_v2_project", {{"documentId", "a.b"}}), "ERR Invalid editor document id");
  const fs::path base = roaming_app_data_dir().value();
  ASSERT_TRUE(write_editor_autosave(base, "d", project("d")).ok());
  EXPECT_EQ(call("recover_editor_v2_project", {{"documentId", "d"}}), json::quote(project("d")));
  EXPECT_EQ(call("recover_latest_editor_v2_project", Value::object()),
            editor_project_file_json({editor_autosave_path(base, "d")->string(), project("d")}));
  EXPECT_EQ(call("clear_editor_v2_autosave", {{"documentId", "d"}}), "null");
  EXPECT_EQ(call("clear_editor_v2_autosave", {{"documentId", "d"}}), "null");
  EXPECT_EQ(call("recover_editor_v2_project", {{"documentId", "d"}}), "null");
}

}  // namespace
}  // namespace vexlo::image_editor
