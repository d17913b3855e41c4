// An autosave survives a kill at any moment: a child replaces one document's
// autosave 100 times and is killed with SIGKILL part-way; the file under the
// autosave name is always one whole version, never part of one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "editor_fixture.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/image_editor/autosave.h"
#include "vexlo/image_editor/project_package.h"

namespace vexlo::image_editor {
namespace {

constexpr int kSaves = 100;

// Version n of the document: its size grows with n, so a torn file cannot
// pass for a whole one.
std::string version(int n) {
  return testing::project("doc", ",\"revision\":" + std::to_string(n) + ",\"pad\":\"" +
                                     std::string(static_cast<std::size_t>(n) * 4096, 'a' + n % 26) + "\"");
}

TEST(AutosaveCrash, KillDuringHundredSavesLeavesOldOrNew) {
  testing::TempDir base;
  std::set<std::string> versions;
  for (int n = 0; n <= kSaves; ++n) versions.insert(version(n));
  const auto path = editor_autosave_path(base.path(), "doc").value();
  ASSERT_TRUE(write_editor_autosave(base.path(), "doc", version(0)).ok());
  // Kills at several points of the run: after the child signals it has
  // written `stop` versions, its next write is under way when it dies.
  for (int stop : {1, 17, 50, 83, 99}) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      for (int n = 1; n <= kSaves; ++n) {
        if (!write_editor_autosave(base.path(), "doc", version(n)).ok()) ::_exit(1);
        if (n == stop) (void)!::write(ready[1], "x", 1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    auto text = vexlo::fs::read_file_bounded(path, kEditorProjectLimit);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_TRUE(versions.count(*text)) << "torn autosave of " << text->size() << " bytes after stop " << stop;
    EXPECT_EQ(check_editor_project_text(*text), std::nullopt);
    EXPECT_EQ(recover_editor_autosave(base.path(), "doc").value(), *text);
  }
  // What a kill leaves besides the autosave is a recognisable temporary,
  // which recovery never picks.
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "doc.vexlo" || name.ends_with(".tmp")) << name;
  }
  EXPECT_EQ(recover_latest_editor_autosave(base.path()).value()->path, path.string());
}

}  // namespace
}  // namespace vexlo::image_editor
