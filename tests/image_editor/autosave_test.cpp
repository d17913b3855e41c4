// The autosave place, clearing and recovery on real folders.
#include <gtest/gtest.h>

#include <chrono>

#include "editor_fixture.h"
#include "vexlo/image_editor/autosave.h"
#include "vexlo/image_editor/project_package.h"

namespace vexlo::image_editor {
namespace {

using testing::project;
namespace fs = std::filesystem;

struct Autosave : ::testing::Test {
  fs::path dir() const { return editor_autosave_dir(base.path()); }
  // Writes `bytes` as `name` in the autosave folder, `age` seconds in the past.
  void put(const std::string& name, const std::string& bytes, int age) {
    fs::create_directories(dir());
    testing::write_file(dir() / name, bytes);
    fs::last_write_time(dir() / name, fs::file_time_type::clock::now() - std::chrono::seconds(age));
  }
  testing::TempDir base;
};

TEST_F(Autosave, PathTakesOnlyValidIds) {
  const std::string id80(80, 'z');
  EXPECT_EQ(editor_autosave_path(base.path(), id80).value(), dir() / (id80 + ".vexlo"));
  for (const std::string& bad : {std::string(81, 'z'), std::string(), std::string("a.b"), std::string("a b"),
                                 std::string("../x")}) {
    EXPECT_EQ(editor_autosave_path(base.path(), bad).error().message, kInvalidDocumentIdText) << bad;
    EXPECT_EQ(recover_editor_autosave(base.path(), bad).error().message, kInvalidDocumentIdText);
    EXPECT_EQ(clear_editor_autosave(base.path(), bad).error().message, kInvalidDocumentIdText);
  }
}

TEST_F(Autosave, WriteRecoverClear) {
  EXPECT_FALSE(recover_editor_autosave(base.path(), "d1").value().has_value());
  EXPECT_TRUE(clear_editor_autosave(base.path(), "d1").ok());  // nothing there
  ASSERT_TRUE(write_editor_autosave(base.path(), "d1", project("other-id")).ok());
  // The id inside the file is not compared with the one asked for.
  EXPECT_EQ(recover_editor_autosave(base.path(), "d1").value(), project("other-id"));
  ASSERT_TRUE(clear_editor_autosave(base.path(), "d1").ok());
  EXPECT_FALSE(fs::exists(dir() / "d1.vexlo"));
  EXPECT_FALSE(recover_editor_autosave(base.path(), "d1").value().has_value());
}

TEST_F(Autosave, OversizedAutosaveIsRefusedBeforeReading) {
  fs::create_directories(dir());
  testing::sparse_file(dir() / "big.vexlo", kEditorProjectLimit + 1);
  EXPECT_EQ(recover_editor_autosave(base.path(), "big").error().message, kTooLargeText);
  put("bad.vexlo", "{", 0);
  EXPECT_EQ(recover_editor_autosave(base.path(), "bad").error().message.rfind("Editor project is not valid JSON: ", 0),
            0u);
}

TEST_F(Autosave, LatestIsTheNewestOnly) {
  EXPECT_FALSE(recover_latest_editor_autosave(base.path()).value().has_value());  // no folder
  put("old.vexlo", project("old"), 30);
  put("mid.vexlo", project("mid"), 20);
  put("NEWER.VEXLO", project("caps"), 5);  // other letter case: never picked
  put("notes.txt", project("txt"), 1);
  auto latest = recover_latest_editor_autosave(base.path()).value();
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->path, (dir() / "mid.vexlo").string());
  EXPECT_EQ(latest->contents, project("mid"));
  // A newest autosave that fails its check is the answer, even with a
  // valid older one; older ones are not tried.
  put("corrupt.vexlo", "{\"format\":", 10);
  EXPECT_EQ(recover_latest_editor_autosave(base.path()).error().message.rfind("Editor project is not valid JSON: ", 0),
            0u);
  testing::sparse_file(dir() / "huge.vexlo", kEditorProjectLimit + 1);
  EXPECT_EQ(recover_latest_editor_autosave(base.path()).error().message, "Editor project exceeds the 300 MB limit");
  fs::remove(dir() / "huge.vexlo");
  fs::remove(dir() / "corrupt.vexlo");
  EXPECT_EQ(recover_latest_editor_autosave(base.path()).value()->contents, project("mid"));
  EXPECT_EQ(editor_project_file_json({"/a/b.vexlo", "x\"y"}), R"({"path":"/a/b.vexlo","contents":"x\"y"})");
}

}  // namespace
}  // namespace vexlo::image_editor
