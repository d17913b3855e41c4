// Video files written and read back through the media libraries: a clip of
// flat grey pictures, each one step lighter than the last, so every picture
// read names its number by its grey; FFmpeg's own ffprobe reads the file too.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/scratch_dir.h"

#include "vexlo/platform/image_scale.h"
#include "vexlo/platform/media_log.h"
#include "vexlo/platform/video_decode.h"
#include "vexlo/platform/video_encode.h"

namespace {

using namespace vexlo::platform;

// A small H.264 clip is encoded, decoded again and checked picture by picture through its
// brightness. write_clip paints with luma_of, and number_painted undoes that formula on the
// decoder's BGRA output, so the two must change together. Decoding follows a fixed order: open,
// start, then read until a result is ok but false. Files without usable video are checked for the
// step that refuses them, and the scaler is tested on plain buffers without a file.
constexpr int kPictures = 12;
constexpr std::int64_t kFrame100ns = 333333;  // 30 a second
// Both sizes are even because the colour plane has half the resolution in each direction.
constexpr int kWidth = 64, kHeight = 36;

using Scratch = vexlo::testing::ScratchDir;

// Limited-range luma of picture k; chroma neutral.
int luma_of(int k) { return 16 + 16 * k; }

// Failures are recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The path comes back even then, and the caller fails when it opens the file.
std::string write_clip(const Scratch& dir) {
  silence_media_log();
  const std::string path = (dir / "clip.mp4").string();
  H264FileSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.fps = 30;
  settings.speed_preset = "veryfast";
  // A low value means little loss, which keeps each grey well within the half step of 8 that
  // number_painted can absorb.
  settings.crf = 10;
  settings.max_bits_per_second = 6000000;
  auto encoder = H264FileEncoder::create(path, settings);
  EXPECT_TRUE(encoder.ok()) << (encoder.ok() ? "" : encoder.error().message);
  if (!encoder.ok()) return path;
  for (int k = 0; k < kPictures; ++k) {
    auto planes = (*encoder)->next_picture();
    EXPECT_TRUE(planes.ok());
    if (!planes.ok()) return path;
    // Rows lie y_stride bytes apart, which may be more than the width, so each is filled
    // separately. The last picture has luma 16 + 16 * 11 = 192; a clip of more than 14 pictures
    // would pass 235, the limited-range white.
    for (int y = 0; y < kHeight; ++y) std::fill_n(planes->y + y * planes->y_stride, kWidth, luma_of(k));
    // U and V alternate in one plane: 32 pairs make 64 bytes a row, over half as many rows.
    for (int y = 0; y < kHeight / 2; ++y) std::fill_n(planes->uv + y * planes->uv_stride, kWidth, 128);
    EXPECT_TRUE((*encoder)->encode(k * kFrame100ns, kFrame100ns).ok()) << k;
  }
  EXPECT_TRUE((*encoder)->finish().ok());
  return path;
}

// Returns standard output only; the exit status is dropped, and a pipe that cannot be opened gives
// an empty string.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Makes the decoder count in the unit of kFrame100ns, so times can be compared without conversion.
VideoDecodeOptions hundred_ns() {
  VideoDecodeOptions options;
  options.ticks_per_second = 10'000'000;
  return options;
}

// The grey of the painted picture's middle, back in picture numbers.
int number_painted(VideoFileDecoder& decoder, const DecodedFrame& frame) {
  std::vector<std::uint8_t> bgra(std::size_t{kWidth} * kHeight * 4);
  EXPECT_TRUE(decoder.paint(frame, PackedPixels::Bgra, kWidth, kHeight, bgra.data()).ok());
  // Row 18, column 32: (18 * 64 + 32) * 4 = byte 4736, away from the edges.
  const std::uint8_t* middle = &bgra[(std::size_t{kHeight / 2} * kWidth + kWidth / 2) * 4];
  const double full = middle[1];  // grey: every channel alike
  // Full range 0 to 255 goes back to the 219 steps above 16. Picture 3 has luma 64 and is painted
  // as about 56; that gives 64.1 here, and the rounding below returns 3.
  const double luma = 16 + full * 219 / 255;
  return static_cast<int>((luma - 16) / 16 + 0.5);
}

TEST(VideoFiles, AWrittenClipReadsBackPictureForPicture) {
  Scratch dir;
  const std::string path = write_clip(dir);
  // With -count_frames ffprobe decodes the stream and counts the pictures itself, so the number
  // does not rest on what the file's header claims.
  EXPECT_EQ(command_output("ffprobe -v error -select_streams v -count_frames -show_entries "
                           "stream=codec_name,width,height,nb_read_frames,color_range,color_space -of csv=p=0 '" +
                           path + "'"),
            "h264,64,36,tv,bt709," + std::to_string(kPictures) + "\n");
  EXPECT_EQ(probe_video_codec_name(path), "h264");

  auto opened = VideoFileDecoder::open(path, hundred_ns());
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  VideoFileDecoder& decoder = **opened;
  EXPECT_EQ(decoder.stream().width, kWidth);
  EXPECT_EQ(decoder.stream().height, kHeight);
  EXPECT_FALSE(decoder.stream().rotated);
  EXPECT_TRUE(decoder.stream().movie_file);
  DecodedFrame frame;
  EXPECT_FALSE(decoder.read(frame).ok());  // nothing decodes before the decoder is started
  ASSERT_TRUE(decoder.start().ok());
  EXPECT_FALSE(decoder.start().ok());
  EXPECT_FALSE(decoder.reorders());
  int read = 0;
  for (;;) {
    auto got = decoder.read(frame);
    ASSERT_TRUE(got.ok()) << got.error().message;
    // End of file is a successful read that holds false; an error was already caught above.
    if (!*got) break;
    EXPECT_EQ(frame.width(), kWidth);
    EXPECT_EQ(frame.height(), kHeight);
    EXPECT_EQ(frame.time(), read * kFrame100ns) << read;
    // Each picture ends exactly where the next one begins, without gap or overlap.
    EXPECT_EQ(frame.end(), (read + 1) * kFrame100ns) << read;
    EXPECT_EQ(number_painted(decoder, frame), read);
    ++read;
  }
  EXPECT_EQ(read, kPictures);
  EXPECT_EQ(decoder.picture_width(), std::uint32_t(kWidth));
}

TEST(VideoFiles, ASharedPictureOutlivesTheReadsAfterIt) {
  Scratch dir;
  const std::string path = write_clip(dir);
  auto opened = VideoFileDecoder::open(path, hundred_ns());
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  VideoFileDecoder& decoder = **opened;
  ASSERT_TRUE(decoder.start().ok());
  DecodedFrame frame, kept, moved;
  ASSERT_TRUE(*decoder.read(frame));
  // kept holds on to the picture, so the next read into frame cannot replace it.
  kept = frame.share();
  ASSERT_TRUE(*decoder.read(frame));
  moved = std::move(frame);
  // Moving leaves the source empty and without a time, but still fit for the next read.
  EXPECT_TRUE(frame.empty());
  EXPECT_EQ(frame.time(), std::nullopt);
  ASSERT_TRUE(*decoder.read(frame));
  EXPECT_EQ(number_painted(decoder, kept), 0);
  EXPECT_EQ(number_painted(decoder, moved), 1);
  EXPECT_EQ(number_painted(decoder, frame), 2);
  // Back to the key frame at the start, then on to a later picture.
  ASSERT_TRUE(decoder.seek(5 * kFrame100ns).ok());
  // The seek to picture 5 lands on the key frame before it, so a caller that wants picture 5 has
  // to read on from time 0.
  ASSERT_TRUE(*decoder.read(frame));
  EXPECT_EQ(frame.time(), 0);
  EXPECT_EQ(kept.time(), 0);
}

TEST(VideoFiles, FilesWithoutAVideoStreamAreRefusedAtTheirStep) {
  silence_media_log();
  Scratch dir;
  const std::string audio = (dir / "tone.m4a").string();
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + audio + "'").c_str()), 0);
  std::ofstream(dir / "text.mp4") << "not a video";
  struct Case {
    std::string path;
    VideoDecodeStep step;
  };
  // The audio file is a proper container, so it opens and fails only at the search for a stream;
  // the other two never get that far.
  const std::vector<Case> cases = {
      {audio, VideoDecodeStep::FindStream},
      {(dir / "text.mp4").string(), VideoDecodeStep::Open},
      {(dir / "missing.mp4").string(), VideoDecodeStep::Open},
  };
  for (const Case& c : cases) {
    auto opened = VideoFileDecoder::open(c.path, VideoDecodeOptions{});
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(video_decode_step(opened.error()), c.step) << c.path;
    EXPECT_FALSE(opened.error().message.empty()) << c.path;
    EXPECT_EQ(probe_video_codec_name(c.path), std::nullopt) << c.path;
  }
}

