// Files as the Linux layer sees them: the path behind a descriptor, the path
// that reopens it, the rename that never replaces and the file system kind.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "vexlo/core/unique_fd.h"
#include "vexlo/platform/files.h"
#include "vexlo/platform/process.h"

namespace {

using namespace vexlo;
namespace stdfs = std::filesystem;

// Runs the file functions on real files in a temporary folder made anew for each test. The tests
// hold a descriptor or set up a name clash, call the function, and then look at what is on disk;
// since write and read carry whole contents, the text tells which file a path leads to. The
// fixture's shared state is dir_, which SetUp must fill before a test writes and whose whole tree
// TearDown removes.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a string it may change, and dir_
    // takes the name only after the call.
    std::string pattern = (stdfs::temp_directory_path() / "vexlo-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all does not throw for a file system error, so leftovers do not
    // fail a test.
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }
  stdfs::path write(const std::string& name, const std::string& text) {
    // The stream is a temporary and closes at the end of this statement, so the text is written
    // out before the path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  // A file that cannot be opened reads as empty text, so a comparison with non-empty text also
  // proves that the file is there.
  static std::string read(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  stdfs::path dir_;
};

TEST_F(FilesTest, DescriptorPathFollowsTheFileAndNamesWhatHasNoPath) {
  const stdfs::path first = write("first.txt", "a");
  fs::UniqueFd fd(::open(first.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  auto path = platform::descriptor_path(fd.get());
  ASSERT_TRUE(path.ok());
  // The kernel reports the path with symbolic links resolved, and the temporary folder may itself
  // be reached through one; hence canonical.
  EXPECT_EQ(*path, stdfs::canonical(first).string());

  stdfs::rename(first, dir_ / "second.txt");
  path = platform::descriptor_path(fd.get());
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, stdfs::canonical(dir_ / "second.txt").string());

  stdfs::remove(dir_ / "second.txt");
  path = platform::descriptor_path(fd.get());
  ASSERT_TRUE(path.ok());
  // For a removed file the call still succeeds and the kernel's suffix comes with the path, so
  // success alone does not mean that the path can be opened.
  EXPECT_TRUE(path->ends_with(" (deleted)")) << *path;

  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  fs::UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  path = platform::descriptor_path(read_end.get());
  ASSERT_TRUE(path.ok());
  EXPECT_TRUE(path->starts_with("pipe:[")) << *path;

  EXPECT_FALSE(platform::descriptor_path(-1).ok());
}

TEST_F(FilesTest, ReopenPathReachesTheHeldFileAfterItsNameWasTaken) {
  const stdfs::path held = write("held.txt", "the held bytes");
  fs::UniqueFd fd(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  stdfs::rename(held, dir_ / "moved.txt");
  // The old name now leads to another file, so reading by the remembered path would give "a
  // newcomer".
  write("held.txt", "a newcomer");
  EXPECT_EQ(read(platform::descriptor_reopen_path(fd.get())), "the held bytes");

  // Handed to a child, the path names the child's own descriptor: cat reads
  // its standard input through it.
  platform::ChildOptions cat;
  cat.program = "/bin/cat";
  cat.arguments = {platform::descriptor_reopen_path(0)};
  cat.stdin_fd = fd.get();
  cat.capture_stdout = true;
  auto child = platform::ChildProcess::spawn(cat);
  ASSERT_TRUE(child.ok()) << child.error().message;
  fs::UniqueFd out = child->take_stdout();
  std::string got;
  char buf[256];
  // A read of 0 means cat has closed its output. An interrupted read is tried again, and any other
  // failure ends the test at the assertion.
  for (ssize_t n; (n = ::read(out.get(), buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "the held bytes");
}

TEST_F(FilesTest, RenameNeverReplaces) {
  struct Case {
    const char* what;
    bool target_exists;
    bool source_exists;
    // The errno value expected back from system_error_number.
    int error;  // 0: renamed
  };
  const Case cases[] = {
      {"free name", false, true, 0},
      {"taken name", true, true, EEXIST},
      {"no source", false, false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty tree: the first leaves to/to.txt behind, which would give "no
    // source" a taken target as well.
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_ / "to");
    if (c.source_exists) write("from.txt", "source");
    if (c.target_exists) write("to/to.txt", "target");
    const auto renamed = platform::rename_no_replace((dir_ / "from.txt").string(), (dir_ / "to/to.txt").string());
    if (c.error == 0) {
      ASSERT_TRUE(renamed.ok());
      EXPECT_FALSE(stdfs::exists(dir_ / "from.txt"));
      EXPECT_EQ(read(dir_ / "to/to.txt"), "source");
      continue;
    }
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(platform::system_error_number(renamed.error()), c.error);
    // A refusal changes nothing: the source is still there for "taken name" and still absent for
    // "no source".
    EXPECT_EQ(stdfs::exists(dir_ / "from.txt"), c.source_exists);
    if (c.target_exists) {
      EXPECT_EQ(read(dir_ / "to/to.txt"), "target");
    }
  }
}

TEST_F(FilesTest, RenameNeverReplacesBetweenFolderDescriptors) {
  stdfs::create_directories(dir_ / "a");
  stdfs::create_directories(dir_ / "b");
  write("a/one", "1");
  write("b/taken", "2");
  // The names passed below are relative to these descriptors, and O_DIRECTORY makes the open fail
  // on anything but a folder.
  fs::UniqueFd a(::open((dir_ / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  fs::UniqueFd b(::open((dir_ / "b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(a.valid() && b.valid());
  const auto refused = platform::rename_no_replace_at(a.get(), "one", b.get(), "taken");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(platform::system_error_number(refused.error()), EEXIST);
  EXPECT_EQ(read(dir_ / "b/taken"), "2");
  // Uses the same source again, so it also shows that the refused call left a/one in place.
  ASSERT_TRUE(platform::rename_no_replace_at(a.get(), "one", b.get(), "free").ok());
  EXPECT_EQ(read(dir_ / "b/free"), "1");
  EXPECT_FALSE(stdfs::exists(dir_ / "a/one"));
}

TEST_F(FilesTest, FileSystemTypeOfPathAndDescriptor) {
  const stdfs::path file = write("kind.txt", "x");
  fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  const auto by_path = platform::file_system_type(file.string());
  const auto by_fd = platform::file_system_type_of(fd.get());
  ASSERT_TRUE(by_path && by_fd);
  // The two ways of asking must agree; the kind itself is not fixed here, since the temporary
  // folder can lie on any file system.
  EXPECT_EQ(*by_path, *by_fd);
  // /dev/shm is the system's memory file system.
  EXPECT_EQ(platform::file_system_type("/dev/shm"), platform::kTmpfsFileSystem);
  EXPECT_EQ(platform::file_system_type((dir_ / "missing").string()), std::nullopt);
  EXPECT_EQ(platform::file_system_type_of(-1), std::nullopt);
}

TEST_F(FilesTest, SystemFoldersAreTheSystemRoots) {
  // Compared as a vector, so the order counts as well as the names: a folder added to the list has
  // to be added here at the same place.
  const std::vector<std::string> expected = {"/bin", "/boot", "/dev", "/etc", "/opt", "/proc",
                                             "/run", "/sbin", "/srv", "/sys", "/usr", "/var"};
  EXPECT_EQ(platform::system_folders(), expected);
}

}  // namespace
