// Holding a finished quick recording's file and proving later that it is
// still the file written: growth, replacement, renaming and a live writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "vexlo/recording_session/quick_output_hold.h"

namespace vexlo::recording_session {
namespace {

namespace stdfs = std::filesystem;

class QuickOutputHold : public ::testing::Test {
 protected:
  QuickOutputHold() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vexlo-hold-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = (dir_ / "Vexlo_a.mp4").string();
  }
  ~QuickOutputHold() override { stdfs::remove_all(dir_); }

  static void write(const std::string& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary | mode) << bytes;
  }

  // Goes the whole way from staging to hold. The write truncates the staged file in place and does
  // not replace it, so the finished record still fits. An error at any step is passed on.
  Result<HeldQuickOutput> hold(const std::string& bytes) {
    auto staged = media::create_staged_output(path_);
    if (!staged.ok()) return staged.error();
    write(path_, bytes);
    auto finished = media::finish_staged_output(std::move(*staged));
    if (!finished.ok()) return finished.error();
    return hold_quick_output(std::move(*finished), path_, media::MediaKind::Video);
  }

  static std::string code(const Status& s) { return s.ok() ? "" : s.error().code; }

  stdfs::path dir_;
  std::string path_;
};

TEST_F(QuickOutputHold, AnUnchangedFileVerifiesAndReholds) {
  auto held = hold(std::string(200'000, 'v'));
  ASSERT_TRUE(held.ok()) << held.error().code;
  EXPECT_EQ(held->length, 200'000u);
  EXPECT_EQ(held->sha256, sha256_bytes(std::string(200'000, 'v')));
  EXPECT_EQ(code(verify_quick_output(*held)), "");
  auto again = rehold_quick_output(*held);
  ASSERT_TRUE(again.ok()) << again.error().code;
  // A rehold opens the file anew: another handle but the same identity, so either hold can be
  // verified by itself.
  EXPECT_NE(again->handle.get(), held->handle.get());
  EXPECT_EQ(again->identity, held->identity);
  EXPECT_EQ(code(verify_quick_output(*again)), "");
}

TEST_F(QuickOutputHold, ChangesFailVerification) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    const char* code;
  };
  const Case cases[] = {
      {"grown by one byte", [](const std::string& p) { write(p, "x", std::ios::app); }, kQuickOutputChanged},
      {"same length, one byte changed",
       [](const std::string& p) {
         // Opening for both reading and writing does not truncate, so the length stays 28. Offset
         // 10 is the "s" of "bytes", which becomes "w": only the content hash can notice.
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(10);
         f.put('w');
       },
       kQuickOutputChanged},
      {"replaced by a file with the same bytes",
       [](const std::string& p) {
         // Equal bytes in a new file pass any comparison of content, so this case is caught by
         // identity and has a different code from the edits above.
         write(p + ".new", "video bytes of the recording");
         stdfs::rename(p + ".new", p);
       },
       "MEDIA_TARGET_CHANGED"},
      {"renamed away", [](const std::string& p) { stdfs::rename(p, p + ".moved"); }, "MEDIA_TARGET_CHANGED"},
  };
  for (const Case& c : cases) {
    // Cases leave renamed or edited files behind, so each one starts in an empty folder.
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    auto held = hold("video bytes of the recording");
    ASSERT_TRUE(held.ok()) << c.name << ": " << held.error().code;
    c.change(path_);
    EXPECT_EQ(code(verify_quick_output(*held)), c.code) << c.name;
    // A hold that no longer verifies must not be renewed either, or the changed file would become
    // the new reference.
    auto rehold = rehold_quick_output(*held);
    EXPECT_FALSE(rehold.ok()) << c.name;
  }
}

TEST_F(QuickOutputHold, AFileOpenForWritingCannotBeHeld) {
  auto staged = media::create_staged_output(path_);
  ASSERT_TRUE(staged.ok());
  write(path_, "partial");
  auto finished = media::finish_staged_output(std::move(*staged));
  ASSERT_TRUE(finished.ok());
  // Opened only after the output was finished. Nothing is written through it: an open writer is
  // enough for refusal, since it could change the file after hashing.
  const int writer = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  auto held = hold_quick_output(std::move(*finished), path_, media::MediaKind::Video);
  ::close(writer);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().code, kQuickOutputHold);
}

TEST_F(QuickOutputHold, ContentHashOfEmptyShortAndLongFiles) {
  write(path_, "");
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  auto empty = hash_quick_output_content(fd, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, sha256_bytes(""));
  // The expected length is part of the check: 1 byte is asked of an empty file here, and 1 of a
  // two-byte file below. Neither may return a hash of what happens to be there.
  EXPECT_EQ(hash_quick_output_content(fd, 1).error().code, kQuickOutputChanged) << "shorter than expected";
  // Truncating and rewriting keeps the same file, so the descriptor opened earlier sees the new
  // bytes.
  write(path_, "ab");
  EXPECT_EQ(hash_quick_output_content(fd, 1).error().code, kQuickOutputChanged) << "longer than expected";
  ::close(fd);
}

}  // namespace
}  // namespace vexlo::recording_session
