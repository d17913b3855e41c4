// File identity: the same file under two names is one identity, a copy is
// another, and a link is never taken for the file it points to.

#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "scratch_dir.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/file_identity.h"

namespace vexlo::fs {
namespace {

using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

TEST(FileIdentity, NamesAndDescriptorsOfOneFileAgree) {
  ScratchDir dir;
  write_text(dir / "a", "one");
  std::filesystem::create_hard_link(dir / "a", dir / "hard");
  std::filesystem::copy_file(dir / "a", dir / "copy");
  std::filesystem::create_symlink("a", dir / "soft");
  auto folder = open_dir(dir.path());
  ASSERT_TRUE(folder.ok());

  auto a = identity_at(folder->get(), "a");
  ASSERT_TRUE(a.ok());
  struct Case {
    const char* name;
    bool same;
  } const cases[] = {{"a", true}, {"hard", true}, {"copy", false}, {"soft", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = identity_at(folder->get(), c.name);
    ASSERT_TRUE(other.ok()) << other.error().message;
    EXPECT_EQ(*other == *a, c.same);
  }

  int fd = ::openat(folder->get(), "hard", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  UniqueFd owned(fd);
  auto by_fd = identity_of_fd(fd);
  ASSERT_TRUE(by_fd.ok());
  EXPECT_EQ(*by_fd, *a);
  // A rename keeps the identity: that is what lets a writer recognise its
  // own published file.
  std::filesystem::rename(dir / "hard", dir / "moved");
  EXPECT_EQ(*identity_at(folder->get(), "moved"), *a);
}

TEST(FileIdentity, TextHasThreeDecimalFields) {
  EXPECT_EQ(identity_text(FileIdentity{2049, static_cast<ino_t>(0x0000000500000007ull)}), "2049:5:7");
  EXPECT_EQ(identity_text(FileIdentity{0, 0}), "0:0:0");
  ScratchDir dir;
  write_text(dir / "f", "");
  auto folder = open_dir(dir.path());
  auto id = identity_at(folder->get(), "f");
  ASSERT_TRUE(id.ok());
  EXPECT_TRUE(std::regex_match(identity_text(*id), std::regex("[0-9]+:[0-9]+:[0-9]+")));
}

TEST(FileIdentity, RefusesNamesThatAreNotOneComponent) {
  ScratchDir dir;
  auto folder = open_dir(dir.path());
  for (const char* name : {"", ".", "..", "a/b", "/abs"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(identity_at(folder->get(), name).ok());
  }
}

}  // namespace
}  // namespace vexlo::fs
