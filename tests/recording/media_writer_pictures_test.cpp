// The MP4 writer's pictures, read back with ffmpeg: every frame shows the
// picture written for it, in order, when the writer's caller lets go of
// each picture as soon as the write returns and one picture stands for
// several frames in a row; and the file the recorder's write queue makes,
// the same byte for byte whatever the queue's depth.
#include "../../src/recording/src/frame_write_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// Ten pictures, each for three frames, four times over, into an MP4 on
// frame n's stamp floor(n * 10^7 / 60): through the write queue at `depth`,
// or, without one, written in turn on this thread. The file's bytes.
std::string encoded(std::optional<std::size_t> depth) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("vexlo-writer-depth-" + std::to_string(getpid()) + ".mp4");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  const auto params = recording::recording_encoder_parameters("high", "h264", kFps, kW, kH);
  const VideoEncodeConfig video{params.quality, params.qualityVsSpeed, "h264", kW, kH, kFps, params.bitrate,
                                params.lowLatency};
  auto writer = create_media_file_writer(fd, video, std::nullopt, [](const std::string&) {});
  EXPECT_TRUE(writer.ok());
  if (!writer.ok()) return {};
  MediaFileWriter& mp4 = **writer;
  auto stamp = [](std::uint64_t n) { return static_cast<std::int64_t>(n * 10'000'000 / kFps); };
  std::optional<recording::FrameWriteQueue> queue;
  if (depth) {
    queue.emplace(recording::FrameWriteSink{[&](const std::shared_ptr<const Nv12Frame>& f, std::int64_t time,
                                                std::int64_t duration) { return mp4.write_video(f, time, duration); },
                                            [](std::span<const float>, std::uint64_t) { return ok_status(); }},
                  kFps, *depth);
    EXPECT_TRUE(queue->start().ok());
  }
  std::uint64_t n = 0;
  for (int round = 0; round < 4; ++round)
    for (std::uint32_t place = 0; place < kW / 32; ++place, n += 3) {
      if (queue) {
        EXPECT_TRUE(queue->put_pictures(n, {{picture(place), 3}}).ok());
        continue;
      }
      auto shared = picture(place);
      for (std::uint64_t i = n; i < n + 3; ++i)
        EXPECT_TRUE(mp4.write_video(shared, stamp(i), stamp(i + 1) - stamp(i)).ok());
    }
  if (queue) {
    EXPECT_TRUE(queue->finish().ok());
  }
  EXPECT_TRUE(mp4.finalize().ok());
  writer->reset();
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

TEST(MediaWriterPictures, TheQueuesDepthChangesWhenAPictureIsWrittenNeverTheFile) {
  const std::string direct = encoded(std::nullopt);
  ASSERT_GT(direct.size(), 1000u);
  for (const std::size_t depth : {std::size_t{1}, std::size_t{2}, std::size_t{60}})
    EXPECT_TRUE(encoded(depth) == direct) << "depth " << depth;
}

}  // namespace
}  // namespace vexlo::platform
