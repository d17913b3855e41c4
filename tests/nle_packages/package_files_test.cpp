// Package paths, layout and the atomic package writer on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "package_fixture.h"
#include "vexlo/nle/packages/package_files.h"

namespace vexlo::nle {

using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::kPackageFileLimit;
using vexlo::nle::packages::kPackageLayout;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::package_temp_name;
using vexlo::nle::packages::package_temp_owner;
using vexlo::nle::packages::replace_file_write_through;
using vexlo::nle::packages::sweep_package_temporaries;
using vexlo::nle::packages::write_package_file_atomically;

namespace {

using testing::TempDir;

// Runs the package file functions against real folders, each test in its own temporary directory.
// The tests build on one naming scheme: the atomic writer fills a dotted sibling whose name
// carries the writer's process id and a number, then moves it over the destination, and the sweep
// later reads the process id back to tell a dead writer's leftover from a file still being
// written. For that reason most checks list the folder afterwards as well as reading the content,
// since a stray temporary counts as a failure even when the content is right.
TEST(PackagePath, NormalisesTheFinalName) {
  // A `.vexlo` ending is accepted in any letter case and kept as typed, while another extension is
  // replaced instead of extended. So `Demo.vexlo.bak` loses `.bak` and gains `.vexlo`, which gives
  // `Demo.vexlo.vexlo`. The leading dot of `.hidden` does not start an extension, and a trailing
  // slash is dropped before the name is taken.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/p/Demo", "/p/Demo.vexlo"},           {"/p/Demo.Vexlo", "/p/Demo.Vexlo"},
      {"/p/Demo.VEXLO", "/p/Demo.VEXLO"},     {"/p/Demo.project", "/p/Demo.vexlo"},
      {"/p/Demo.vexlo.bak", "/p/Demo.vexlo.vexlo"}, {"/p/.hidden", "/p/.hidden.vexlo"},
      {"rel/Demo", "rel/Demo.vexlo"},         {"/p/Demo/", "/p/Demo.vexlo"},
      {"/p/Demo.vexl", "/p/Demo.vexlo"},
  };
  for (const Case& c : cases) {
    auto got = normalize_nle_package_path(c.in);
    ASSERT_TRUE(got.ok()) << c.in;
    EXPECT_EQ(got->string(), c.out) << c.in;
  }
  // The explicit length 3 keeps the NUL inside the string. Built from a plain literal it would end
  // at `a`, which is a valid name, and the refusal would go untested.
  for (std::string bad : {std::string("/"), std::string("/p/.."), std::string(".."), std::string("/p/q/.."),
                          std::string("rel/q/../"), std::string("a\0b", 3)}) {
    auto got = normalize_nle_package_path(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error().message, "NLE package path has no file name");
  }
}

TEST(PackageLayout, CreatesTheSixFoldersAndReportsTheFirstFailure) {
  TempDir dir;
  ASSERT_TRUE(create_nle_package_layout(dir / "P.vexlo").ok());
  ASSERT_TRUE(create_nle_package_layout(dir / "P.vexlo").ok());  // existing folders are fine
  for (auto folder : kPackageLayout) EXPECT_TRUE(std::filesystem::is_directory(dir / "P.vexlo" / std::string(folder)));

  // `write_text` makes the parent `Q.vexlo` and puts a regular file at `media`, so creating the
  // folder of that name has to fail.
  testing::write_text(dir / "Q.vexlo" / "media", "a file where a folder belongs");
  auto failed = create_nle_package_layout(dir / "Q.vexlo");
  ASSERT_FALSE(failed.ok());
  // `rfind` with position 0 can match at the start alone, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(failed.error().message.rfind("create NLE package layout: ", 0), 0u) << failed.error().message;
}

TEST(PackageWriter, LimitParentsAndTemporaryNames) {
  TempDir dir;
  // The limit is inclusive: exactly `kPackageFileLimit` bytes are written, and one byte more is
  // refused.
  const std::string exact(kPackageFileLimit, 'x');
  ASSERT_TRUE(write_package_file_atomically(dir / "a/b/project.json", exact).ok());
  EXPECT_EQ(std::filesystem::file_size(dir / "a/b/project.json"), kPackageFileLimit);

  auto over = write_package_file_atomically(dir / "c/project.json", exact + "y");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "NLE document exceeds 64 MB");
  // The size is checked before the parent folders are made, so a refused document leaves no empty
  // `c` behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "c"));  // nothing created

  // A bare file name has an empty parent path, which leaves no folder to hold the temporary.
  EXPECT_EQ(write_package_file_atomically("project.json", "{}").error().message, "NLE destination has no parent");
  EXPECT_EQ(package_temp_name("project.json", 4312, 7), ".project.json.4312.7.tmp");
  // These two bytes are not valid UTF-8, so the name falls back to `project`.
  EXPECT_EQ(package_temp_name("\xff\xfe", 1, 2), ".project.1.2.tmp");
  EXPECT_EQ(testing::names_in(dir / "a/b"), std::vector<std::string>{"project.json"});
}

