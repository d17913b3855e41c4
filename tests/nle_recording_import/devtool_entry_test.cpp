// The developer entry runs the import as the recorder would and answers
// with the package path, or the error text and exit code 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "import_fixture.h"

namespace vexlo::nle {
namespace {

using testing::RecordingFolder;
namespace stdfs = std::filesystem;

// A code of -1 means the tool never gave an exit code of its own, so it cannot be mistaken for the
// 0, 1 or 2 the tests expect.
struct Ran {
  int code = -1;
  std::string out;
};

// The command goes through the shell, which splits the arguments at spaces. Only standard output
// is captured, so the error texts compared below must be printed there and not on standard error.
Ran devtool(const std::string& arguments) {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  const std::string cmd = std::string(build ? build : ".") + "/vexlo-devtool import-recording " + arguments;
  Ran ran;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return ran;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) ran.out.append(buf.data(), n);
  // The output is read to its end first, because pclose waits for the tool to finish. Its result
  // is a wait status, not the exit code, and has to be unpacked.
  const int status = ::pclose(pipe);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

using DevtoolEntry = RecordingFolder;

TEST_F(DevtoolEntry, PrintsThePackageOrTheError) {
  const std::string video = (dir / "demo.mp4").string();
  const std::string common = "--video " + video + " --width 1280 --height 1024 --duration-ms 5000 ";
  Ran made = devtool(common + "--fps 30 --system-audio " + (dir / "system.m4a").string() + " --auto-zooms");
  EXPECT_EQ(made.code, 0) << made.out;
  EXPECT_EQ(made.out, (dir / "demo.vexlo").string() + "\n");
  EXPECT_TRUE(stdfs::is_regular_file(dir / "demo.vexlo/media/owned/system-audio.m4a"));

  // The package path follows from the video's name, so a second import of demo.mp4 meets the
  // demo.vexlo of the first.
  Ran again = devtool(common + "--fps 30");
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.out, "RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: NLE recording package already exists\n");

  // The package still exists here, yet the answer is about the source: its values are checked
  // before the package path is.
  Ran zero = devtool(common + "--fps 0");
  EXPECT_EQ(zero.code, 1);
  EXPECT_EQ(zero.out, "RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: NLE recording source or dimensions are invalid\n");

  EXPECT_EQ(devtool("--video " + video).code, 2);
  EXPECT_EQ(staging_leftovers(), 0);
}

// What is no video gets no package around it.
TEST_F(DevtoolEntry, RefusesWhatIsNoVideo) {
  std::string noise(64 * 1024, '\0');
  // A fixed seed makes the noise the same on every run.
  std::uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  const std::vector<std::pair<std::string, std::string>> cases{
      {"empty", ""}, {"noise", noise}, {"sound", ""}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const stdfs::path video = dir / (name + ".mp4");
    // This case is a readable media file that has sound but no picture, so its empty bytes in the
    // table are not used.
    if (name == "sound") stdfs::copy_file(dir / "system.m4a", video);
    else std::ofstream(video, std::ios::binary) << bytes;
    Ran ran = devtool("--video " + video.string() + " --width 1280 --height 1024 --duration-ms 5000 --fps 30");
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.out, "The video cannot be read as a video: " + video.string() + "\n");
    EXPECT_FALSE(stdfs::exists(dir / (name + ".vexlo")));
  }
  EXPECT_EQ(staging_leftovers(), 0);
}

}  // namespace
}  // namespace vexlo::nle
