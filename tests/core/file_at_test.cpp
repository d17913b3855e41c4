// Folder-relative operations: creating folder chains, refusing links and
// clashing names, writing whole buffers.

#include <unistd.h>

#include "scratch_dir.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"

namespace vexlo::fs {
namespace {

using vexlo::testing::read_text;
using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

TEST(FileAt, CreateFolderChains) {
  ScratchDir dir;
  write_text(dir / "file", "x");
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "alias");
  struct Case {
    std::string relative;
    const char* code;  // nullptr: success
    std::string expected_folder;
  } const cases[] = {
      {"a/b/c", nullptr, "a/b/c"},
      {"a/b/c", nullptr, "a/b/c"},  // already there
      {"t/u/", nullptr, "t/u"},
      {"alias/inner", nullptr, "real/inner"},  // the user's own path links are followed
      {"file/sub", io::kNotADirectory, ""},
      {"file", io::kNotADirectory, ""},
  };
  int index = 0;
  // The cases share one folder and run in order: the second "a/b/c" finds the chain that the first
  // one made.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    // Each case needs its own probe name, because create_new_at refuses an existing one and
    // "a/b/c" is opened twice.
    const std::string probe = "probe" + std::to_string(index++);
    auto fd = create_dirs_and_open(dir.path() / c.relative);
    if (c.code == nullptr) {
      ASSERT_TRUE(fd.ok()) << fd.error().message;
      EXPECT_TRUE(std::filesystem::is_directory(dir / c.expected_folder));
      // The descriptor is that folder.
      ASSERT_TRUE(create_new_at(fd->get(), probe).ok());
      EXPECT_TRUE(std::filesystem::exists(dir / c.expected_folder / probe));
    } else {
      ASSERT_FALSE(fd.ok());
      EXPECT_EQ(fd.error().code, c.code) << fd.error().message;
    }
  }
}

TEST(FileAt, CreateNewRefusesAnythingAlreadyThere) {
  ScratchDir dir;
  auto folder = open_dir(dir.path());
  ASSERT_TRUE(folder.ok());
  write_text(dir / "file", "keep");
  // The two links separate two mistakes: following "dangling" would create "nowhere", and
  // following "link" would open "file".
  std::filesystem::create_symlink("nowhere", dir / "dangling");
  std::filesystem::create_symlink("file", dir / "link");
  for (const char* name : {"file", "dangling", "link"}) {
    SCOPED_TRACE(name);
    auto fd = create_new_at(folder->get(), name);
    ASSERT_FALSE(fd.ok());
    EXPECT_EQ(fd.error().code, io::kAlreadyExists);
  }
  EXPECT_EQ(read_text(dir / "file"), "keep");
  // A dangling link must be refused as a name already taken, without creating what it points to.
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  auto fresh = create_new_at(folder->get(), "fresh");
  ASSERT_TRUE(fresh.ok());
  // Reading back the full 1048576 bytes holds write_all to finishing the buffer, even if a single
  // write call accepts only part of it.
  std::string big(1 << 20, 'w');
  ASSERT_TRUE(write_all(fresh->get(), big).ok());
  ASSERT_TRUE(sync_fd(fresh->get()).ok());
  // Closing by hand lets the test see an error from close, which a destructor has no way to
  // return.
  ASSERT_TRUE(fresh->close().ok());
  EXPECT_EQ(read_text(dir / "fresh"), big);
}

TEST(FileAt, OpenDirAtDoesNotFollowLinks) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  // Unlike create_dirs_and_open, which follows links in the path it is given, open_dir_at has to
  // refuse this one.
  std::filesystem::create_directory_symlink(dir / "real", dir / "alias");
  auto folder = open_dir(dir.path());
  EXPECT_TRUE(open_dir_at(folder->get(), "real").ok());
  auto via_link = open_dir_at(folder->get(), "alias");
  ASSERT_FALSE(via_link.ok());
  // The code tells a link apart from a plain file in the way, which gives kNotADirectory.
  EXPECT_EQ(via_link.error().code, io::kSymlink);
}

// None of these paths is created first, so the answers rest on their spelling. A missing parent is
// reported before a missing name: "" and "/" lack both and give the parent error, while "a/" has
// the parent "a" and gives the name error.
TEST(FileAt, SplitParent) {
  struct Case {
    const char* target;
    const char* parent;  // nullptr: failure
    const char* name_or_error;
  } const cases[] = {
      {"/a/b.json", "/a", "b.json"},
      {"/top.json", "/", "top.json"},
      {"rel/x", "rel", "x"},
      {"x", nullptr, "Missing parent directory"},
      {"/", nullptr, "Missing parent directory"},
      {"", nullptr, "Missing parent directory"},
      {"a/", nullptr, "Missing output name"},
      {"a/..", nullptr, "Missing output name"},
      {"a/.", nullptr, "Missing output name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto split = split_parent(c.target);
    if (c.parent) {
      ASSERT_TRUE(split.ok()) << split.error().message;
      EXPECT_EQ(split->parent, c.parent);
      EXPECT_EQ(split->name, c.name_or_error);
    } else {
      ASSERT_FALSE(split.ok());
      EXPECT_EQ(split.error().message, c.name_or_error);
    }
  }
}

TEST(IoError, TextsCarryTheOsCode) {
  // The wording and the numbers in these texts are those of Linux.
  EXPECT_EQ(io::from_errno(ENOENT).message, "No such file or directory (os error 2)");
  EXPECT_EQ(io::from_errno(ENOENT).code, io::kNotFound);
  EXPECT_EQ(io::from_errno(EEXIST).code, io::kAlreadyExists);
  // The context goes in front of the system's text, separated by a colon.
  EXPECT_EQ(io::from_errno(EACCES, "open settings").message, "open settings: Permission denied (os error 13)");
  EXPECT_EQ(io::other("Missing parent directory").code, io::kOther);
}

}  // namespace
}  // namespace vexlo::fs
