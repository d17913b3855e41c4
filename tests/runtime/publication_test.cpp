// Durable publication on real folders: never over an existing name, never a
// partial file under the final name (even when the publisher is killed).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "publication_folder.h"
#include "vexlo/runtime/publication.h"

namespace vexlo::runtime {
namespace {

namespace stdfs = std::filesystem;

using Folder = vexlo::testing::PublicationFolder;


// An empty result means success, so "ok" is the text for no error. One EXPECT_EQ then checks for
// success and shows the message on failure.
std::string message_of(const PublicationResult& r) { return r ? r->message : "ok"; }

TEST(Publication, NeverReplacesAndLeavesNothingBehind) {
  Folder dir;
  EXPECT_EQ(message_of(publish_bytes_exclusive(dir / "a.png", "first")), "ok");
  EXPECT_EQ(vexlo::testing::read_published(dir / "a.png"), "first");
  auto again = publish_bytes_exclusive(dir / "a.png", "second");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message, "PUBLICATION_CREATE: File exists (os error 17)");
  EXPECT_TRUE(again->cleanup_confirmed);
  EXPECT_EQ(vexlo::testing::read_published(dir / "a.png"), "first");

  // The folder "no" does not exist, so the attempt fails while staging and there is nothing left
  // to clean up.
  auto missing = publish_bytes_exclusive(dir / "no/such.png", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message, "PUBLICATION_STAGE: No such file or directory (os error 2)");
  EXPECT_TRUE(missing->cleanup_confirmed);
  // A bare name has no folder part and is refused rather than taken relative to the working
  // directory.
  EXPECT_EQ(message_of(publish_bytes_exclusive("a.png", "x")), "PUBLICATION_NO_PARENT");
  EXPECT_EQ(message_of(publish_bytes_exclusive(dir / "empty.json", "")), "ok");
  EXPECT_EQ(stdfs::file_size(dir / "empty.json"), 0u);
  EXPECT_EQ(dir.temporaries(), 0u);
}

// Sets or clears the folder's append-only flag: new names can be made in
// it, none removed. False when the file system or our rights do not allow it.
bool set_append_only(const std::string& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // Reads the current flags first so that only the append bit changes; if the read fails, done
  // short-circuits and nothing is written back.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST(Publication, TemporaryNameThatStaysIsNeverReportedAsSuccess) {
  Folder dir;
  // Published before the flag is set, so the second case meets an existing name.
  EXPECT_EQ(message_of(publish_bytes_exclusive(dir / "taken.png", "old")), "ok");
  if (!set_append_only(dir / "", true)) GTEST_SKIP() << "no append-only folders here";
  const std::pair<std::string, std::string> cases[] = {
      // The link is made, the temporary name cannot be removed.
      {"new.png", "bytes"},
      // The link is refused as well: only the cleanup is reported.
      {"taken.png", "old"},
  };
  for (const auto& [name, content] : cases) {
    auto result = publish_bytes_exclusive(dir / name, "bytes");
    ASSERT_TRUE(result) << name;
    EXPECT_EQ(result->message, "PUBLICATION_CLEANUP_UNCONFIRMED: Operation not permitted (os error 1)") << name;
    EXPECT_FALSE(result->cleanup_confirmed) << name;
    // new.png is complete although the call reported an error, and taken.png still holds its old
    // bytes.
    EXPECT_EQ(vexlo::testing::read_published(dir / name), content) << name;
  }
  EXPECT_EQ(dir.temporaries(), 2u);
  // Must be cleared before the folder goes out of scope, since remove_all cannot delete entries
  // from an append-only directory.
  ASSERT_TRUE(set_append_only(dir / "", false));
}

TEST(Publication, NamesAreNeverHandedOutTwice) {
  Folder dir;
  auto first = publication_temp_name("clipboard", "png");
  auto second = publication_temp_name("clipboard", "png");
  ASSERT_TRUE(first.ok() && second.ok());
  // Takes the digits between the last dash and the last dot: "clipboard-12-7.png" gives 7.
  auto seq = [](const std::string& name) {
    auto dot = name.rfind('.');
    auto dash = name.rfind('-', dot);
    return std::stoull(name.substr(dash + 1, dot - dash - 1));
  };
  EXPECT_TRUE(first->starts_with("clipboard-"));
  EXPECT_EQ(seq(*second), seq(*first) + 1);
  // The next publication takes the number after these.
  const std::string foreign = ".vexlo-publication-" + std::to_string(::getpid()) + "-" +
                              std::to_string(seq(*second) + 1) + ".tmp";
  // If 7 and 8 were handed out above, this file occupies 9, the name the next publication will
  // try.
  std::ofstream(dir / foreign) << "someone's";
  // The publisher draws from the same counter as publication_temp_name, and on a taken name it
  // refuses instead of overwriting or trying the next number.
  EXPECT_EQ(message_of(publish_bytes_exclusive(dir / "b.png", "x")), "PUBLICATION_TEMP_COLLISION");
  EXPECT_EQ(vexlo::testing::read_published(dir / foreign), "someone's");
  EXPECT_FALSE(stdfs::exists(dir / "b.png"));
}

// Three outcomes are told apart: true for a file with the same bytes, false when nothing has the
// name, and an error when something else holds it.
TEST(Publication, ExistingPublicationIsRecognisedByContent) {
  Folder dir;
  std::ofstream(dir / "same") << "bytes";
  std::ofstream(dir / "longer") << "bytes!";
  std::ofstream(dir / "other") << "bytez";
  std::ofstream(dir / "empty");
  // Points at matching bytes and is still refused below, so a link does not count as the published
  // file.
  stdfs::create_symlink(dir / "same", dir / "link");
  stdfs::create_directory(dir / "folder");
  EXPECT_EQ(*existing_publication_matches(dir / "same", "bytes"), true);
  EXPECT_EQ(*existing_publication_matches(dir / "missing", "bytes"), false);
  EXPECT_EQ(*existing_publication_matches(dir / "empty", ""), true);
  for (const char* name : {"longer", "other", "link", "folder"})
    EXPECT_EQ(existing_publication_matches(dir / name, "bytes").error().code, "PUBLICATION_EXISTING_ASSET_MISMATCH")
        << name;
}

TEST(Publication, KilledPublisherLeavesNoPartialFile) {
  Folder dir;
  constexpr int kFiles = 100;
  // 64 MiB per file makes each write slow enough that the kill is likely to land in the middle of
  // one.
  const std::string payload(64 * 1024 * 1024, 'p');
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, so neither the folder's destructor nor the test framework's
    // shutdown runs in it.
    for (int i = 0; i < kFiles; ++i) (void)publish_bytes_exclusive(dir / ("out-" + std::to_string(i)), payload);
    ::_exit(0);
  }
  // Kill it once it is well into the run.
  while (!stdfs::exists(dir / "out-2")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child, SIGKILL);
  // Reaping the child first guarantees that it writes nothing more while the files are checked.
  int status = 0;
  ::waitpid(child, &status, 0);
  // A name may be absent, but one that exists must have its full size. Temporaries are not
  // counted, because a killed process cannot remove its own.
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = dir / ("out-" + std::to_string(i));
    if (stdfs::exists(path)) {
      EXPECT_EQ(stdfs::file_size(path), payload.size()) << path;
    }
  }
}

}  // namespace
}  // namespace vexlo::runtime
