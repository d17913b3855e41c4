// The decoder's position rules, from their tables and on small media made
// by FFmpeg: every frame's grey level tells which frame the decoder shows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "../plan/export_fixture.h"
#include "decode_position.h"
#include "video_decoder.h"

namespace vexlo::nle {

using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::DecodeMove;
using vexlo::nle::export_render::DecoderRole;
using vexlo::nle::export_render::VideoDecoder;
using vexlo::nle::export_render::decode_target_100ns;
using vexlo::nle::export_render::grid_frame_index;
using vexlo::nle::export_render::grid_frame_time_100ns;
using vexlo::nle::export_render::grid_restart_seconds;
using vexlo::nle::export_render::kAuxiliaryDecoder;
using vexlo::nle::export_render::kLightPrimaryDecoder;
using vexlo::nle::export_render::kMaskDecoder;
using vexlo::nle::export_render::kPrimaryDecoder;
using vexlo::nle::export_render::plan_decode_move;

namespace {

using testing::run_command;
using testing::scratch;

TEST(DecodePosition, ReadForwardOrSeekHalfASecondEarly) {
  struct Case {
    std::int64_t source_us;
    std::int64_t current_relative;
    bool seek;
    std::int64_t absolute;  // with a base of 20,000,000 when seeking
  };
  const Case cases[] = {
      {3400000, 30000000, false, 0},         // 3.0 → 3.4 s reads forward
      {4500000, 34000000, true, 60000050},   // 4.5 s: more than a second ahead
      {3999995, 30000000, false, 0},         // exactly a second ahead still reads
      {3999996, 30000000, true, 55000010},   // 10 ns more seeks
      {3366661, 33666670, true, 48666660},   // one frame back always seeks
      {3366662, 33666670, false, 0},         // within the 5 µs slack counts as reached
      {200000, 10000000, true, 20000000},    // a seek never lands before the base
      {-5, 0, false, 0},                     // a negative time is time 0
  };
  for (const Case& c : cases) {
    const DecodeMove move = plan_decode_move(c.source_us, c.current_relative, 20000000);
    EXPECT_EQ(move.seek, c.seek) << c.source_us;
    if (c.seek) {
      EXPECT_EQ(move.absolute_100ns, c.absolute) << c.source_us;
    }
  }
  EXPECT_EQ(decode_target_100ns(4500000), 45000050);
  EXPECT_EQ(decode_target_100ns(INT64_MAX), 9223372036854775807);
  // A base near the limit saturates instead of wrapping.
  EXPECT_EQ(plan_decode_move(INT64_MAX, 0, INT64_MAX).absolute_100ns, INT64_MAX);
}

TEST(DecodePosition, FrameGridRestarts) {
  struct Case {
    std::int64_t position;
    FrameRate rate;
    std::uint64_t index;
    const char* restart;
    std::int64_t time;
  };
  const Case cases[] = {
      {25000000, {25, 1}, 62, "2.460000", 24800000},
      {10000000, {30000, 1001}, 29, "0.950950", 9676334},
      {399999, {25, 1}, 0, "", 0},  // inside the first frame: read from the start
      {-7, {25, 1}, 0, "", 0},
      {400000, {25, 1}, 1, "0.020000", 400000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid_frame_index(c.position, c.rate), c.index) << c.position;
    EXPECT_EQ(grid_restart_seconds(c.index, c.rate), c.restart) << c.position;
    EXPECT_EQ(grid_frame_time_100ns(c.index, c.rate), c.time) << c.position;
  }
  EXPECT_EQ(grid_frame_time_100ns(UINT64_MAX, {1, 1000}), INT64_MAX);
}

// Frame n of the media is grey 16 + 3n in limited range: 3.493 n after the
// decoder's conversion to full range.
int frame_number(const BgraFrame& frame) {
  const std::size_t middle = (std::size_t(frame.height / 2) * frame.width + frame.width / 2) * 4;
  return int(std::lround(frame.pixels[middle + 1] / (3.0 * 255 / 219)));
}

std::string make_media(const std::string& name, const std::string& rate, const std::string& seconds,
                       const std::string& output_options) {
  const std::string path = (scratch() / name).string();
  if (!std::filesystem::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=64x36:r=" + rate + ":d=" + seconds +
                ",format=yuv444p,geq=lum='16+3*N':cb=128:cr=128\" " + output_options + " '" + path + "'");
  return path;
}

// Six seconds at 10 fps, a key frame every second, its first frame at 2 s.
std::string late_start_h264() {
  return make_media("late_start.mkv", "10", "6",
                    "-pix_fmt yuv420p -c:v libx264 -g 10 -bf 0 -output_ts_offset 2");
}

TEST(VideoDecoding, ForwardReadsSeeksAndTheEndOfTheStream) {
  auto opened = VideoDecoder::open(late_start_h264(), false, 64, 36);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  VideoDecoder& d = **opened;
  // Times count from the first frame, wherever the file starts.
  EXPECT_EQ(d.position().base_100ns, 20000000);
  struct Step {
    std::uint64_t source_us;
    int frame;
    std::uint64_t seeks;
    std::int64_t last_seek;
  };
  const Step steps[] = {
      {0, 0, 0, -1},
      {3000000, 30, 1, 20000000 + 25000050},
      {3400000, 34, 1, 20000000 + 25000050},  // forward, no seek
      {4500000, 45, 2, 20000000 + 40000050},  // half a second before 45,000,050
      {4400000, 44, 3, 20000000 + 39000050},  // one frame back
      {4449999, 44, 3, 20000000 + 39000050},
      {9000000, 59, 4, 20000000 + 85000050},  // past the end: the last frame stays
      {6500000, 59, 4, 20000000 + 85000050},  // within a second of the last: no new seek
  };
  for (const Step& s : steps) {
    auto frame = d.frame_at(s.source_us);
    ASSERT_TRUE(frame.ok()) << s.source_us << ": " << frame.error().message;
    EXPECT_EQ(frame_number(**frame), s.frame) << s.source_us;
    EXPECT_EQ(d.position().seeks, s.seeks) << s.source_us;
    EXPECT_EQ(d.position().last_seek_absolute_100ns, s.last_seek) << s.source_us;
  }
  EXPECT_EQ(d.position().current_relative_100ns, 59 * 1000000);
}

TEST(VideoDecoding, FrameGridSourcesLandOnTheirFrames) {
  struct Case {
    const char* name;
    const char* rate;
    std::uint64_t source_us;
    int frame;
    std::int64_t relative;
  };
  const Case cases[] = {
      {"grid_25.mov", "25", 2500000, 62, 24800000},
      {"grid_2997.mov", "30000/1001", 1000000, 29, 9676334},
  };
  for (const Case& c : cases) {
    auto opened = VideoDecoder::open(make_media(c.name, c.rate, "4", "-c:v prores_ks -profile:v 4444"), true, 64, 36);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto frame = (*opened)->frame_at(c.source_us);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    EXPECT_EQ(frame_number(**frame), c.frame) << c.name;
    EXPECT_EQ((*opened)->position().current_relative_100ns, c.relative) << c.name;
  }
}

TEST(VideoDecoding, ATruncatedLastFrameIsAnError) {
  const std::string whole = make_media("whole.mov", "25", "1", "-c:v prores_ks -profile:v 4444 -movflags +faststart");
  const std::string cut = (scratch() / "cut.mov").string();
  std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) - 40);
  auto opened = VideoDecoder::open(cut, true, 64, 36);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  // The whole frames come out; reading ahead into the cut one fails.
  auto early = (*opened)->frame_at(800000);
  ASSERT_TRUE(early.ok()) << early.error().message;
  EXPECT_EQ(frame_number(**early), 20);
  auto last = (*opened)->frame_at(960000);
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error().message, "Compositor source returned a truncated frame");
}

