// The MP4 writer's pictures, read back with ffmpeg: every frame shows the
// picture written for it, in order, when the writer's caller lets go of
// each picture as soon as the write returns and one picture stands for
// several frames in a row; the file the recorder's write queue makes, the
// same byte for byte whatever the queue's depth; and a file whose disk
// filled up, which ends on its last whole fragment and decodes cleanly.
#include "../../src/recording/src/frame_write_queue.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// A picture of noise: as good as incompressible, so the disk fills fast.
std::shared_ptr<const Nv12Frame> noise(std::mt19937& random) {
  auto f = std::make_shared<Nv12Frame>();
  f->width = kW;
  f->height = kH;
  f->data.resize(std::size_t{kW} * kH * 3 / 2);
  for (auto& b : f->data) b = static_cast<std::uint8_t>(random());
  return f;
}

std::string run_text(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "(not run)";
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

TEST(MediaWriterPictures, AFullDiskEndsTheFileOnItsLastWholeFragment) {
  // A filesystem of 1 MiB of its own, in a mount namespace this process
  // alone sees; the kept file is copied out before it goes.
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "a filesystem of its own needs root";
  const std::filesystem::path root = std::getenv("VEXLO_TEST_TMP");
  const std::filesystem::path small = root / "small-disk";
  std::filesystem::create_directories(small);
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const std::filesystem::path path = small / "Vexlo.partial.mp4";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const VideoEncodeConfig video{std::nullopt, std::nullopt, "h264", kW, kH, kFps, 2'000'000, true};
  const AudioEncodeConfig audio{48'000, 128'000, 2};
  auto writer = create_media_file_writer(fd, video, audio, [](const std::string&) {});
  ASSERT_TRUE(writer.ok()) << writer.error().message;

  std::mt19937 random(7);
  const std::int64_t period = 10'000'000 / kFps;
  std::vector<float> sound(std::size_t{48'000 / kFps} * 2);
  Status failed;
  std::int64_t frame = 0;
  for (; failed.ok() && frame < 60 * 60; ++frame) {
    for (std::size_t i = 0; i < sound.size(); ++i)
      sound[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(frame * sound.size() + i)));
    failed = (*writer)->write_video(noise(random), frame * period, period);
    if (failed.ok()) failed = (*writer)->write_audio(sound, static_cast<std::uint64_t>(frame) * sound.size() / 2);
  }
  ASSERT_FALSE(failed.ok()) << "the disk never filled";
  EXPECT_EQ(failed.error().code, kMediaWriterDiskFull) << failed.error().message;
  // Ended as the recorder ends a failed writer: its finish tried, then let go.
  (void)(*writer)->finalize();
  writer->reset();
  ::close(fd);
  const std::filesystem::path kept = root / "kept.mp4";
  std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing);
  ::umount2(small.c_str(), MNT_DETACH);

  EXPECT_EQ(run_text("ffmpeg -v error -i '" + kept.string() + "' -f null - 2>&1"), "") << "the kept file is damaged";
  const std::string frames = run_text("ffprobe -v error -count_frames -select_streams v -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 '" + kept.string() + "'");
  // Whole fragments (one from each key frame), at least the first second's;
  // the torn one is gone.
  std::printf("%d of %lld frames kept\n", std::atoi(frames.c_str()), static_cast<long long>(frame));
  EXPECT_GE(std::atoi(frames.c_str()), static_cast<int>(kFps)) << frames;
  EXPECT_LT(std::atoi(frames.c_str()), frame) << frames;
}

}  // namespace
}  // namespace vexlo::platform
