// Publication by rename, the never-replace publication and delete-by-identity.

#include <atomic>
#include <thread>

#include "scratch_dir.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/file_identity.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"

namespace vexlo::fs {
namespace {

using vexlo::testing::names_in;
using vexlo::testing::read_text;
using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

// Gives each test its own scratch folder and an open descriptor on it, since the functions under
// test take names relative to a folder descriptor.
class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_dir(dir_.path());
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with an
    // unopened folder.
    ASSERT_TRUE(opened.ok());
    folder_ = std::move(opened).value();
  }
  int fd() const { return folder_.get(); }
  ScratchDir dir_;
  // Declared after dir_ and therefore destroyed before it, so the descriptor is closed while the
  // folder's owner still exists.
  UniqueFd folder_;
};

TEST_F(Publish, ReplaceSwapsTheWholeFile) {
  write_text(dir_ / "tmp", "new");
  write_text(dir_ / "target", "old");
  ASSERT_TRUE(publish_replace_at(fd(), "tmp", fd(), "target").ok());
  EXPECT_EQ(read_text(dir_ / "target"), "new");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"target"});
}

using PublishFn = Status (*)(int, std::string_view, int, std::string_view);

// The parameter is the publishing function itself, so every row of the table runs against each
// implementation.
class NeverReplace : public Publish, public ::testing::WithParamInterface<PublishFn> {};

TEST_P(NeverReplace, Table) {
  struct Case {
    const char* what;
    bool target_exists;
    bool target_is_link;  // a dangling link counts as existing
    bool published;
  } const cases[] = {
      {"absent target", false, false, true},
      {"existing target", true, false, false},
      {"dangling link at target", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // On a link, remove_all removes the link and not what it points to, so this clears whatever
    // the row before left at "t".
    std::filesystem::remove_all(dir_ / "t");
    // Written anew for each row, because a successful publication moves "src" away.
    write_text(dir_ / "src", "new bytes");
    if (c.target_exists) write_text(dir_ / "t", "old bytes");
    if (c.target_is_link) std::filesystem::create_symlink("nowhere", dir_ / "t");
    auto st = GetParam()(fd(), "src", fd(), "t");
    if (c.published) {
      ASSERT_TRUE(st.ok()) << st.error().message;
      EXPECT_EQ(read_text(dir_ / "t"), "new bytes");
      EXPECT_FALSE(std::filesystem::exists(dir_ / "src"));
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().code, io::kAlreadyExists);
      // The refusal must not be taken for a failure after publication: the new bytes never reached
      // the target.
      EXPECT_FALSE(is_published_failure(st.error()));
      EXPECT_EQ(read_text(dir_ / "src"), "new bytes");
      if (c.target_exists) {
        EXPECT_EQ(read_text(dir_ / "t"), "old bytes");
      }
      if (c.target_is_link) {
        // is_symlink looks at the link itself, whereas exists would follow it to "nowhere" and
        // report false.
        EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "t"));
      }
    }
  }
}

// The rename with RENAME_NOREPLACE, and the link fallback for file systems
// without it, must behave alike.
INSTANTIATE_TEST_SUITE_P(BothWays, NeverReplace,
                         ::testing::Values(&publish_no_replace_at, &publish_no_replace_by_link_at));

// Each name is resolved against its own descriptor, so the file moves from the scratch folder into
// "out".
TEST_F(Publish, NeverReplaceAcrossFolders) {
  std::filesystem::create_directory(dir_ / "out");
  auto out = open_dir(dir_ / "out");
  ASSERT_TRUE(out.ok());
  write_text(dir_ / "src", "x");
  ASSERT_TRUE(publish_no_replace_at(fd(), "src", out->get(), "final").ok());
  EXPECT_EQ(read_text(dir_ / "out" / "final"), "x");
}

TEST_F(Publish, ConcurrentNeverReplaceHasOneWinner) {
  // Racing publications to one name: exactly one lands, the rest are refused
  // and keep their own files.
  constexpr int kWriters = 8;
  for (int i = 0; i < kWriters; ++i) write_text(dir_ / ("s" + std::to_string(i)), std::to_string(i));
  std::vector<std::thread> threads;
  std::atomic<int> wins{0};
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      if (publish_no_replace_at(fd(), "s" + std::to_string(i), fd(), "final").ok()) wins++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  // Of the eight sources one became "final" and seven stayed, which again makes eight names.
  EXPECT_EQ(names_in(dir_.path()).size(), static_cast<std::size_t>(kWriters));
}

TEST_F(Publish, DeleteByIdentityTable) {
  enum class Setup { Same, Replaced, Missing, LinkToSame };
  struct Case {
    const char* what;
    Setup setup;
    DeleteOutcome outcome;
    bool name_remains;
  } const cases[] = {
      {"still our file", Setup::Same, DeleteOutcome::Deleted, false},
      {"replaced by another file", Setup::Replaced, DeleteOutcome::Mismatch, true},
      {"already gone", Setup::Missing, DeleteOutcome::Gone, false},
      {"a link to our file", Setup::LinkToSame, DeleteOutcome::Mismatch, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "doc");
    std::filesystem::remove_all(dir_ / "ours");
    // "ours" is recreated in each round and its identity taken afresh, because the first case
    // renames it and then has it deleted.
    write_text(dir_ / "ours", "mine");
    auto ours = identity_at(fd(), "ours");
    ASSERT_TRUE(ours.ok());
    switch (c.setup) {
      // A rename keeps the identity, so "doc" is now the very file that was recorded.
      case Setup::Same: std::filesystem::rename(dir_ / "ours", dir_ / "doc"); break;
      // "ours" still exists here, so its inode number cannot be reused for "doc" and the two
      // identities are sure to differ.
      case Setup::Replaced: write_text(dir_ / "doc", "theirs"); break;
      // The recorded file is still there as "ours", but only the name "doc" is looked up. Finding
      // nothing there is a normal outcome and not an error.
      case Setup::Missing: break;
      // A link has an identity of its own, so it does not match although it leads to the recorded
      // file.
      case Setup::LinkToSame: std::filesystem::create_symlink("ours", dir_ / "doc"); break;
    }
    auto outcome = delete_if_identity_at(fd(), "doc", *ours);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(*outcome, c.outcome);
    // symlink_status does not follow links, so a link left at "doc" counts as a remaining name.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "doc")), c.name_remains);
    if (c.setup == Setup::Replaced) {
      // The check moves the file aside first, so after a mismatch it must be back under its name
      // with its bytes intact.
      EXPECT_EQ(read_text(dir_ / "doc"), "theirs");
    }
    if (c.setup == Setup::LinkToSame) {
      EXPECT_EQ(read_text(dir_ / "ours"), "mine");
    }
    // Nothing of the move-aside is left behind.
    for (const auto& name : names_in(dir_.path())) EXPECT_EQ(name.find(".vexlo-delete-"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace vexlo::fs