// The plain clip with its rotation set as a phone sets it (a stream copy
// carries the tag into the display matrix).
std::string turned(const std::string& name, int degrees) {
  const std::string path = (scratch() / name).string();
  run_command("ffmpeg -v error -y -i '" + late_start_h264() + "' -c copy -metadata:s:v:0 rotate=" +
              std::to_string(degrees) + " '" + path + "'");
  return path;
}

TEST(VideoDecoding, SizeAndRotationAreCheckedBeforeAnyFrame) {
  const std::string plain = late_start_h264();
  struct Case {
    std::string path;
    std::uint32_t width, height;
    std::string error;  // empty: opens
  };
  const Case cases[] = {
      {plain, 64, 40, "negotiated decode size 64x36 does not match authored 64x40"},
      {plain, 48, 36, "negotiated decode size 64x36 does not match authored 48x36"},
      {turned("turned.mp4", 90), 64, 36, "D3D11 v1 does not implement rotated source metadata"},
      {turned("upright.mp4", 0), 64, 36, ""},
  };
  for (const Case& c : cases) {
    auto opened = VideoDecoder::open(c.path, false, c.width, c.height);
    if (c.error.empty()) {
      EXPECT_TRUE(opened.ok()) << c.path << ": " << opened.error().message;
    } else {
      ASSERT_FALSE(opened.ok()) << c.path;
      EXPECT_EQ(opened.error().message, c.error);
    }
  }
}

// FFmpeg's QuickTime muxer writes a clean-aperture box ('clap') into the
// sample description of uncompressed video, covering the whole frame.
std::string clean_aperture(const std::string& name, const std::string& options) {
  return make_media(name, "10", "1", "-c:v v210 " + options);
}

TEST(VideoDecoding, ACleanApertureIsRefusedBeforeAnyFrame) {
  const std::string tail = clean_aperture("aperture_tail.mov", "");
  const std::string head = clean_aperture("aperture_head.mov", "-movflags +faststart");
  const std::string plain = make_media("no_aperture.mov", "10", "1", "-pix_fmt yuv420p -c:v libx264");
  const std::string primary = "D3D11 v1 does not implement non-default source aperture metadata";
  const std::string auxiliary = "D3D11 auxiliary route does not implement source aperture metadata";
  struct Case {
    std::string path;
    bool alpha;
    const DecoderRole* role;
    std::string error;  // empty: opens
  };
  const Case cases[] = {
      {tail, false, &kPrimaryDecoder, primary},      // the movie box after the media
      {head, false, &kPrimaryDecoder, primary},      // and before it
      {head, false, &kLightPrimaryDecoder, primary},
      {tail, false, &kAuxiliaryDecoder, auxiliary},
      {tail, false, &kMaskDecoder, auxiliary},
      {tail, true, &kPrimaryDecoder, ""},            // an alpha source is not checked
      {plain, false, &kPrimaryDecoder, ""},
      {plain, false, &kAuxiliaryDecoder, ""},
      {late_start_h264(), false, &kPrimaryDecoder, ""},  // Matroska has no such box
  };
  for (const Case& c : cases) {
    auto opened = VideoDecoder::open(c.path, c.alpha, 64, 36, *c.role);
    if (c.error.empty()) {
      EXPECT_TRUE(opened.ok()) << c.path << ": " << opened.error().message;
    } else {
      ASSERT_FALSE(opened.ok()) << c.path;
      EXPECT_EQ(opened.error().message, c.error) << c.path;
    }
  }
}

}  // namespace
}  // namespace vexlo::nle
