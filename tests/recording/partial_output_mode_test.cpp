// A recording is the user's own file: its mode is what their umask leaves,
// like any file another desktop program saves for them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "vexlo/recording/partial_output.h"

namespace vexlo::recording {
namespace {

namespace stdfs = std::filesystem;

// One row pairs a umask with the permission bits it leaves of 0666: 022 clears write for group and
// others, giving 0644.
struct UmaskCase {
  mode_t umask;
  mode_t expected;
};

class RecordingFileMode : public ::testing::TestWithParam<UmaskCase> {};

TEST_P(RecordingFileMode, FollowsTheUmask) {
  const char* t = std::getenv("VEXLO_TEST_TMP");
  // The umask goes into the name in decimal, so 022 gives "recording-mode-18" and the cases don't
  // share a folder.
  const stdfs::path folder = stdfs::path(t ? t : "/tmp") / ("recording-mode-" + std::to_string(GetParam().umask));
  stdfs::remove_all(folder);
  stdfs::create_directories(folder);
  fs::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.valid());
  // The umask belongs to the whole process, so it is swapped only around the create call and put
  // back before an assertion can return early.
  const mode_t before = ::umask(GetParam().umask);
  auto out = PartialOutput::create(dir.get(), "take.mp4.partial", "take.mp4");
  ::umask(before);
  ASSERT_TRUE(out.ok()) << out.error().message;
  ASSERT_TRUE(fs::write_all(out->fd(), "frames", 6).ok());
  ASSERT_TRUE(out->finish().ok());
  ASSERT_TRUE(out->publish().ok());
  struct stat st {};
  ASSERT_EQ(::stat((folder / "take.mp4").c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Umasks, RecordingFileMode,
                         ::testing::Values(UmaskCase{022, 0644}, UmaskCase{002, 0664}, UmaskCase{077, 0600}));

}  // namespace
}  // namespace vexlo::recording
