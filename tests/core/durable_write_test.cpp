// The durable writer's outcomes: what is on disk after each kind of success
// and failure, and what the failure says about it.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "scratch_dir.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/io_error.h"

namespace vexlo {
namespace {

using vexlo::testing::names_in;
using vexlo::testing::read_text;
using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

// The failure a durable write's error carries; every one carries it.
DurableWriteFailure failure_of(const Error& error) {
  // EXPECT_NE records a missing detail but does not stop the helper, which still has to return a
  // failure to its caller.
  EXPECT_NE(detail_of<DurableWriteFailure>(error), nullptr) << error.code;
  return durable_write_failure_of(error);
}

TEST(DurableWrite, ReplacesCreatesAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    const char* relative_target;
    const char* old_content;  // nullptr: no file before
    std::string bytes;
  } const cases[] = {
      {"new file", "a.json", nullptr, "{\"version\":1}"},
      {"replace", "a.json", "old old old", "new"},
      {"empty bytes publish an empty file", "empty.bin", "was here", ""},
      {"missing folder chain is created", "x/y/z/doc.json", nullptr, "deep"},
      {"large", "big.bin", "small", std::string(3 * 1024 * 1024 + 17, 'L')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case keeps "a.json" really absent in the first one, and lets the
    // listing at the end expect exactly one name.
    ScratchDir dir;
    auto target = dir / c.relative_target;
    if (c.old_content) write_text(target, c.old_content);
    auto result = durable_write_file(target, c.bytes);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(read_text(target), c.bytes);
    // The target being the only name in its folder shows that the temporary was renamed into place
    // or removed.
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{target.filename()});
  }
}

TEST(DurableWrite, TargetsThatCannotBePublishedFailBeforeAnythingIsCreated) {
  ScratchDir dir;
  struct Case {
    std::filesystem::path target;
    // "relative-without-parent.json" has a name but no parent, while "folder/" has a parent and an
    // empty name. A last component of ".." is no usable name either.
    const char* text;
  } const cases[] = {
      {"relative-without-parent.json", "Missing parent directory"},
      {"/", "Missing parent directory"},
      {dir.path() / "folder/", "Missing output name"},
      {dir.path() / "folder/..", "Missing output name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    auto result = durable_write_file(c.target, "bytes");
    ASSERT_FALSE(result.ok());
    // Write stage: the caller is told nothing was published.
    EXPECT_EQ(failure_of(result.error()).stage, DurableWriteStage::Write);
    EXPECT_FALSE(failure_of(result.error()).new_file_in_place());
    EXPECT_FALSE(failure_of(result.error()).residual.has_value());
    EXPECT_EQ(result.error().message, c.text);
    // The checked form must refuse the same targets at the same stage, before it has anything to
    // verify.
    auto checked = durable_write_checked_file(c.target, "bytes");
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(failure_of(checked.error()).stage, DurableWriteStage::Write);
  }
  // Not even "folder" may exist now. Missing parents are normally created, so the output name has
  // to be checked before that happens.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(DurableWrite, LeftoverTemporaryIsSkippedAndKept) {
  ScratchDir dir;
  auto target = dir / "doc.json";
  ASSERT_TRUE(durable_write_file(target, "first").ok());
  // Plant the next few names this process could use (as an earlier process
  // with the same pid could have left them).
  std::vector<std::string> planted;
  // The next sequence number depends on how many writes this process has already made, so a whole
  // range is planted. The clash happens as long as that number is still below 1024. The names
  // carry this process's own pid, which also keeps the sweep before a write from removing them.
  for (int seq = 0; seq < 1024; ++seq) {
    std::string name = durable_temp_name(::getpid(), seq);
    if (!std::filesystem::exists(dir / name)) {
      write_text(dir / name, "leftover");
      planted.push_back(name);
    }
  }
  auto result = durable_write_file(target, "second");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(read_text(target), "second");
  // Unchanged contents show that the writer neither truncated nor reused a temporary it had not
  // created itself.
  for (const auto& name : planted) EXPECT_EQ(read_text(dir / name), "leftover") << name;
  // The one extra name is the target, since the write's own temporary became it by the rename.
  EXPECT_EQ(names_in(dir.path()).size(), planted.size() + 1);
}

TEST(DurableWrite, FailedReplaceKeepsTheOldTargetAndRemovesTheTemporary) {
  ScratchDir dir;
  // A non-empty folder at the target: the rename is refused.
  auto target = dir / "busy";
  std::filesystem::create_directories(target / "inside");
  auto result = durable_write_file(target, "new");
  ASSERT_FALSE(result.ok());
  // The bytes had already reached a temporary and only the rename failed, which makes this Publish
  // and not Write. The old target is still the one in place.
  EXPECT_EQ(failure_of(result.error()).stage, DurableWriteStage::Publish);
  EXPECT_FALSE(failure_of(result.error()).new_file_in_place());
  // An empty residual claims that the temporary was removed, and the folder listing below holds it
  // to that.
  EXPECT_FALSE(failure_of(result.error()).residual.has_value());
  // The error number is left open, and only the "(os error N)" ending is required.
  EXPECT_TRUE(std::regex_search(result.error().message, std::regex("\\(os error [0-9]+\\)$")))
      << result.error().message;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy"});
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
}

TEST(DurableWrite, FailedWriteKeepsTheOldTargetAndRemovesTheTemporary) {
  ScratchDir dir;
  auto target = dir / "doc";
  write_text(target, "old");
  // A file size limit makes the write itself fail (EFBIG) part way through.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the size limit raises SIGXFSZ, whose default action kills the process. With the signal
  // ignored, the write returns EFBIG and the test can go on.
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // With 4096 of the 10000 bytes allowed, the temporary is partly written when the failure comes.
  // Only the soft limit is lowered, because an unprivileged process could not raise a lowered hard
  // limit again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is examined only after the limit and the signal handler are restored. Both belong
  // to the whole process, and a failing ASSERT returns at once, which would leave them changed for
  // later tests.
  auto result = durable_write_file(target, std::string(10000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(failure_of(result.error()).stage, DurableWriteStage::Write);
  EXPECT_EQ(failure_of(result.error()).source.message, io::errno_text(EFBIG));
  EXPECT_FALSE(failure_of(result.error()).residual.has_value());
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc"});
}

TEST(DurableWrite, ExhaustedSequenceCreatesNothing) {
  ScratchDir dir;
  // The counter is shared by every durable write in the process, so its value is saved here and
  // put back before the first assertion can leave the test.
  const std::uint64_t saved = durable_write_sequence().peek();
  // UINT64_MAX itself is never handed out. The largest number that can appear in a name is one
  // less, 18446744073709551614.
  durable_write_sequence().set_for_test(UINT64_MAX);
  auto result = durable_write_file(dir / "doc", "x");
  const std::uint64_t after = durable_write_sequence().peek();
  durable_write_sequence().set_for_test(saved);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(failure_of(result.error()).stage, DurableWriteStage::Write);
  EXPECT_EQ(result.error().message, "Temporary file sequence exhausted");
  // The refused write must leave the counter where it was: wrapping to 0 would give out names that
  // had already been used.
  EXPECT_EQ(after, UINT64_MAX);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(DurableWrite, ConcurrentWritersToOneTarget) {
  // Threads of one process share the sequence, so their temporaries never
  // clash; the target ends as one whole write and no temporary is left.
  ScratchDir dir;
  auto target = dir / "shared.json";
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The letter tells the thread and the length tells the round: thread 2 in round 3 writes
        // 1203 times 'c'. With 25 rounds and steps of 100, no two writes have the same length.
        std::string bytes(1000 + t * 100 + i, static_cast<char>('a' + t));
        if (!durable_write_file(target, bytes).ok()) failures++;
      }
    });
  }
  // Once all threads are joined no write is under way, so the file and the listing read below are
  // final.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::string final_bytes = read_text(target);
  ASSERT_FALSE(final_bytes.empty());
  // The first letter names the thread whose write came last, and every other byte must be that
  // same letter. Bytes of two threads mixed in one file would fail the comparison.
  int t = final_bytes[0] - 'a';
  EXPECT_EQ(final_bytes, std::string(final_bytes.size(), static_cast<char>('a' + t)));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.json"});
}

TEST(DurableWrite, MessageForms) {
  // With no residual and nothing published, the message is the source error's text alone.
  DurableWriteFailure write{DurableWriteStage::Write, io::from_errno(ENOSPC), std::nullopt};
  EXPECT_EQ(write.message(), "No space left on device (os error 28)");

  DurableWriteFailure residual = write;
  // The cleanup's own error follows the first one after a semicolon. The path of the leftover
  // stays in the residual and does not appear in the text.
  residual.residual = DurableWriteResidual{"/d/.vexlo-save-1-2.tmp", io::errno_text(EACCES)};
  EXPECT_EQ(residual.message(),
            "No space left on device (os error 28); owned temporary cleanup requires recovery: "
            "Permission denied (os error 13)");

  // After publication the text always says the new file is there, so a
  // caller that only shows the text never reports a published save as lost.
  DurableWriteFailure verify{DurableWriteStage::Verify, io::other("Native produced output replaced"), std::nullopt};
  EXPECT_EQ(verify.message(), "Native produced output replaced; the new file is in place");
  EXPECT_TRUE(verify.new_file_in_place());

  // This variant reduces the failure to its text, which must match what durable_write_file gives
  // for a missing parent.
  auto as_message = durable_write_file_message("no-parent", "x");
  ASSERT_FALSE(as_message.ok());
  EXPECT_EQ(as_message.error().message, "Missing parent directory");
}

TEST(DurableWrite, TemporaryNames) {
  EXPECT_EQ(durable_temp_name(4242, 0), ".vexlo-save-4242-0.tmp");
  EXPECT_EQ(durable_temp_name(1, 18446744073709551614ull), ".vexlo-save-1-18446744073709551614.tmp");
  // Both number fields need at least one digit, so an empty pid ("--1") or an empty sequence
  // ("1-.tmp") is refused. The pattern must also cover the whole name, which rules out
  // "2.tmp.bak".
  struct Case {
    const char* name;
    bool recognised;
  } const cases[] = {
      {".vexlo-save-4242-0.tmp", true}, {".vexlo-save-1-99.tmp", true}, {".vexlo-save--1.tmp", false},
      {".vexlo-save-1-.tmp", false},    {".vexlo-save-1-2.tmp.bak", false}, {"vexlo-save-1-2.tmp", false},
      {".vexlo-save-a-2.tmp", false},   {".vexlo-save-12.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_durable_temp_name(c.name), c.recognised) << c.name;
}

TEST(DurableWriteChecked, ReceiptAndCanonicalPath) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "alias");
  auto target = dir / "alias" / "out.json";
  auto result = durable_write_checked_file(target, "abc");
  ASSERT_TRUE(result.ok()) << result.error().message;
  // The returned path has its links resolved: a write through "alias" reports the file under
  // "real".
  EXPECT_EQ(result.value().published_path, std::filesystem::canonical(dir / "real") / "out.json");
  // The receipt is the file's three identity numbers followed by the SHA-256 of its bytes, all
  // joined by colons. Group 2 captures the digest.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(result.value().receipt, m, std::regex("([0-9]+:[0-9]+:[0-9]+):([0-9a-f]{64})")))
      << result.value().receipt;
  EXPECT_EQ(m[2].str(), sha256_hex("abc"));
  EXPECT_EQ(read_text(dir / "real" / "out.json"), "abc");
  EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"out.json"});
}