TEST(PackageTemporaries, OwnerOfEachName) {
  // The name has to be read from its end, because the part before the process id may itself hold
  // dots and digits: `.00000000000000000042.json.3.9.tmp` belongs to 3, not 42. In
  // `.project.json.4120.tmp` the place of the process id holds `json`, so there is no owner.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> pid;
  } cases[] = {
      {".project.json.4120.1.tmp", 4120},  {".journal.jsonl.7.12.tmp", 7},
      {".00000000000000000042.json.3.9.tmp", 3}, {".project.1.2.tmp", 1},
      {".project.json.4120.tmp", std::nullopt}, {"project.json.4120.1.tmp", std::nullopt},
      {".project.json.41x0.1.tmp", std::nullopt}, {".project.json.4120.1.tmpx", std::nullopt},
      {"..4120.1.tmp", std::nullopt},            {".vexlo-save-12-3.tmp", std::nullopt},
      {".project.json.4120..tmp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(package_temp_owner(c.name), c.pid) << c.name;
}

TEST(PackageTemporaries, SweepRemovesOnlyDeadWritersFiles) {
  TempDir dir;
  // A child that has exited and been reaped gives a process id that no longer runs. Without the
  // `waitpid` it would stay a zombie, which still counts as an existing process. `_exit` keeps the
  // child from running the test program's exit handlers.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string gone = std::to_string(dead), alive = std::to_string(::getpid());
  const auto root = dir / "P.vexlo";
  for (const char* folder : {"", "recovery", "recovery/checkpoints"}) {
    const auto at = root / folder;
    testing::write_text(at / (".project.json." + gone + ".1.tmp"), "torn");
    testing::write_text(at / (".project.json." + alive + ".2.tmp"), "being written");
    testing::write_text(at / "keep.tmp", "not ours");
  }
  // A folder with a matching name and a file in `media/owned` both carry the dead id, yet must
  // survive: the sweep takes regular files from three folders.
  std::filesystem::create_directories(root / (".folder." + gone + ".3.tmp"));
  testing::write_text(root / "media/owned" / (".clip.webm." + gone + ".4.tmp"), "elsewhere");
  // One file from each of the three folders; the live writer's files and `keep.tmp` are not
  // counted.
  EXPECT_EQ(sweep_package_temporaries(root), 3u);
  for (const char* folder : {"", "recovery", "recovery/checkpoints"}) {
    EXPECT_FALSE(std::filesystem::exists(root / folder / (".project.json." + gone + ".1.tmp"))) << folder;
    EXPECT_TRUE(std::filesystem::exists(root / folder / (".project.json." + alive + ".2.tmp"))) << folder;
    EXPECT_TRUE(std::filesystem::exists(root / folder / "keep.tmp")) << folder;
  }
  EXPECT_TRUE(std::filesystem::is_directory(root / (".folder." + gone + ".3.tmp")));
  EXPECT_TRUE(std::filesystem::exists(root / "media/owned" / (".clip.webm." + gone + ".4.tmp")));
  EXPECT_EQ(sweep_package_temporaries(dir / "missing.vexlo"), 0u);
}

TEST(PackageWriter, FailedReplaceLeavesTheOldFileAndNoTemporary) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  ASSERT_TRUE(write_package_file_atomically(dir / "p/project.json", "old").ok());
  // Without write permission on the folder no temporary can be created in it, so this write fails
  // before it reaches the replace.
  std::filesystem::permissions(dir / "p", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(write_package_file_atomically(dir / "p/project.json", "new").ok());
  // Restored by hand because `TempDir` adds permissions back on its top folder alone and could not
  // empty `p` otherwise.
  std::filesystem::permissions(dir / "p", std::filesystem::perms::owner_all);
  EXPECT_EQ(testing::read_text(dir / "p/project.json"), "old");
  EXPECT_EQ(testing::names_in(dir / "p"), std::vector<std::string>{"project.json"});

  // A folder in the destination's place: the replace fails, the temporary goes.
  std::filesystem::create_directories(dir / "q/project.json");
  EXPECT_FALSE(write_package_file_atomically(dir / "q/project.json", "new").ok());
  EXPECT_EQ(testing::names_in(dir / "q"), std::vector<std::string>{"project.json"});
}

TEST(PackageWriter, ConcurrentWritersLeaveOneWholeContent) {
  TempDir dir;
  // Each content is one repeated letter, so a file mixed from both writers, or cut short, equals
  // neither string.
  const std::string a(4 << 20, 'a'), b(4 << 20, 'b');
  for (int round = 0; round < 20; ++round) {
    // Both threads share one process id, so their temporaries can differ only in the number after
    // it. Either writer may finish last.
    std::thread t1([&] { EXPECT_TRUE(write_package_file_atomically(dir / "project.json", a).ok()); });
    std::thread t2([&] { EXPECT_TRUE(write_package_file_atomically(dir / "project.json", b).ok()); });
    t1.join();
    t2.join();
    const std::string got = testing::read_text(dir / "project.json");
    EXPECT_TRUE(got == a || got == b) << "round " << round;
  }
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"project.json"});
}

TEST(PackageWriter, ReplaceWriteThroughMovesOrChangesNothing) {
  TempDir dir;
  testing::write_text(dir / "src", "new");
  testing::write_text(dir / "dst", "old");
  ASSERT_TRUE(replace_file_write_through(dir / "src", dir / "dst").ok());
  EXPECT_EQ(testing::read_text(dir / "dst"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "src"));
  // A missing source must fail without touching the destination, which still holds the text of the
  // earlier move.
  EXPECT_FALSE(replace_file_write_through(dir / "missing", dir / "dst").ok());
  EXPECT_EQ(testing::read_text(dir / "dst"), "new");
}

}  // namespace
}  // namespace vexlo::nle
