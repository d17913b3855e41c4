// A package on a disk that fills up: the failed writes lose nothing written
// before them, the owner keeps taking the person's edits, and once there is
// room again the next save in the same owner succeeds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "saving_fixture.h"
#include "vexlo/nle/saving/command_replies.h"
#include "vexlo/nle/saving/package_writes.h"

namespace vexlo::nle {

using vexlo::nle::saving::nle_append_recovery_journal;
using vexlo::nle::saving::nle_checkpoint_project;
using vexlo::nle::saving::nle_save_project;
using vexlo::nle::saving::nle_update_changed;

namespace {

using json::Value;
using testing::read_text;
using testing::valid_document;

constexpr const char* kDiskFull = "No space left on device";

// The cause a refusal's reply names to the page; empty when it names none.
std::string reply_cause(const Result<commands::Reply>& reply) {
  if (!reply.ok() || reply->ok() || !reply->record) return {};
  const json::Value record = json::parse_value(reply->data).value();
  return record.contains("cause") ? record.at("cause").get<std::string>() : std::string();
}

// A small file system of the test's own, mounted in the test's folder.
struct FullDisk : testing::SavingFixture {
  FullDisk() {
    std::filesystem::create_directories(disk);
    mounted = ::mount("vexlo-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
  }
  ~FullDisk() override {
    if (mounted) (void)::umount2(disk.c_str(), MNT_DETACH);
  }

  // Takes every free block of the disk.
  void fill() {
    const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }

  std::filesystem::path disk = dir / "disk";
  bool mounted = false;
};

TEST_F(FullDisk, EditsGoOnAndAreSavedOnceThereIsRoom) {
  if (!mounted) GTEST_SKIP() << "mounting a file system needs the right to mount: " << std::strerror(errno);
  Value doc = valid_document(1);
  const auto path = package("disk/Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  doc = testing::edited(doc, 2);
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, doc, true)), "ok");
  ASSERT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), 2, testing::add_asset_patch(2))), "ok");
  fill();
  // Lines go on fitting in what the journal's last page has left, until one
  // does not: that failure leaves the journal as the last good line left it.
  std::string appended = "ok";
  std::string appended_cause;
  Value last_good = doc;
  std::uint64_t rev = 2;
  while (appended == "ok" && rev < 400) {
    doc = testing::edited(doc, ++rev);
    ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "ok") << rev;
    const Status status = nle_append_recovery_journal(s, "nle-editor", path.string(), rev, testing::add_asset_patch(rev));
    appended = text(status);
    appended_cause = reply_cause(saving::null_reply(status));
    if (appended == "ok") last_good = doc;
  }
  EXPECT_NE(appended.find(kDiskFull), std::string::npos) << appended;
  // The page is told the cause beside that text.
  EXPECT_EQ(appended_cause, "diskFull");
  const std::string journal = read_text(path / "recovery/journal.jsonl");
  EXPECT_EQ(rebuilt(path), last_good);
  // The owner goes on taking edits; every write fails as such and leaves
  // the package as its last good write made it.
  for (int i = 0; i < 2; ++i) {
    doc = testing::edited(doc, ++rev);
    ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "ok") << rev;
    EXPECT_NE(text(nle_checkpoint_project(s, "nle-editor", path.string(), doc)).find(kDiskFull), std::string::npos);
    EXPECT_NE(text(nle_save_project(s, "nle-editor", path.string(), doc)).find(kDiskFull), std::string::npos);
    EXPECT_EQ(reply_cause(saving::null_reply(nle_save_project(s, "nle-editor", path.string(), doc))), "diskFull");
    EXPECT_EQ(reply_cause(saving::text_reply(nle_checkpoint_project(s, "nle-editor", path.string(), doc))), "diskFull");
    EXPECT_EQ(read_text(path / "recovery/journal.jsonl"), journal);
    EXPECT_EQ(rebuilt(path), last_good);
  }

  std::filesystem::remove(disk / "filler");
  doc = testing::edited(doc, ++rev);
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "ok");
  ASSERT_EQ(text(nle_save_project(s, "nle-editor", path.string(), doc)), "ok");
  ASSERT_TRUE(nle_checkpoint_project(s, "nle-editor", path.string(), doc).ok());
  EXPECT_EQ(rebuilt(path), doc);
  doc = testing::edited(doc, ++rev);
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "ok");
  ASSERT_EQ(text(nle_append_recovery_journal(s, "nle-editor", path.string(), rev, testing::add_asset_patch(rev))), "ok");
  EXPECT_EQ(rebuilt(path), doc);

  // A failed write after which a held file no longer reads as the owner
  // recorded it is not taken for one that left nothing behind.
  fill();
  doc = testing::edited(doc, ++rev);
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "ok");
  EXPECT_NE(text(nle_save_project(s, "nle-editor", path.string(), doc)).find(kDiskFull), std::string::npos);
  std::filesystem::remove(disk / "filler");
  testing::write_text(path / "recovery/journal.jsonl", "written by another program\n");
  doc = testing::edited(doc, ++rev);
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "NLE_UPDATE_EXTERNAL_CHANGE");
  EXPECT_EQ(text(nle_save_project(s, "nle-editor", path.string(), doc)), "NLE_UPDATE_RECOVERY_REQUIRED");
}