TEST(ImageScale, AFlatPictureStaysFlatAndExtremeRatiosAreRefusedFirst) {
  for (const ScaleKernel kernel : {ScaleKernel::Area, ScaleKernel::Lanczos}) {
    std::vector<std::uint8_t> source(40 * 30 * 4);
    for (std::size_t i = 0; i < source.size(); i += 4) {
      source[i] = 200;
      source[i + 1] = 100;
      source[i + 2] = 50;
      source[i + 3] = 255;
    }
    // Neither 40 / 13 nor 30 / 7 is whole, so output pixels mix parts of source pixels. On a flat
    // picture any correct weighting still gives the same colour, give or take 1 for rounding.
    auto scaler = RgbaScaler::create(40, 30, 13, 7, kernel);
    ASSERT_TRUE(scaler.ok());
    std::vector<std::uint8_t> out(13 * 7 * 4);
    ASSERT_TRUE((*scaler)->scale(source.data(), out.data()).ok());
    for (std::size_t i = 0; i < out.size(); i += 4) {
      EXPECT_NEAR(out[i], 200, 1) << i;
      EXPECT_NEAR(out[i + 1], 100, 1) << i;
      EXPECT_NEAR(out[i + 2], 50, 1) << i;
      EXPECT_EQ(out[i + 3], 255) << i;
    }
    auto extreme = RgbaScaler::create(3, 100000, 100000, 1, kernel);
    ASSERT_FALSE(extreme.ok());
    EXPECT_EQ(extreme.error().code, kScaleRatio);
    // This ratio is extreme as well, yet the size error is the one expected, so size has to be
    // judged before ratio. One such row would take 2^30 * 4 bytes, or 4 GiB.
    auto huge = RgbaScaler::create(1u << 30, 1, 1, 1, kernel);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().code, kScaleTooLarge);
  }
}

}  // namespace
