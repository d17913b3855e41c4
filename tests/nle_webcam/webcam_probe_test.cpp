// The recorded camera's rate: the table of FFprobe answers, and real WebM
// files, one with its duration and one written live to a pipe without it,
// as a browser's recorder leaves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "vexlo/nle/webcam/webcam_probe.h"

namespace vexlo::nle {

using vexlo::nle::webcam::probe_recorded_webcam;
using vexlo::nle::webcam::probed_media_duration_us;
using vexlo::nle::webcam::recorded_webcam_rate;

namespace {

// Builds an FFprobe answer by pasting the values in raw, so the caller decides their JSON type:
// R"("10")" becomes a string, "10" a number, and an empty duration drops the key. At least one
// packet count is needed, or a trailing comma breaks the JSON. The audio stream in front has 99999
// packets, so counting it by mistake would spoil the rate.
std::string answer(const std::string& duration, const std::vector<std::string>& packets) {
  std::string streams;
  for (const auto& p : packets) {
    if (!streams.empty()) streams += ",";
    streams += R"({"codec_type":"video","nb_read_packets":)" + p + "}";
  }
  const std::string format = duration.empty() ? "{}" : R"({"duration":)" + duration + "}";
  return R"({"streams":[{"codec_type":"audio","nb_read_packets":"99999"},)" + streams + R"(],"format":)" + format + "}";
}

// Folds success and failure into one string, so a single table can hold rates and error texts side
// by side.
std::string rate_of(const std::string& probe) {
  auto parsed = json::parse_value(probe);
  if (!parsed.ok()) return "bad json";
  auto rate = recorded_webcam_rate(*parsed);
  if (!rate.ok()) return rate.error().message;
  return std::to_string(rate->numerator) + "/" + std::to_string(rate->denominator);
}

TEST(WebcamProbe, RatesFromPacketsAndDuration) {
  // The rate is packets divided by seconds. 2997 / 100 = 29.97 is near enough to become 30. 275 /
  // 10 = 27.5 lies 2.5 from both 25 and 30, too far to snap, and stays as the reduced fraction
  // 55/2. 245 / 10 = 24.5 lies 0.5 from 24 and 25, and the lower one is kept. The limits 1 and 240
  // are themselves allowed. A count of 2^64 does not fit 64 bits and is treated as no packets.
  const struct {
    const char* name;
    std::string probe;
    std::string expected;
  } cases[] = {
      {"29.97 snaps to 30", answer(R"("100.0")", {R"("2997")"}), "30/1"},
      {"27.5: 25 and 30 tie, 25 stays, too far", answer(R"("10")", {R"("275")"}), "55/2"},
      {"24.5: 24 and 25 tie, 24 stays", answer(R"("10")", {R"("245")"}), "24/1"},
      {"exactly 1", answer(R"("10")", {R"("10")"}), "1/1"},
      {"exactly 240", answer(R"("10")", {R"("2400")"}), "240/1"},
      {"240.5", answer(R"("10")", {R"("2405")"}), "Recorded webcam frame rate is invalid (240.500 FPS)"},
      {"0.5", answer(R"("10")", {R"("5")"}), "Recorded webcam frame rate is invalid (0.500 FPS)"},
      {"the larger of two video streams", answer(R"("10")", {R"("100")", R"("300")"}), "30/1"},
      {"a plus sign", answer(R"("10")", {R"("+300")"}), "30/1"},
      {"duration N/A", answer(R"("N/A")", {R"("300")"}), "Recorded webcam has no valid duration"},
      {"duration 0", answer(R"("0")", {R"("300")"}), "Recorded webcam has no valid duration"},
      {"duration -1", answer(R"("-1")", {R"("300")"}), "Recorded webcam has no valid duration"},
      {"duration as a number", answer("10", {R"("300")"}), "Recorded webcam has no valid duration"},
      {"no duration", answer("", {R"("300")"}), "Recorded webcam has no valid duration"},
      {"no packets", answer(R"("10")", {R"("0")"}), "Recorded webcam has no video packets"},
      {"packets as a number", answer(R"("10")", {"300"}), "Recorded webcam has no video packets"},
      {"packets overflowing", answer(R"("10")", {R"("18446744073709551616")"}), "Recorded webcam has no video packets"},
  };
  for (const auto& c : cases) EXPECT_EQ(rate_of(c.probe), c.expected) << c.name;
}

TEST(WebcamProbe, RealRecordings) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vexlo-webcam-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Two seconds at 30 frames make 60 packets, hence the 30/1 expected below. The trailing space
  // matters, as the output arguments are appended directly. FFmpeg with VP9 encoding must be
  // installed.
  const std::string q = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30 -t 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k ";
  ASSERT_EQ(std::system((q + "'" + (dir / "whole.webm").string() + "'").c_str()), 0);
  // A pipe cannot be rewound, so the muxer has no way to go back and fill in the duration once the
  // recording ends.
  ASSERT_EQ(std::system((q + "-live 1 -f webm - | cat > '" + (dir / "piped.webm").string() + "'").c_str()), 0);
  auto whole = probe_recorded_webcam((dir / "whole.webm").string());
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(whole->numerator, 30u);
  EXPECT_EQ(whole->denominator, 1u);
  // The file holds the same pictures, but without a duration there is nothing to divide by, and
  // the probe reports an error rather than guess a rate.
  auto piped = probe_recorded_webcam((dir / "piped.webm").string());
  ASSERT_FALSE(piped.ok());
  EXPECT_EQ(piped.error().message, "Recorded webcam has no valid duration");
  EXPECT_TRUE(probed_media_duration_us((dir / "whole.webm").string()).has_value());
  auto missing = probe_recorded_webcam((dir / "missing.webm").string());
  ASSERT_FALSE(missing.ok());
  // The search is for a part of the message, because the rest comes from the tool and includes the
  // path.
  EXPECT_NE(missing.error().message.find("No such file"), std::string::npos) << missing.error().message;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vexlo::nle