TEST(DurableWriteChecked, OverTheReceiptLimitIsPublishedButUnconfirmed) {
  ScratchDir dir;
  auto target = dir / "big.bin";
  // This is 67108865 bytes, one more than 64 MiB.
  auto result = durable_write_checked_file(target, std::string(64 * 1024 * 1024 + 1, 'b'));
  ASSERT_FALSE(result.ok());
  // A failed result does not mean a lost save here. The Verify stage comes after publication, so
  // the complete file is already at the target.
  EXPECT_EQ(failure_of(result.error()).stage, DurableWriteStage::Verify);
  EXPECT_EQ(result.error().message, "MEDIA_GRANT_PROJECT; the new file is in place");
  EXPECT_EQ(std::filesystem::file_size(target), 64u * 1024 * 1024 + 1);
}

TEST(PublishReplaceFile, RefusesNulAndReplaces) {
  ScratchDir dir;
  std::string with_nul = (dir / "a").string();
  // The NUL is appended to the std::string because a C string would end at it.
  with_nul.push_back('\0');
  auto refused = publish_replace_file(with_nul, dir / "b");
  ASSERT_FALSE(refused.ok());
  // Passed on to the system, the path would be cut at the NUL and name "a", so it has to be
  // refused beforehand.
  EXPECT_EQ(refused.error().message, "NUL in file path");
  EXPECT_EQ(refused.error().code, io::kInvalidInput);

  write_text(dir / "tmp", "new");
  write_text(dir / "b", "old");
  ASSERT_TRUE(publish_replace_file(dir / "tmp", dir / "b").ok());
  EXPECT_EQ(read_text(dir / "b"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp"));
}

}  // namespace
}  // namespace vexlo
