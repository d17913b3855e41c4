// The import probe on whole files and on copies cut short, made by FFmpeg:
// a recording whose index sits at its start still names its full length
// when cut, and must not be admitted as a clip of that length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/media_probe/import_probe.h"

namespace vexlo::nle {

using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::judge_media_tail;
using vexlo::media_probe::probe_import_asset;
using vexlo::media_probe::probe_media_asset;

namespace {

namespace stdfs = std::filesystem;

class ImportProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = stdfs::temp_directory_path() / ("nle-import-probe-" + std::to_string(::getpid()));
    stdfs::create_directories(dir);
    const char* made[] = {
        "-f lavfi -i testsrc=size=160x120:rate=30 -f lavfi -i sine=sample_rate=48000 -t 6 -c:v libx264 -g 30 "
        "-pix_fmt yuv420p -c:a aac -movflags +faststart front.mp4",
        "-i front.mp4 -c copy back.mp4",
        "-f lavfi -i sine=sample_rate=48000 -t 6 song.wav",
    };
    for (const char* args : made) {
      const std::string cmd = "cd " + dir.string() + " && ffmpeg -v error -y " + args;
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    cut("front.mp4", "front-cut.mp4");
    cut("back.mp4", "back-cut.mp4");
  }
  static void TearDownTestSuite() { stdfs::remove_all(dir); }
  // The first half of a file, as a recording ended by a crash leaves it.
  static void cut(const char* from, const char* to) {
    std::ifstream in(dir / from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir / to, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  static std::string at(const char* name) { return (dir / name).string(); }
  static stdfs::path dir;
};
stdfs::path ImportProbe::dir;

TEST_F(ImportProbe, WholeFilesKeepTheirFactsAndCutOnesLoseThem) {
  struct Case {
    const char* file;
    const char* kind;
    bool readable;
  };
  const Case cases[] = {
      {"front.mp4", "video", true},
      {"back.mp4", "video", true},
      {"song.wav", "audio", true},
      {"front-cut.mp4", "video", false},
      {"back-cut.mp4", "video", false},
  };
  for (const Case& c : cases) {
    const NleAssetProbe probe = probe_import_asset(at(c.file));
    EXPECT_FALSE(probe.offline) << c.file;
    EXPECT_EQ(probe.streams.kind, c.kind) << c.file;
    EXPECT_EQ(probe.streams.duration_us.has_value(), c.readable) << c.file;
    EXPECT_EQ(probe.streams.width.has_value(), c.readable && c.kind == std::string("video")) << c.file;
    if (c.readable) {
      EXPECT_GT(*probe.streams.duration_us, 5'000'000u) << c.file;
    }
  }
  // The plain probe still reads the cut file's header as the whole length:
  // the reason the import reads its tail.
  EXPECT_TRUE(probe_media_asset(at("front-cut.mp4")).streams.duration_us.has_value());
}

TEST(ImportTail, JudgedByPacketsAndErrors) {
  struct Case {
    const char* packets;
    const char* errors;
    bool ok;
  };
  const Case cases[] = {
      {"packet,198,39514\npacket,288,39712\n", "", true},
      {"packet,198,39514\n", "  \n", true},
      {"", "", false},
      {"packet,198,39514\n", "[mov] stream 1, offset 0x9cb1: partial file\n", false},
  };
  for (const Case& c : cases) {
    auto judged = judge_media_tail(c.packets, c.errors);
    EXPECT_EQ(judged.ok(), c.ok) << c.packets << "|" << c.errors;
    if (!judged.ok()) {
      EXPECT_EQ(judged.error().code, "MEDIA_TRUNCATED");
    }
  }
}

}  // namespace
}  // namespace vexlo::nle