// The first line of a package whose journal file is not there yet: the
// failed append leaves no file behind either.
TEST_F(FullDisk, AFailedFirstLineLeavesNoJournal) {
  if (!mounted) GTEST_SKIP() << "mounting a file system needs the right to mount: " << std::strerror(errno);
  Value doc = valid_document(1);
  const auto path = package("disk/Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  const bool had_journal = std::filesystem::exists(path / "recovery/journal.jsonl");
  fill();
  for (std::uint64_t rev = 2; rev <= 3; ++rev) {
    doc = testing::edited(doc, rev);
    ASSERT_EQ(text(nle_update_changed(s, "nle-editor", owner, rev, doc, true)), "ok") << rev;
    const std::string appended =
        text(nle_append_recovery_journal(s, "nle-editor", path.string(), rev, testing::add_asset_patch(rev)));
    EXPECT_NE(appended, "ok");
    EXPECT_NE(text(nle_checkpoint_project(s, "nle-editor", path.string(), doc)).find(kDiskFull), std::string::npos);
    EXPECT_EQ(std::filesystem::exists(path / "recovery/journal.jsonl"), had_journal);
  }
  std::filesystem::remove(disk / "filler");
  ASSERT_TRUE(nle_checkpoint_project(s, "nle-editor", path.string(), doc).ok());
  EXPECT_EQ(rebuilt(path), doc);
}

// The page tells a full disk from the reply's cause, not from the words of
// its text; the text stays the code it always was.
TEST(RefusalCause, AFailedFileCallNamesItsCauseBesideItsText) {
  using saving::IoFault;
  struct Case {
    Error error;
    const char* cause;
  };
  const Case cases[] = {
      {saving::io_fault_error(IoFault::os(ENOSPC)), "diskFull"},
      {saving::io_fault_error(IoFault::os(EDQUOT)), "diskFull"},
      {saving::io_fault_error(IoFault::os(ENOENT)), "missing"},
      {saving::io_fault_error(IoFault::os(EACCES)), "permission"},
      {saving::io_fault_error(IoFault::custom("StorageFull", "the disk took no more")), "diskFull"},
      {io::from_errno(ENOSPC, "write project.json"), "diskFull"},
      {saving::io_fault_error(IoFault::os(EBUSY)), ""},
      {saving::refuse(saving::kRecoveryRequired), ""},
  };
  for (const Case& c : cases) {
    const Result<commands::Reply> reply = saving::null_reply(Status(c.error));
    EXPECT_EQ(reply_cause(reply), c.cause) << c.error.code;
    if (!reply.ok()) {
      // No cause to name: the plain rejection it always was, its text the code.
      EXPECT_STREQ(c.cause, "") << c.error.code;
      EXPECT_EQ(reply.error().message, c.error.code);
      continue;
    }
    EXPECT_FALSE(reply->ok());
    // The text the page shows and logs is the code it was before.
    const std::string shown = reply->record ? json::parse_value(reply->data).value().at("message").get<std::string>() : reply->data;
    EXPECT_EQ(shown, c.error.code) << c.error.code;
    if (reply->record) {
      EXPECT_EQ(json::parse_value(reply->data).value().at("code").get<std::string>(), c.error.code);
    }
  }
}

}  // namespace
}  // namespace vexlo::nle
