/*
 * Runs one speech recognition on a WAV file and prints the result as a line of JSON. The options
 * choose language and processor, a background job is made for the session to work under, and the
 * length measured from the file's chunks is passed along with its path. A summary of how the
 * session executed is added to the result before printing, while errors go to standard error with
 * exit 1.
 */
#include "speech_tool.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/json.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/nle/speech/session.h"

namespace vexlo::devtool {
namespace {

// 16000 samples a second at two bytes each.
constexpr std::uint64_t kPcmBytesPerSecond = 32000;

// Reads four bytes, lowest first: 00 7D 00 00 gives 32000. The caller must make sure that at + 4
// lies within the text. Without the unsigned char casts, a byte of 80 hex or more could be
// sign-extended and spoil the higher bits.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Length of the WAV's data chunk as microseconds of 16 kHz mono PCM16,
// rounded up; zero when the file has no data chunk.
std::uint64_t wav_duration_us(const std::string& path) {
  auto bytes = fs::read_file_bounded(path, nle::speech::kMaxPreparedWavBytes);
  if (!bytes || bytes->size() < 12) return 0;
  // The chunks begin after the 12-byte RIFF header.
  std::size_t at = 12;
  while (at + 8 <= bytes->size()) {
    const std::uint64_t size = le32(*bytes, at + 4);
    // Adding the divisor less one rounds up: 32000 bytes give exactly 1000000, and 1 byte gives 32
    // instead of 31. The 64-bit size keeps the product from overflowing.
    if (std::string_view(*bytes).substr(at, 4) == "data")
      return (size * 1000000 + kPcmBytesPerSecond - 1) / kPcmBytesPerSecond;
    // Chunks are padded to an even length, so a size of 5 moves on by 8 + 5 + 1 = 14. Each step is
    // at least 8, so the loop ends.
    at += 8 + size + (size & 1);
  }
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: vexlo-devtool speech-recognize <model> <wav> [--language L] [--cpu]\n");
  return 2;
}

}  // namespace

int run_speech_tool(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string model = argv[2];
  const std::string wav = argv[3];
  std::string language = "auto";
  bool cpu = false;
  for (int i = 4; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // With no value after it, --language fails this test and ends in the usage text.
    if (arg == "--language" && i + 1 < argc) {
      language = argv[++i];
    } else if (arg == "--cpu") {
      cpu = true;
    } else {
      return usage();
    }
  }
  vexlo::jobs::JobProgress progress;
  progress.job_id = "speech-devtool";
  progress.kind = "captions";
  auto job = std::make_shared<vexlo::jobs::BackgroundJob>(progress, 0);
  auto session = nle::speech::create_speech_session(nle::speech::installed_speech_runtime_roots(), job, model, cpu);
  if (!session) {
    std::fprintf(stderr, "%s\n", text_of_error(session.error()).c_str());
    return 1;
  }
  auto raw = nle::speech::run_speech_recognition_session(**session, wav, language, "", wav_duration_us(wav),
                                                        {1, 1, 0}, nullptr);
  if (!raw) {
    std::fprintf(stderr, "%s\n", text_of_error(raw.error()).c_str());
    return 1;
  }
  (*raw)["vexloExecution"] = nle::speech::speech_execution_summary(**session);
  const std::string text = json::to_compact(*raw) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace vexlo::devtool
