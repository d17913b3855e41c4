// The image-editor documents tied to their windows' document sessions: the
// caller check, the session of each window instance, the entries' files and
// the refusals two windows opening and saving one project file get, on real
// files through the real registry and commands.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/image_editor/autosave.h"
#include "vexlo/image_editor/editor_desktop.h"
#include "vexlo/image_editor/project_package.h"
#include "vexlo/image_editor/window_documents.h"
#include "scripted_desktop.h"

namespace vexlo::image_editor {
namespace {

using testing::project;
namespace fs = std::filesystem;

// Drives two editor windows against shared project files and checks the code or reply each step
// gets. A window's label and native handle select its session, and within a session a document is
// tied to at most one project file. A write guard marks a save in progress for as long as it
// lives, and other use of that file is refused as busy meanwhile. The tests change handles, forget
// sessions and hold guards to reach each state, so their steps depend on the order in which they
// run.
std::string code_of(const Status& status) { return status.ok() ? "ok" : status.error().code; }
// The same for a result that carries a value: the value is ignored and only the code is compared.
template <class T>
std::string code_of(const Result<T>& result) {
  return result.ok() ? "ok" : result.error().code;
}

struct WindowDocuments : testing::EditorCommandFixture {
  WindowDocuments() {
    states.editor_desktop = desktop;
    // Both files hold the same document, so a mismatch between them can only come from the path.
    testing::write_file(one, project("a"));
    testing::write_file(two, project("a"));
  }
  Result<document_sessions::DocumentWriteGuard> write(const std::string& label, const std::string& id,
                                                  std::optional<fs::path> target = std::nullopt) {
    // The returned guard keeps the entry in its saving state until it is destroyed, so a test that
    // wants an overlapping save has to keep it.
    return guarded_editor_project_write(*sessions, label, id, kProjectKeyKind, target);
  }
  std::string bind(const std::string& label, const std::string& id, const fs::path& path) {
    return code_of(bind_editor_project_path(*sessions, label, id, path));
  }
  std::string save(const std::string& text, const std::optional<std::string>& path, const std::string& window) {
    json::Value args{{"projectJson", text}};
    // No path is sent as an explicit null, which makes the command ask the chooser; the argument
    // is never left out.
    args["path"] = path ? json::Value(*path) : json::Value();
    return call("save_editor_v2_project", args, window);
  }
  // Plays the window system: a value gives the label a native handle, and no value erases it, as
  // if the window had none. The map is changed under its mutex.
  void set_handle(const std::string& label, std::optional<std::uint64_t> handle) {
    std::lock_guard lock(handles_mutex);
    if (handle) handles[label] = *handle;
    else handles.erase(label);
  }
  // The replies carry resolved paths, so the expected ones start from the canonical folder; a
  // temporary folder behind a symlink would otherwise compare unequal. Only the folder is
  // resolved, since canonical needs a path that exists.
  const fs::path one = fs::canonical(dir.path()) / "one.vexlo";
  const fs::path two = fs::canonical(dir.path()) / "two.vexlo";
  std::shared_ptr<testing::ScriptedDesktop> desktop = std::make_shared<testing::ScriptedDesktop>();
  // Bound to a member of *desktop, so it must stay declared below it.
  std::optional<std::string>& chosen = desktop->saved;  // the user's answer in the save chooser
};

TEST_F(WindowDocuments, CallerCheckAndSessionKeys) {
  set_handle("overlay-12", 0x4a00001);
  // This label gets a handle so that its refusal is due to the name: "main" must match whole, not
  // as a prefix.
  set_handle("mainx", 0x4c00001);
  const std::pair<const char*, const char*> callers[] = {
      {"main", "ok"},
      {"overlay-0", "ok"},
      {"overlay-12", "ok"},
      {"recording-controls", "EDITOR_WINDOW_WRONG_CALLER"},
      {"nle-editor", "EDITOR_WINDOW_WRONG_CALLER"},
      {"mainx", "EDITOR_WINDOW_WRONG_CALLER"},
      {"overlay-1", "EDITOR_WINDOW_UNAVAILABLE"},  // a window with no native handle
  };
  set_handle("overlay-1", std::nullopt);
  for (const auto& [label, expected] : callers)
    EXPECT_EQ(code_of(bind_editor_window_documents(*sessions, label, "d")), expected) << label;

  // The handle is written in lower-case hex without padding, so 0x1A00004 ends the key as
  // "0x1a00004" and zero as "0x0".
  EXPECT_EQ(editor_window_session_key("main", 0x1A00004), "editor:main:0x1a00004");
  EXPECT_EQ(editor_window_session_key("overlay-3", 0), "editor:overlay-3:0x0");
  // The kind is part of the key, so the autosave and project entries of one document stay
  // separate.
  EXPECT_EQ(editor_document_key("autosave", "d-1").key, "autosave:d-1");
  EXPECT_EQ(editor_document_key("project", "d-1").key, "project:d-1");
  EXPECT_EQ(editor_document_key("project", "d-1").document_class, "d-1");

  // One session per window instance: the same again, a new one once the
  // window is destroyed and made again with a new handle.
  const std::uint64_t first = resolve_editor_window_session(*sessions, "main").value();
  EXPECT_EQ(resolve_editor_window_session(*sessions, "main").value(), first);
  EXPECT_NE(resolve_editor_window_session(*sessions, "overlay-0").value(), first);
  // Forgetting the sessions and then changing the handle stands for a window that was destroyed
  // and made again under the same label.
  forget_editor_window_sessions(*sessions, "main");
  set_handle("main", 0x1e00004);
  EXPECT_NE(resolve_editor_window_session(*sessions, "main").value(), first);
}

TEST_F(WindowDocuments, BindingCodesAcrossTwoWindows) {
  // A step's action is stored here and run only in the loop below, so the table's order is the
  // order of execution. Later rows rely on bindings made by earlier ones, so rows cannot be moved
  // freely.
  struct Step {
    const char* what;
    std::function<std::string()> run;
    const char* code;
  };
  std::optional<document_sessions::DocumentWriteGuard> saving;  // a save under way in "main"
  const Step steps[] = {
      {"open in main", [&] { return bind("main", "a", one); }, "ok"},
      {"open again from the same file", [&] { return bind("main", "a", dir.path() / "." / "one.vexlo"); }, "ok"},
      {"open it from another file", [&] { return bind("main", "a", two); }, "REELS_DOCUMENT_PATH_MISMATCH"},
      {"another window opens the file", [&] { return bind("overlay-0", "a", one); }, "ok"},
      {"main begins saving it",
       [&] {
         auto guard = write("main", "a", one);
         // The guard is moved out of the lambda to outlive this step. Left as a local it would end
         // on return, and the next rows would no longer find the file busy.
         if (guard.ok()) saving.emplace(std::move(guard).value());
         return code_of(guard);
       },
       "ok"},
      {"another window opens it meanwhile", [&] { return bind("overlay-0", "b", one); }, "REELS_DOCUMENT_BUSY"},
      {"another window saves it meanwhile", [&] { return code_of(write("overlay-0", "a", one)); },
       "REELS_DOCUMENT_BUSY"},
      {"main saves it twice at once", [&] { return code_of(write("main", "a", one)); }, "REELS_DOCUMENT_BUSY"},
      {"main's save ends",
       [&] {
         // Destroying the guard is what ends the save; the next row shows the other window getting
         // in.
         saving.reset();
         return std::string("ok");
       },
       "ok"},
      {"the other window saves it now", [&] { return code_of(write("overlay-0", "a", one)); }, "ok"},
      {"a document with no file named a file", [&] { return code_of(write("main", "c", two)); },
       "REELS_DOCUMENT_PATH_MISMATCH"},
      {"a document with a file named none", [&] { return code_of(write("main", "a")); },
       "REELS_DOCUMENT_PATH_MISMATCH"},
      {"a document with no file and no target", [&] { return code_of(write("main", "c")); }, "ok"},
      {"a file name that is no name", [&] { return bind("main", "e", dir / "x" / ".."); }, "EDITOR_FILENAME_MISSING"},
      {"a file name with no folder", [&] { return bind("main", "e", "p.vexlo"); }, "EDITOR_PARENT_MISSING"},
      {"a window that is no editor", [&] { return bind("recording-controls", "a", one); },
       "EDITOR_WINDOW_WRONG_CALLER"},
  };
  // A failed expectation does not stop the loop, so one wrong step can make the rows that depend
  // on it fail as well.
  for (const Step& step : steps) EXPECT_EQ(step.run(), step.code) << step.what;
}

TEST_F(WindowDocuments, RecordingAFileAndClosedSessions) {
  auto guard = write("main", "d").value();
  // The order of a first save: the path is claimed under the guard, and recorded once the file is
  // written.
  EXPECT_EQ(code_of(sessions->registry->claim_document_path(guard, two)), "ok");
  EXPECT_EQ(code_of(sessions->registry->record_saved_document_path(guard, two)), "ok");
  // An entry keeps the first file it records.
  EXPECT_EQ(code_of(sessions->registry->record_saved_document_path(guard, one)), "REELS_DOCUMENT_CONFLICT");
  EXPECT_EQ(sessions->registry->lookup_session_document_path(resolve_editor_window_session(*sessions, "main").value(),
                                                             editor_document_key(kProjectKeyKind, "d")),
            two);
  // The autosave entry is there beside it, with no file.
  EXPECT_EQ(code_of(guarded_editor_project_write(*sessions, "main", "d", kAutosaveKeyKind, std::nullopt)), "ok");

  auto pending = write("overlay-0", "e").value();
  forget_editor_window_sessions(*sessions, "overlay-0");  // its window is destroyed
  // The same closed session gives two codes. A claim comes before the write, so nothing has been
  // saved; a record comes after it, and its code says that the file is already there.
  EXPECT_EQ(code_of(sessions->registry->claim_document_path(pending, one)), "REELS_SESSION_CLOSED");
  EXPECT_EQ(code_of(sessions->registry->record_saved_document_path(pending, one)),
            "REELS_SESSION_CLOSED_AFTER_SAVE");
}

TEST_F(WindowDocuments, TwoWindowsOpenAndSaveOneProject) {
  const std::string text = project("a");
  // A successful mount replies with a JSON string, so the reply starts with a quote, while a
  // refusal starts with "ERR".
  ASSERT_EQ(mount("a", 1, text).rfind("\"", 0), 0u);
  // A document with no file is saved through the chooser, then only to the
  // file it was saved to.
  chosen = (dir / "saved.vexlo").string();
  const fs::path saved = fs::canonical(dir.path()) / "saved.vexlo";
  // A document without a file may not name one itself, not even a file that exists; its first path
  // has to come from the chooser.
  EXPECT_EQ(save(text, one.string(), "main"), "ERR REELS_DOCUMENT_PATH_MISMATCH");
  EXPECT_EQ(save(text, std::nullopt, "main"), json::quote(saved.string()));
  // Once a file is recorded, asking for the chooser is refused as well: the document must name its
  // own file.
  EXPECT_EQ(save(text, std::nullopt, "main"), "ERR REELS_DOCUMENT_PATH_MISMATCH");
  EXPECT_EQ(save(text, one.string(), "main"), "ERR REELS_DOCUMENT_PATH_MISMATCH");
  EXPECT_EQ(save(text, saved.string(), "main"), json::quote(saved.string()));

  // Another window opens that file, and saves its own document to it while
  // the first window is writing it.
  desktop->answers.push_back(saved.string());
  EXPECT_EQ(call("open_editor_v2_project", {{"path", json::Value()}}, "overlay-0"),
            editor_project_file_json({saved.string(), text}));
  const std::string other = project("b");
  const std::string overlay_owner = mount("b", 1, other, "overlay-0");
  ASSERT_EQ(overlay_owner.rfind("\"", 0), 0u) << overlay_owner;
  {
    // Stands for a save by the first window that has not finished; the end of the block releases
    // it.
    auto writing = write("main", "a", saved);
    ASSERT_TRUE(writing.ok()) << writing.error().code;
    chosen = saved.string();
    EXPECT_EQ(save(other, std::nullopt, "overlay-0"), "ERR REELS_DOCUMENT_BUSY");
    // The window that holds the guard is refused too, so one document cannot be saved twice at
    // once.
    EXPECT_EQ(save(text, saved.string(), "main"), "ERR REELS_DOCUMENT_BUSY");
  }
  // Still the first document's text: the refused save of the other document wrote nothing.
  EXPECT_EQ(vexlo::fs::read_file_bounded(saved, 1 << 20).value(), text);
  chosen = two.string();
  // The busy refusal did not tie the second document to the contested file, so it can still take
  // another one from the chooser.
  EXPECT_EQ(save(other, std::nullopt, "overlay-0"), json::quote(two.string()));
  EXPECT_EQ(save(other, saved.string(), "overlay-0"), "ERR REELS_DOCUMENT_PATH_MISMATCH");
  EXPECT_EQ(save(text, saved.string(), "main"), json::quote(saved.string()));

  // A window created again has a new session, in which the document has no
  // file yet.
  forget_editor_window_sessions(app, states, "main");
  set_handle("main", 0x1e00004);
  // The same call succeeded just before the window was made again; the file is unchanged, but the
  // new session has no record of it.
  EXPECT_EQ(save(text, saved.string(), "main"), "ERR REELS_DOCUMENT_PATH_MISMATCH");
  chosen = saved.string();
  EXPECT_EQ(save(text, std::nullopt, "main"), json::quote(saved.string()));

  // The mount's caller check.
  EXPECT_EQ(mount("r", 1, project("r"), "recording-controls"), "ERR EDITOR_WINDOW_WRONG_CALLER");
  // The label is still an allowed one, so the next refusal comes from the missing handle, not from
  // the caller's name.
  set_handle("overlay-0", std::nullopt);
  EXPECT_EQ(mount("c", 1, project("c"), "overlay-0"), "ERR EDITOR_WINDOW_UNAVAILABLE");
  // Refused, busy and finished saves alike have left no lease running.
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
}

}  // namespace
}  // namespace vexlo::image_editor
