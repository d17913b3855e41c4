// Nothing is lost to a kill: a child process creates packages or saves
// reels.json in a loop and is killed with SIGKILL part way; what is left is
// no package or a complete one, and reels.json is the old document or the
// new one, never a part.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "reels_fixture.h"
#include "vexlo/nle/reels/package_naming.h"
#include "vexlo/nle/reels/project_document.h"

namespace vexlo::nle::reels {
namespace {

namespace stdfs = std::filesystem;
using json::Value;
using testing::reels_project;

// A project big enough that its writes take a while.
Value bulky(const std::string& name, char fill) {
  Value project = reels_project(name);
  project["notes"] = std::string(768u * 1024, fill);
  return project;
}

// Runs `work(i)` for i = 0, 1, ... in a child, which writes one byte to the
// pipe after each; the parent reads `before_kill` bytes, then kills it.
void run_and_kill(int before_kill, const std::function<void(int)>& work) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    for (int i = 0;; ++i) {
      work(i);
      if (::write(fds[1], "x", 1) != 1) ::_exit(0);
    }
  }
  ::close(fds[1]);
  char c = 0;
  for (int i = 0; i < before_kill && ::read(fds[0], &c, 1) == 1; ++i) {
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
}

TEST(ReelsCrash, KilledCreatesLeaveNoPackageOrAWholeOne) {
  testing::TempDir dir;
  const Value a = bulky("P", 'a');
  for (int run = 0; run < 20; ++run) {
    const stdfs::path parent = dir / ("run" + std::to_string(run));
    stdfs::create_directories(parent);
    run_and_kill(run % 4, [&](int i) {
      Value project = a;
      project["name"] = "P" + std::to_string(i);
      (void)create_reels_package(parent, project);
    });
    for (const auto& entry : stdfs::directory_iterator(parent)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) continue;  // a staging folder the kill left
      ASSERT_TRUE(name.ends_with(".vexlo")) << name;
      Value project = a;
      project["name"] = name.substr(0, name.size() - 6);
      EXPECT_TRUE(reels_package_holds_project(entry.path(), project,
                                              encode_reels_json(project["working"]).value()))
          << name;
    }
  }
}

TEST(ReelsCrash, KilledSavesLeaveTheOldDocumentOrTheNew) {
  testing::TempDir dir;
  const Value a = bulky("Clip", 'a'), b = bulky("Clip", 'b');
  ASSERT_TRUE(create_reels_package(dir.path(), a).ok());
  const stdfs::path package = dir / "Clip.vexlo";
  const std::string bytes_a = encode_reels_json(a).value(), bytes_b = encode_reels_json(b).value();
  // 200 saves in all, killed at ten points.
  for (int run = 0; run < 10; ++run) {
    run_and_kill(2 + run * 4, [&](int i) {
      (void)write_reels_package(package, "", i % 2 ? bytes_a : bytes_b, ReelsWriteMode::Update);
    });
    auto read = read_reels_project(package);
    ASSERT_TRUE(read.ok()) << read.error().code;
    ASSERT_TRUE(*read);
    EXPECT_TRUE(same_reels_value(**read, a) || same_reels_value(**read, b));
  }
}

}  // namespace
}  // namespace vexlo::nle::reels
