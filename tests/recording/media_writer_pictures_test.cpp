// The MP4 writer's pictures, read back with ffmpeg: every frame shows the
// picture written for it, in order, when the writer's caller lets go of
// each picture as soon as the write returns and one picture stands for
// several frames in a row.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vexlo/platform/media_writer.h"
#include "vexlo/recording/recording_writer.h"

namespace vexlo::platform {
namespace {

constexpr std::uint32_t kW = 320, kH = 240, kFps = 60;

// Mid-grey with a white block 32 pixels wide whose place says the picture.
std::shared_ptr<const Nv12Frame> picture(std::uint32_t place) {
  auto f = std::make_shared<Nv12Frame>();
  f->width = kW;
  f->height = kH;
  f->data.assign(std::size_t{kW} * kH * 3 / 2, 128);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = place * 32; x < place * 32 + 32; ++x) f->y()[y * kW + x] = 235;
  return f;
}

// The block's place in each decoded frame: the column of 32 that is bright.
std::vector<int> places(const std::string& path) {
  std::vector<int> found;
  FILE* p = popen(("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray -").c_str(), "r");
  if (!p) return found;
  std::vector<unsigned char> luma(std::size_t{kW} * kH);
  while (std::fread(luma.data(), 1, luma.size(), p) == luma.size()) {
    int place = -1;
    for (int block = 0; block < static_cast<int>(kW / 32); ++block) {
      const unsigned char v = luma[std::size_t{kH / 2} * kW + static_cast<std::size_t>(block) * 32 + 16];
      if (v > 200) place = place == -1 ? block : -2;  // -2: more than one bright block
    }
    found.push_back(place);
  }
  pclose(p);
  return found;
}

TEST(MediaWriterPictures, EachFrameShowsThePictureWrittenForIt) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vexlo-writer-pictures-" + std::to_string(getpid()) + ".mp4");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const auto params = recording::recording_encoder_parameters("high", "h264", kFps, kW, kH);
  const VideoEncodeConfig video{params.quality, params.qualityVsSpeed, "h264", kW, kH, kFps, params.bitrate,
                                params.lowLatency};
  auto writer = create_media_file_writer(fd, video, std::nullopt, [](const std::string&) {});
  ASSERT_TRUE(writer.ok()) << writer.error().message;
  // Pictures 0..9 in turn, each for three frames, ten times over.
  std::vector<int> expected;
  std::int64_t frame = 0;
  const std::int64_t period = 10'000'000 / kFps;
  for (int round = 0; round < 10; ++round)
    for (std::uint32_t place = 0; place < kW / 32; ++place) {
      auto shared = picture(place);
      for (int repeat = 0; repeat < 3; ++repeat, ++frame) {
        ASSERT_TRUE((*writer)->write_video(shared, frame * period, period).ok());
        expected.push_back(static_cast<int>(place));
      }
    }
  ASSERT_TRUE((*writer)->finalize().ok());
  writer->reset();
  ::close(fd);
  EXPECT_EQ(places(path.string()), expected);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vexlo::platform
