// Held job inputs on real files: frozen in place when nobody writes, staged
// privately when a writer has the file open, and released with the lease.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/held_media_input.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::held;
using testing::write_file;
namespace stdfs = std::filesystem;
namespace us = update_safety;

// Reads with pread and an offset of its own, so the result does not depend on where the descriptor
// stands and does not move it. A read error ends the loop like the end of the file and shows as
// missing text in the comparison.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

class HeldInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "Film.vexlo";
    stdfs::create_directories(root);
    write_file(dir / "in.mp4", "admitted bytes");
    token = *registry.begin_media_owner_epoch("nle-editor", root);
  }
  std::size_t live_leases() { return safety.counts()->leases; }
  // Admits the file as it is at the moment of the call and holds it at once. Tests that need a
  // change between the two steps call held themselves.
  Result<HeldMediaInput> hold_input() {
    return hold_immutable_media_input(root, held(dir / "in.mp4", MediaKind::Video), registry, token, safety);
  }

  Scratch dir;
  std::string root;
  LocalMediaRegistry registry;
  MediaOwnerToken token;
  us::UpdateSafety safety = us::UpdateSafety::create();
};

TEST_F(HeldInputTest, UnwrittenFileIsFrozenInPlace) {
  auto input = hold_input();
  ASSERT_TRUE(input.ok()) << code_of(input);
  const bool fixed = is_on_fixed_drive(input->source.handle.get());
  // Freezing is used only on a fixed drive. Elsewhere even a file that nobody writes is staged, so
  // the expected mode depends on where the scratch folder lies.
  EXPECT_EQ(input->mode, fixed ? HeldInputMode::Frozen : HeldInputMode::Staged);
  EXPECT_EQ(live_leases(), 1u);
  auto reader = reopen_media_input_for_read(*input);
  ASSERT_TRUE(reader.ok()) << code_of(reader);
  EXPECT_EQ(read_all(reader->get()), "admitted bytes");
  // A reader leaves without a lease: one broken in a child could not be
  // given up, and a writer would wait for the child.
  EXPECT_EQ(::fcntl(reader->get(), F_GETLEASE), F_UNLCK);
  EXPECT_TRUE(check_media_source_unchanged(*input).ok());
  EXPECT_TRUE(release_held_media_input(std::move(*input), true).ok());
  EXPECT_EQ(live_leases(), 0u);
  // The staging folder may be missing or empty, but no copy may be left in it.
  EXPECT_FALSE(stdfs::exists(root + "/cache/media-inputs") && !stdfs::is_empty(root + "/cache/media-inputs"));
}

TEST_F(HeldInputTest, FileOpenForWritingIsStagedAndCleanedUp) {
  // The open writer is what rules out freezing in place. It has to be there before the input is
  // held.
  int writer = ::open((dir / "in.mp4").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  auto input = hold_input();
  ASSERT_TRUE(input.ok()) << code_of(input);
  EXPECT_EQ(input->mode, HeldInputMode::Staged);
  ASSERT_TRUE(input->staged);
  // Kept as a copy because the input is moved away on release, and the path is needed afterwards
  // to see that the file is gone.
  const std::string copy = input->staged->path;
  EXPECT_TRUE(stdfs::exists(copy));
  // The original changes under the writer; the job still reads the admitted bytes.
  ASSERT_EQ(::pwrite(writer, "CHANGED", 7, 0), 7);
  ::close(writer);
  // The original now reads "CHANGEDd bytes". The old text can only come from the private copy.
  auto reader = reopen_media_input_for_read(*input);
  ASSERT_TRUE(reader.ok()) << code_of(reader);
  EXPECT_EQ(read_all(reader->get()), "admitted bytes");
  EXPECT_TRUE(release_held_media_input(std::move(*input), true).ok());
  EXPECT_FALSE(stdfs::exists(copy));
  EXPECT_EQ(live_leases(), 0u);
}

TEST_F(HeldInputTest, UnconfirmedChildrenKeepTheCopy) {
  int writer = ::open((dir / "in.mp4").c_str(), O_WRONLY | O_CLOEXEC);
  auto input = hold_input();
  ::close(writer);
  ASSERT_TRUE(input.ok());
  const std::string copy = input->staged->path;
  // False means that a child may still be reading the input. The copy is left on disk and the
  // caller is told so by the code.
  EXPECT_EQ(code_of(release_held_media_input(std::move(*input), false)), "MEDIA_INPUT_CHILDREN_UNCONFIRMED");
  EXPECT_TRUE(stdfs::exists(copy));
}

TEST_F(HeldInputTest, ChangedOrUnwantedSourcesTakeNoLease) {
  HeldMediaSource source = held(dir / "in.mp4", MediaKind::Video);
  // One more byte, 15 instead of 14, after the source was admitted.
  write_file(dir / "in.mp4", "admitted bytes!");
  EXPECT_EQ(code_of(hold_immutable_media_input(root, std::move(source), registry, token, safety)),
            "MEDIA_SOURCE_CHANGED");
  // Renewing the epoch makes the token of the fixture out of date, so a job that still carries it
  // counts as cancelled.
  ASSERT_TRUE(registry.renew_media_owner_epoch(token).ok());
  EXPECT_EQ(code_of(hold_input()), "MEDIA_STAGE_CANCELLED");
  // This variant asks a callback instead of the registry whether the job is still wanted.
  EXPECT_EQ(code_of(hold_immutable_media_input_for_job(root, held(dir / "in.mp4", MediaKind::Video),
                                                       [] { return false; }, safety)),
            "MEDIA_STAGE_CANCELLED");
  // A refusal on any of these ways must leave no lease behind, neither a live one nor one given up
  // as abandoned.
  EXPECT_EQ(live_leases(), 0u);
  EXPECT_EQ(safety.counts()->abandoned_leases, 0u);
}

TEST(HeldInputs, ExpectedStagingFailures) {
  for (const char* code : {"MEDIA_STAGE_SPACE", "MEDIA_STAGE_QUOTA", "MEDIA_STAGE_SOURCE_CHANGED",
                           "MEDIA_STAGE_CANCELLED"})
    EXPECT_TRUE(is_expected_staging_failure(code)) << code;
  // The code is matched as a whole: a trailing space rules it out, and so does the missing STAGE
  // in the last one.
  for (const char* code : {"MEDIA_STAGE_WRITE", "MEDIA_STAGE_SPACE ", "", "MEDIA_SOURCE_CHANGED"})
    EXPECT_FALSE(is_expected_staging_failure(code)) << code;
}

TEST(HeldInputs, FreezeNeedsNoWriterAndTheSameFile) {
  Scratch dir;
  write_file(dir / "a.mp4", "abc");
  HeldMediaSource source = held(dir / "a.mp4", MediaKind::Video);
  EXPECT_TRUE(verify_and_freeze_media_source(source).ok());
  int writer = ::open((dir / "a.mp4").c_str(), O_WRONLY | O_CLOEXEC);
  // Freezing applies to fixed drives only, so the refusal caused by a writer is expected only
  // there.
  if (is_on_fixed_drive(source.handle.get())) {
    EXPECT_EQ(code_of(freeze_media_source(source)), "MEDIA_SOURCE_FREEZE");
  }
  ::close(writer);
  // The open handle still leads to the same file, but its name does not. The check compares the
  // two and refuses, even though the content is unchanged.
  stdfs::rename(dir / "a.mp4", dir / "b.mp4");
  EXPECT_EQ(code_of(verify_and_freeze_media_source(source)), "MEDIA_TARGET_CHANGED");
}

}  // namespace
}  // namespace vexlo::media
