// The project package checks and the project file rules on real files.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "editor_fixture.h"
#include "vexlo/image_editor/project_files.h"
#include "vexlo/image_editor/project_package.h"

namespace vexlo::image_editor {
namespace {

using testing::project;

TEST(ProjectPackage, TextCheckTable) {
  struct Case {
    std::string text;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {project("doc-1"), std::nullopt},
      {"  " + project("doc-1") + "\n", std::nullopt},
      {R"({"format":"vexlo-editor-project","packageVersion":2.0,"document":{"id":"a"}})",
       "Unsupported editor project format"},
      {R"({"format":"vexlo-editor-project","packageVersion":2e0,"document":{"id":"a"}})",
       "Unsupported editor project format"},
      {R"({"format":"Vexlo-Editor-Project","packageVersion":2,"document":{"id":"a"}})",
       "Unsupported editor project format"},
      {R"({"format":"vexlo-editor-project","packageVersion":1})", "Unsupported editor project format"},
      {R"([1,2])", "Unsupported editor project format"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_editor_project_text(c.text), c.message) << c.text;
  auto broken = check_editor_project_text("{\"format\":");
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->rfind("Editor project is not valid JSON: ", 0), 0u) << *broken;
  EXPECT_NE(broken->find("line 1"), std::string::npos) << *broken;
}

TEST(ProjectPackage, DocumentIdTable) {
  const std::string id80(80, 'a');
  EXPECT_EQ(validate_editor_project_package(project(id80)).value(), id80);
  EXPECT_EQ(validate_editor_project_package(project("A_z-09")).value(), "A_z-09");
  for (const std::string& bad : {std::string(81, 'a'), std::string(""), std::string("a.b"), std::string("a b"),
                                 std::string("caf\xC3\xA9")})
    EXPECT_EQ(validate_editor_project_package(project(bad)).error().code, kEditorDocumentInvalid) << bad;
  const std::string other[] = {R"({"format":"vexlo-editor-project","packageVersion":2})",
                               R"({"format":"vexlo-editor-project","packageVersion":2,"document":[]})",
                               R"({"format":"vexlo-editor-project","packageVersion":2,"document":{"id":7}})"};
  for (const std::string& text : other)
    EXPECT_EQ(validate_editor_project_package(text).error().code, kEditorDocumentInvalid) << text;
  EXPECT_EQ(validate_editor_project_package("nope").error().code, kEditorProjectInvalid);
}

// The limit on the text itself: exactly 300,000,000 bytes pass the size gate
// (and reach the JSON reader, which stops at the first byte), one more fail.
TEST(ProjectPackage, LimitIsExactOnText) {
  std::string text(kEditorProjectLimit, 'x');
  EXPECT_EQ(check_editor_project_text(text).value_or("").rfind("Editor project is not valid JSON: ", 0), 0u);
  EXPECT_EQ(validate_editor_project_package(text).error().code, kEditorProjectInvalid);
  text += 'x';
  EXPECT_EQ(check_editor_project_text(text), std::string(kTooLargeText));
  EXPECT_EQ(validate_editor_project_package(text).error().code, kEditorProjectTooLarge);
}

TEST(ProjectFiles, ReadChecksTheSizeBeforeReading) {
  testing::TempDir dir;
  // Zeros are not JSON: a file that reaches the text check was read.
  testing::sparse_file(dir / "over.vexlo", kEditorProjectLimit + 1);
  EXPECT_EQ(read_editor_project_text(dir / "over.vexlo").error().message, kTooLargeText);
  testing::write_file(dir / "utf16.vexlo", std::string("\xFF\xFE{\0}\0", 6));
  EXPECT_EQ(read_editor_project_text(dir / "utf16.vexlo").error().message, "stream did not contain valid UTF-8");
  testing::write_file(dir / "nul.vexlo", std::string("{}\0", 3));
  EXPECT_EQ(read_editor_project_text(dir / "nul.vexlo").error().message, "stream did not contain valid UTF-8");
  EXPECT_FALSE(read_editor_project_text(dir / "missing.vexlo").ok());
  testing::write_file(dir / "a.vexlo", project("a"));
  std::filesystem::create_symlink(dir / "a.vexlo", dir / "link.vexlo");
  EXPECT_EQ(read_editor_project_text(dir / "link.vexlo").value(), project("a"));
}

TEST(ProjectFiles, ExtensionAndPathRules) {
  for (const char* ok : {"/x/p.vexlo", "/x/p.VEXLO", "/x/p.VeXlo", "/x/a.b.vexlo"})
    EXPECT_TRUE(check_editor_project_extension(ok).ok()) << ok;
  for (const char* bad : {"/x/p.json", "/x/p", "/x/p.vexlo.bak", "/x/vexlo"})
    EXPECT_EQ(check_editor_project_extension(bad).error().message, "Project path must use the .vexlo extension")
        << bad;
  testing::TempDir dir;
  const auto canonical_dir = std::filesystem::canonical(dir.path());
  EXPECT_EQ(resolve_editor_project_path(dir.path() / "sub" / ".." / "n.vexlo").ok(), false);  // "sub" is missing
  EXPECT_EQ(resolve_editor_project_path(dir.path() / "." / "n.vexlo").value(), canonical_dir / "n.vexlo");
  EXPECT_EQ(resolve_editor_project_path("n.vexlo").error().code, kEditorParentMissing);
  EXPECT_EQ(resolve_editor_project_path(dir.path() / "x" / "..").error().code, kEditorFilenameMissing);
}

TEST(ProjectFiles, SaveWritesUnderLeasesAndReleasesThem) {
  testing::TempDir dir;
  auto safety = update_safety::UpdateSafety::create();
  auto written = save_editor_project_as(safety, kSaveAsLeaseLabel, dir / "p.vexlo", project("p"));
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(*written, std::filesystem::canonical(dir.path()) / "p.vexlo");
  EXPECT_EQ(read_editor_project_text(*written).value(), project("p"));
  auto refused = save_editor_project_as(safety, kSaveAsLeaseLabel, dir / "p.json", project("p"));
  EXPECT_EQ(refused.error().message, "Project path must use the .vexlo extension");
  EXPECT_FALSE(std::filesystem::exists(dir / "p.json"));
  // Every lease ended, so nothing counts as work in progress.
  EXPECT_TRUE(safety.running_task_kinds().value().empty());
}

// A lease that cannot be completed once the file is written is the save's
// reply: the written path is not reported, so the document is not bound to
// it. The registry's clock stops after a number of readings, so each lease
// step in turn is the first to fail.
TEST(ProjectFiles, ALeaseThatCannotBeCompletedIsTheSavesReply) {
  auto readings = std::make_shared<std::atomic<int>>(0);
  auto stop_after = std::make_shared<std::atomic<int>>(1 << 30);
  auto safety = update_safety::UpdateSafety::create_with_clock([readings, stop_after]() {
    return readings->fetch_add(1) >= stop_after->load() ? std::nullopt : std::optional<std::uint64_t>(1000);
  });
  testing::TempDir dir;
  // A whole save, counted.
  ASSERT_TRUE(save_editor_project_as(safety, kSaveAsLeaseLabel, dir / "count.vexlo", project("p")).ok());
  const int per_save = readings->exchange(0);
  ASSERT_GE(per_save, 2);
  const std::string clock = "Editor update safety: ClockOverflow";
  struct Row {
    const char* what;
    int readings_before_stop;
    std::string reply;
  };
  const Row rows[] = {
      // Only the whole save's lease cannot be completed.
      {"whole save", per_save - 1, clock},
      // The destination's lease cannot be completed, and then neither can
      // the whole save's: the second is appended as its clean-up.
      {"destination", per_save - 2, clock + "; cleanup: " + clock},
  };
  int n = 0;
  for (const Row& row : rows) {
    const auto target = dir / ("row" + std::to_string(n++) + ".vexlo");
    readings->store(0);
    stop_after->store(row.readings_before_stop);
    auto saved = save_editor_project_as(safety, kSaveAsLeaseLabel, target, project("p"));
    stop_after->store(1 << 30);
    ASSERT_FALSE(saved.ok()) << row.what;
    EXPECT_EQ(saved.error().message, row.reply) << row.what;
    // The file was written all the same: the durable writer had replaced it.
    EXPECT_EQ(read_editor_project_text(target).value(), project("p")) << row.what;
  }
}

}  // namespace
}  // namespace vexlo::image_editor
