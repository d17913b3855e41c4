// The render folders under a profile folder: the session folder's name and
// lock, the page folders' numbering, the sweep that removes what ended
// sessions left and nothing a live one holds, and the removal on release.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vexlo/nle/motion/session_folder.h"

namespace vexlo::nle::motion {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Each test plants folders under a profile folder of its own and then calls
// MotionSessionFolder::open, which sweeps that profile before the test looks at what is left.
// Whatever the sweep should judge must therefore be in place, aged and locked before open is
// called. The root carries the process id, so test processes running side by side do not meet, and
// it is emptied first in case an earlier process with the same id left it behind. Things that must
// lie outside the swept folder go in the root, beside the profile.
struct SessionFolders : ::testing::Test {
  stdfs::path root = stdfs::temp_directory_path() / ("vexlo-session-folders-" + std::to_string(::getpid()));
  stdfs::path profile = root / "profile";
  SessionFolders() {
    stdfs::remove_all(root);
    stdfs::create_directories(profile);
  }
  ~SessionFolders() override { stdfs::remove_all(root); }
  // The nested file makes removal recursive. With with_lock the lock file exists but nobody holds
  // it.
  stdfs::path left(const std::string& name, bool with_lock) {
    stdfs::create_directories(profile / name / "udf-0");
    std::ofstream(profile / name / "udf-0" / "Cookies") << "x";
    if (with_lock) std::ofstream(profile / name / ".lock");
    return profile / name;
  }
  // Call it after left(): making entries inside a folder sets its modification time to now again.
  void age(const stdfs::path& folder, std::chrono::seconds by) {
    const timespec times[2] = {{::time(nullptr) - by.count(), 0}, {::time(nullptr) - by.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
};

TEST_F(SessionFolders, ASessionFolderIsNamedLockedAndNumbersItsPages) {
  auto session = MotionSessionFolder::open(profile);
  ASSERT_TRUE(session.ok()) << session.error().message;
  const std::string name = (*session)->path().filename().string();
  // The closing dash keeps process 12 from matching a name made by process 123.
  EXPECT_TRUE(name.starts_with("s-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_EQ((*session)->path().parent_path(), profile);
  // The lock is held: nobody else can take it.
  const int fd = ::open(((*session)->path() / ".lock").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file, not the process, so a second open here conflicts just as
  // another program's would; LOCK_NB makes it fail at once instead of hanging.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  auto first = (*session)->create_render_folder();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->filename(), "site-1");
  remove_render_folder(*first);
  auto second = (*session)->create_render_folder();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->filename(), "site-2");  // even with the first gone
  auto other = MotionSessionFolder::open(profile);
  ASSERT_TRUE(other.ok());
  EXPECT_NE((*other)->path(), (*session)->path());
  EXPECT_TRUE(stdfs::exists((*session)->path())) << "the second session swept a live one";
  // Copied first, because the reset destroys the session that knows the path.
  const stdfs::path gone = (*session)->path();
  session->reset();
  EXPECT_FALSE(stdfs::exists(gone));
}

TEST_F(SessionFolders, TheSweepRemovesOnlyWhatNoLiveSessionHolds) {
  struct Case {
    const char* what;
    stdfs::path folder;
    bool kept;
  };
  // Made just now and still removed: a free lock decides without regard to age.
  const stdfs::path free_lock = left("s-1-1-0", true);
  const stdfs::path recent = left("s-1-2-0", false);
  // Without a lock file age decides, and the limit lies between these 600 seconds and the 7200
  // below.
  age(recent, 600s);
  const stdfs::path old = left("s-1-3-0", false);
  age(old, 7200s);
  const stdfs::path held = left("s-1-4-0", true);
  const int held_fd = ::open((held / ".lock").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX | LOCK_NB), 0);
  // Both have free locks, so only their names keep them.
  const stdfs::path site = left("site-1", true);
  const stdfs::path udf = left("udf-0", true);
  // The target's lock is free and the link's name begins like a session's, so a sweep that
  // followed links would take it.
  stdfs::create_directories(root / "target");
  std::ofstream(root / "target" / ".lock");
  stdfs::create_directory_symlink(root / "target", profile / "s-link");
  const Case cases[] = {
      {"a free lock", free_lock, false},
      {"no lock, ten minutes old", recent, true},
      {"no lock, two hours old", old, false},
      {"a lock another holder has", held, true},
      {"a page folder's name", site, true},
      {"a user data folder's name", udf, true},
      {"a link to a folder", profile / "s-link", true},
  };
  auto session = MotionSessionFolder::open(profile);
  ASSERT_TRUE(session.ok()) << session.error().message;
  // symlink_status looks at the link itself, which would remain even if its target were gone;
  // hence the separate check below.
  for (const Case& c : cases) EXPECT_EQ(stdfs::exists(stdfs::symlink_status(c.folder)), c.kept) << c.what;
  EXPECT_TRUE(stdfs::exists(root / "target" / ".lock")) << "the sweep went through a link";
  ::close(held_fd);
}

TEST_F(SessionFolders, RemovalRetriesAndTakesAMissingFolderAsRemoved) {
  EXPECT_TRUE(remove_folder_with_retries(root / "never-made", 3).ok());
  left("s-9-9-9", true);
  EXPECT_TRUE(remove_folder_with_retries(profile / "s-9-9-9", 1).ok());
  EXPECT_FALSE(stdfs::exists(profile / "s-9-9-9"));
}

TEST_F(SessionFolders, AProfileFolderThatCannotBeMadeIsAnIoError) {
  // A plain file as the parent makes creation fail for every user, root included.
  std::ofstream(root / "a-file");
  auto session = MotionSessionFolder::open(root / "a-file" / "profile");
  ASSERT_FALSE(session.ok());
  // rfind from position 0 tests the prefix only, as the system's error text follows it.
  EXPECT_EQ(printed_motion_error(session.error()).rfind("MOTION_IO: create profile folder " +
                                                            (root / "a-file" / "profile").string() + ": ",
                                                        0),
            0u)
      << session.error().message;
}

}  // namespace
}  // namespace vexlo::nle::motion
