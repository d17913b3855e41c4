// Staged outputs on real files: exclusive creation, finishing, identity
// checks and deletion that never touches a file put in the output's place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/staged_output.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

// Both names are taken in different ways: one by a file with bytes in it, one by a symbolic link
// whose target does not exist. Opening through the link would create elsewhere.mp4, so its absence
// afterwards shows that the link was not followed, just as "keep" shows that the file was not
// truncated.
TEST(StagedOutput, ExistingNamesAreNeverOpened) {
  Scratch dir;
  write_file(dir / "taken.mp4", "keep");
  stdfs::create_symlink(dir / "elsewhere.mp4", dir / "link.mp4");
  for (const char* name : {"taken.mp4", "link.mp4"})
    EXPECT_EQ(code_of(create_staged_output(dir / name)), "RECORDING_OUTPUT_CREATE") << name;
  EXPECT_EQ(read_file(dir / "taken.mp4"), "keep");
  EXPECT_FALSE(stdfs::exists(dir / "elsewhere.mp4"));
  // A folder that does not exist and a bare relative name with no folder at all share one code. In
  // the ".." case the folder part is there, and the last component is what cannot serve as a file
  // name.
  EXPECT_EQ(code_of(create_staged_output(dir / "missing/x.mp4")), "RECORDING_OUTPUT_PARENT");
  EXPECT_EQ(code_of(create_staged_output("x.mp4")), "RECORDING_OUTPUT_PARENT");
  EXPECT_EQ(code_of(create_staged_output(dir / "..")), "RECORDING_OUTPUT_NAME");
}

// Finishing consumes the staged value and discarding consumes the finished one, so both are moved
// in. The identity check only borrows the finished output, which is why it can run three times
// before the discard.
TEST(StagedOutput, WrittenOutputIsFinishedCheckedAndDiscarded) {
  Scratch dir;
  auto staged = create_staged_output(dir / "out.mp4");
  ASSERT_TRUE(staged.ok()) << code_of(staged);
  EXPECT_EQ(staged->path, dir / "out.mp4");
  write_file(dir / "out.mp4", "frames");  // the producer writes by name
  auto finished = finish_staged_output(std::move(*staged));
  ASSERT_TRUE(finished.ok()) << code_of(finished);
  EXPECT_EQ(finished->length, 6u);
  // The file itself is unchanged here, so the refusal comes from the requested kind alone; the
  // same file passes as Audio below.
  EXPECT_EQ(code_of(check_staged_output_identity(*finished, dir / "out.mp4", MediaKind::Image)),
            "RECORDING_OUTPUT_ROLE");
  EXPECT_EQ(code_of(check_staged_output_identity(*finished, dir / "out.mp4", MediaKind::Font)),
            "RECORDING_OUTPUT_ROLE");
  auto verified = check_staged_output_identity(*finished, dir / "out.mp4", MediaKind::Audio);
  ASSERT_TRUE(verified.ok()) << code_of(verified);
  char head[6];
  // A read at an explicit offset does not depend on where the reader's file position stands; 6 is
  // the whole of "frames".
  EXPECT_EQ(::pread(verified->reader.get(), head, 6, 0), 6);
  EXPECT_TRUE(discard_staged_output(std::move(*finished), dir / "out.mp4").ok());
  EXPECT_FALSE(stdfs::exists(dir / "out.mp4"));
}

// Nothing is written between creating and finishing, so the length is 0. The staged value is
// already given up by then, so the failing finish has to remove the file itself.
TEST(StagedOutput, EmptyOutputIsRefusedAndRemoved) {
  Scratch dir;
  auto staged = create_staged_output(dir / "out.flac");
  ASSERT_TRUE(staged.ok());
  EXPECT_EQ(code_of(finish_staged_output(std::move(*staged))), "RECORDING_OUTPUT_EMPTY");
  EXPECT_FALSE(stdfs::exists(dir / "out.flac"));
}

TEST(StagedOutput, ChangedOrReplacedOutputsAreLeftAlone) {
  Scratch dir;
  auto finish = [&](const std::string& name) {
    auto staged = create_staged_output(dir / name);
    write_file(dir / name, "frames");
    return std::move(*finish_staged_output(std::move(*staged)));
  };
  // Renamed over by another file: the kept descriptor no longer has the name.
  FinishedOutput replaced = finish("a.mp4");
  // "other!" has 6 bytes like "frames", so the length cannot give the swap away and the file's
  // identity has to.
  write_file(dir / "other.mp4", "other!");
  stdfs::rename(dir / "other.mp4", dir / "a.mp4");
  EXPECT_EQ(code_of(check_staged_output_identity(replaced, dir / "a.mp4", MediaKind::Video)), "MEDIA_TARGET_CHANGED");
  EXPECT_EQ(code_of(discard_staged_output(std::move(replaced), dir / "a.mp4")), "MEDIA_TARGET_CHANGED");
  EXPECT_EQ(read_file(dir / "a.mp4"), "other!");

  // Written again after finishing: another length.
  FinishedOutput grown = finish("b.mp4");
  // The name still leads to the finished file, now 15 bytes instead of 6, so the code differs from
  // the one for a replaced file.
  write_file(dir / "b.mp4", "frames and more");
  EXPECT_EQ(code_of(check_staged_output_identity(grown, dir / "b.mp4", MediaKind::Video)), "RECORDING_OUTPUT_CHANGED");
  EXPECT_EQ(code_of(discard_staged_output(std::move(grown), dir / "b.mp4")), "RECORDING_OUTPUT_CHANGED");
  EXPECT_TRUE(stdfs::exists(dir / "b.mp4"));

  // A last-write time before 1970 cannot be finished.
  auto staged = create_staged_output(dir / "c.mp4");
  write_file(dir / "c.mp4", "x");
  // Ten seconds before the epoch, for both access and modification. This has to follow the write,
  // which would set the modification time to now again.
  struct timespec times[2] = {{-10, 0}, {-10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "c.mp4").c_str(), times, 0), 0);
  EXPECT_EQ(code_of(finish_staged_output(std::move(*staged))), "RECORDING_OUTPUT_METADATA");
}

// No path is passed to this discard, unlike the one for finished outputs: the staged value has to
// know its own name.
TEST(StagedOutput, UnfinishedOutputIsDiscardedByItsOwnDescriptor) {
  Scratch dir;
  auto staged = create_staged_output(dir / "out.mp4");
  ASSERT_TRUE(staged.ok());
  write_file(dir / "out.mp4", "partial");
  EXPECT_TRUE(discard_unfinished_staged_output(std::move(*staged)).ok());
  EXPECT_FALSE(stdfs::exists(dir / "out.mp4"));

  // The name exists again at the discard, but under it lies a file that the staged value did not
  // create, so the call must fail and leave the bytes alone.
  auto swapped = create_staged_output(dir / "swap.mp4");
  stdfs::remove(dir / "swap.mp4");
  write_file(dir / "swap.mp4", "someone else's");
  EXPECT_EQ(code_of(discard_unfinished_staged_output(std::move(*swapped))), "RECORDING_OUTPUT_CHANGED");
  EXPECT_EQ(read_file(dir / "swap.mp4"), "someone else's");
}

}  // namespace
}  // namespace vexlo::media
