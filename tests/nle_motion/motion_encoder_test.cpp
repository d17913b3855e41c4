// The motion encoders with the real FFmpeg: a 2x2 pair published with
// alpha, and FFmpeg's own words when it refuses its arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "vexlo/nle/motion/motion_encoder.h"

namespace vexlo::nle::motion {
namespace {

namespace stdfs = std::filesystem;

const char* kFfmpeg = "/usr/bin/ffmpeg";

// Each test starts with an empty folder named after the process. names() also lists dot files, so
// a partial left behind shows up in the comparisons.
struct MotionEncoders : ::testing::Test {
  stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-motion-encoders-" + std::to_string(::getpid()));
  MotionEncoders() {
    stdfs::remove_all(folder);
    stdfs::create_directories(folder);
  }
  ~MotionEncoders() override { stdfs::remove_all(folder); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Gives one line "codec,width,height,frames". With -count_frames, ffprobe decodes the stream and
// counts what it reads instead of trusting the header. If the pipe cannot be opened the result is
// empty, which fails the comparison.
std::string probe(const stdfs::path& file) {
  std::string out;
  FILE* pipe = ::popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                        file.string() + "'")
                           .c_str(),
                       "r");
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  return out;
}

// Frames copied in and frames handed over in their shared buffer make one
// file; a shared frame of the wrong size is refused and not counted.
TEST_F(MotionEncoders, ATwoByTwoPairIsEncodedAndPublished) {
  MotionEncoderPlan plan{kFfmpeg, 2, 2, 30, 1, folder / "master.mov", folder / "preview.webm"};
  auto sink = make_motion_encoder_pair(plan);
  ASSERT_TRUE(sink->start().ok());
  // Four RGBA pixels, 2 * 2 * 4 = 16 bytes: opaque red, green at alpha 128, blue at alpha 0 and
  // opaque white.
  const std::vector<std::uint8_t> frame = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255};
  const auto never = [] { return false; };
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(sink->push(frame, never).ok());
  // Two copied frames and this shared one make the 3 frames that probe() reports for both files.
  // The 15-byte frame below must leave both that count and the encoders usable.
  const auto shared = std::make_shared<const std::vector<std::uint8_t>>(frame);
  ASSERT_TRUE(sink->push_shared(shared, never).ok());
  const Status short_frame =
      sink->push_shared(std::make_shared<const std::vector<std::uint8_t>>(frame.begin(), frame.end() - 1), never);
  ASSERT_FALSE(short_frame.ok());
  EXPECT_EQ(short_frame.error().code, "MOTION_INVALID_REQUEST");
  EXPECT_EQ(short_frame.error().message, "MOTION_INVALID_REQUEST: RGBA frame is 15 bytes, expected 16");
  const Status finished = sink->finish([] { return false; });
  ASSERT_TRUE(finished.ok()) << finished.error().message;
  // Just the final names remain, so both partials were renamed and not copied.
  EXPECT_EQ(names(), (std::vector<std::string>{"master.mov", "preview.webm"}));
  EXPECT_EQ(probe(folder / "master.mov"), "prores,2,2,3\n");
  EXPECT_EQ(probe(folder / "preview.webm"), "vp9,2,2,3\n");
}

TEST_F(MotionEncoders, BadArgumentsEndWithFfmpegsOwnText) {
  // A size FFmpeg cannot read: it exits at once, having read no frame.
  auto encoder = MotionEncoder::spawn(MotionEncodeProfile::Master, kFfmpeg, folder / "master.mov", 0, 0, 30, 1);
  ASSERT_TRUE(encoder.ok()) << encoder.error().message;
  auto finished = (*encoder)->finish(std::chrono::steady_clock::now() + std::chrono::seconds(60), [] { return false; });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(motion_error_kind(finished.error()), MotionErrorKind::Encoder);
  const std::string printed = printed_motion_error(finished.error());
  EXPECT_TRUE(printed.starts_with("MOTION_ENCODER: prores-4444 exited with exit code: 1: ")) << printed;
  EXPECT_NE(printed.find("Unable to parse option value \"0x0\" as image size"), std::string::npos) << printed;
  // The encoder is destroyed before the folder is listed, so the check covers what is left once
  // its cleanup has run.
  encoder->reset();
  EXPECT_TRUE(names().empty());
}

TEST_F(MotionEncoders, TwoEncodersOfOneOutputNameWriteDifferentPartials) {
  auto a = MotionEncoder::spawn(MotionEncodeProfile::Master, kFfmpeg, folder / "master.mov", 2, 2, 30, 1);
  auto b = MotionEncoder::spawn(MotionEncodeProfile::Master, kFfmpeg, folder / "master.mov", 2, 2, 30, 1);
  ASSERT_TRUE(a.ok() && b.ok());
  // Both names carry the same process id, so the part after it has to tell the two encoders apart.
  EXPECT_NE((*a)->partial(), (*b)->partial());
  // The partial lies in the output's own folder, so a later rename to the final name stays within
  // one file system.
  EXPECT_EQ((*a)->partial().parent_path(), folder);
  EXPECT_TRUE((*a)->partial().filename().string().starts_with(".master.mov." + std::to_string(::getpid()) + "-"));
}

TEST_F(MotionEncoders, APushAfterTheFinishBeganIsRefused) {
  auto encoder = MotionEncoder::spawn(MotionEncodeProfile::Preview, kFfmpeg, folder / "preview.webm", 2, 2, 30, 1);
  ASSERT_TRUE(encoder.ok());
  // The parentheses make this 16 bytes of value 200, one full 2 x 2 RGBA frame, so the size is not
  // what gets the late push refused.
  auto frame = std::make_shared<const std::vector<std::uint8_t>>(16, 200);
  ASSERT_TRUE((*encoder)->push(frame, [] { return false; }).ok());
  auto finished = (*encoder)->finish(std::chrono::steady_clock::now() + std::chrono::seconds(60), [] { return false; });
  ASSERT_TRUE(finished.ok()) << finished.error().message;
  auto late = (*encoder)->push(frame, [] { return false; });
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message, "encoder already closed");
  stdfs::remove(*finished);
}

}  // namespace
}  // namespace vexlo::nle::motion
