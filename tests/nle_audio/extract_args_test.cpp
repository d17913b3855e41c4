// Speech extraction arguments, checked as a table and against real FFmpeg.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>

#include "vexlo/nle/audio/extract_args.h"

namespace vexlo::nle::audio {
namespace {

// Checks the FFmpeg arguments for speech extraction twice: as exact lists, where args_for builds
// them for a fixed input and output, and by running the real ffmpeg on a generated tone. The exact
// lists matter because FFmpeg applies an option to the file named after it, so order carries
// meaning.
std::vector<std::string> args_for(std::uint64_t start, std::optional<std::uint64_t> duration) {
  std::vector<std::string> args;
  fs::UniqueFd stdin_fd;
  EXPECT_TRUE(
      build_speech_audio_extract_args(args, media::MediaInputPath{"/in.mp4"}, stdin_fd, "/w/window.wav", start, duration)
          .ok());
  return args;
}

const std::vector<std::string> kTail = {"-map", "0:a:0", "-af", "aresample=async=1:first_pts=0", "-vn", "-ac", "1",
                                        "-ar", "16000", "-c:a", "pcm_s16le", "/w/window.wav"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ExtractArgs, Table) {
  // A start of 0 gives no -ss and a missing duration gives no -t.
  EXPECT_EQ(args_for(0, std::nullopt), join({"-y", "-progress", "pipe:2", "-nostats", "-i", "/in.mp4"}, kTail));
  EXPECT_EQ(args_for(1, std::nullopt),
            join({"-y", "-progress", "pipe:2", "-nostats", "-ss", "0.000001", "-i", "/in.mp4"}, kTail));
  // A duration of 0 is still a given duration, so -t is written. -ss stands before -i and seeks in
  // the input; -t stands after it and limits the output.
  EXPECT_EQ(args_for(3'600'000'000ull, 0),
            join({"-y", "-progress", "pipe:2", "-nostats", "-ss", "3600.000000", "-i", "/in.mp4", "-t", "0.000000"},
                 kTail));
  EXPECT_EQ(ffmpeg_seconds(12'500'000), "12.500000");
  EXPECT_EQ(ffmpeg_seconds(250), "0.000250");
}

TEST(ExtractArgs, RealFfmpegCutsTheWindow) {
  // The process id keeps runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("vexlo-extract-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string source = (dir / "src.m4a").string();
  const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 "
                           "-c:a aac '" + source + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<std::string> args;
  fs::UniqueFd stdin_fd;
  const std::string out = (dir / "window.wav").string();
  ASSERT_TRUE(build_speech_audio_extract_args(args, media::MediaInputPath{source}, stdin_fd, out, 1'000'000, 1'500'000)
                  .ok());
  std::string cmd = "ffmpeg -v error";
  // Each argument is quoted for the shell, which is enough as long as none holds a single quote.
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // 1.5 s of 16 kHz mono 16-bit PCM after a 44-byte header (FFmpeg may add
  // a LIST chunk, so only the data size is checked).
  const auto size = std::filesystem::file_size(out);
  // 44 + 1.5 × 16,000 × 2 = 48,044 bytes, give or take 200.
  EXPECT_NEAR(static_cast<double>(size), 44.0 + 1.5 * 16000 * 2, 200.0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vexlo::nle::audio
