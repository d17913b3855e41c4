// Bounded reads: the limit is exact, a file over it is refused from its size
// before anything is read, and what is not a plain file is refused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"

namespace vexlo::fs {
namespace {

using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

// The bounded readers are tried through three entries: by path, by open descriptor, and by name
// relative to an open folder. The limit table writes a file of the given size and expects either
// its full content or a refusal. The other tests cover sources where size or kind decides: a
// sparse file, a pipe, a link, a folder, a fifo and a missing name. Refusals are told apart by
// error code, and some messages are fixed word for word too.
struct LimitCase {
  std::size_t size;
  std::uint64_t limit;
  bool accepted;
};

TEST(BoundedRead, LimitIsInclusive) {
  // Sizes sit on the limit and one byte past it: 10 of 10 passes, 11 of 10 does not, and a limit
  // of 0 admits only an empty file.
  const LimitCase cases[] = {
      {0, 0, true},        {1, 0, false},         {10, 10, true},         {11, 10, false},
      {0, 5, true},        {65536, 65536, true},  {65537, 65536, false},  {200000, 300000, true},
      {200000, 199999, false},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " limit " + std::to_string(c.limit));
    std::string content(c.size, 'x');
    // The repeating alphabet exposes a lost or repeated piece. Since 65536 is 16 more than a
    // multiple of 26, the byte at that offset is 'q', not another 'a'.
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>('a' + i % 26);
    write_text(dir / "f", content);
    auto read = read_file_bounded(dir / "f", c.limit);
    if (c.accepted) {
      ASSERT_TRUE(read.ok()) << read.error().message;
      EXPECT_EQ(*read, content);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().code, kFileTooLarge);
      EXPECT_EQ(read.error().message, "File is larger than the limit of " + std::to_string(c.limit) + " bytes");
    }
  }
}

TEST(BoundedRead, HugeSparseFileIsRefusedWithoutReading) {
  ScratchDir dir;
  int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 1 TiB of holes: reading it would take hours, so success here shows the
  // refusal came from the size alone.
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
  ::close(fd);
  auto read = read_file_bounded(dir / "huge", 1024 * 1024);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, kFileTooLarge);
}

TEST(BoundedRead, StreamWithoutSizeStopsOneBytePastTheLimit) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Small enough for a Linux pipe's default buffer, so the write finishes although nobody is
  // reading yet. A pipe has no file size to check, so only reading can reveal that 5000 exceeds
  // 4096. The write end is closed before the read, which gives the stream an end instead of a wait
  // for more.
  std::string payload(5000, 'p');
  ASSERT_EQ(::write(pipe_fds[1], payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
  ::close(pipe_fds[1]);
  auto read = read_fd_bounded(pipe_fds[0], 4096);
  ::close(pipe_fds[0]);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, kFileTooLarge);
}

TEST(BoundedRead, RefusesWhatIsNotAPlainFile) {
  ScratchDir dir;
  write_text(dir / "real", "data");
  // The target is a readable file well under the limit, so the refusal can only be about the link
  // itself.
  std::filesystem::create_symlink(dir / "real", dir / "link");
  std::filesystem::create_directory(dir / "folder");
  // The fifo never gets a writer, and an ordinary blocking open for reading would wait for one
  // forever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

  struct Case {
    const char* name;
    const char* code;
  } const cases[] = {
      {"link", io::kSymlink},         // a link is not followed
      {"folder", io::kIsADirectory},
      {"fifo", io::kInvalidInput},    // and opening it must not hang
      {"missing", io::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_file_bounded(dir / c.name, 1024);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, c.code) << read.error().message;
  }
  auto missing = read_file_bounded(dir / "missing", 1024);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(BoundedRead, ReadsRelativeToAnOpenFolderAfterItMoved) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "a");
  write_text(dir / "a" / "doc", "kept");
  auto folder = open_dir(dir / "a");
  ASSERT_TRUE(folder.ok());
  // An open descriptor refers to the folder itself, not to its path, so the rename leaves it
  // usable while a/doc no longer exists.
  std::filesystem::rename(dir / "a", dir / "b");
  auto read = read_at_bounded(folder->get(), "doc", 100);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, "kept");
  // After the rename this names the very file just read, so the failure is not for want of a file:
  // the name leads out of the open folder.
  EXPECT_FALSE(read_at_bounded(folder->get(), "../b/doc", 100).ok());
}

}  // namespace
}  // namespace vexlo::fs
