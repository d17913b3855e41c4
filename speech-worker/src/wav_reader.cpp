/*
 * Loads a WAV file and turns its samples into floats, accepting only 16 kHz mono PCM16.
 * read_wav_pcm16 checks the file's type and size and reads it whole; parse_wav_pcm16 then walks
 * the chunks and converts the data. Every rejection made here goes through fail as a non-retryable
 * "invalid-audio" error.
 */
#include "vexlo/speech_worker/wav_reader.h"

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "vexlo/speech_worker/worker_error.h"

namespace vexlo::speech_worker {
namespace {

[[noreturn]] void fail(const char* message) { throw WorkerError("invalid-audio", message, false); }

// Builds the value byte by byte, so the result does not depend on the host's byte order. Bounds
// are not checked: the caller must know that four bytes exist at this offset.
std::uint32_t u32(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::uint16_t u16(std::string_view b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Needs 16 bytes. The byte rate must agree with the rest: 16000 samples of 2 bytes are 32000.
bool is_pcm16_mono_16k(std::string_view fmt) {
  return u16(fmt, 0) == 1 && u16(fmt, 2) == 1 && u32(fmt, 4) == 16000 && u32(fmt, 8) == 32000 &&
         u16(fmt, 12) == 2 && u16(fmt, 14) == 16;
}

}  // namespace

std::vector<float> parse_wav_pcm16(std::string_view file) {
  const std::uint64_t size = file.size();
  if (size < kWavMinBytes || size > kWavMaxBytes) {
    fail("WAV must contain at most 600 seconds of mono PCM16");
  }
  // The RIFF size leaves out its own first 8 bytes, so a file of 32044 bytes must state 32036.
  // Extra bytes after the stated end are refused.
  if (file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "WAVE" ||
      std::uint64_t(u32(file, 4)) + 8 != size) {
    fail("Invalid WAV header");
  }

  bool have_fmt = false;
  bool have_data = false;
  std::size_t data_at = 0;
  std::size_t data_size = 0;
  std::uint64_t at = 12;
  while (at + 8 <= size) {
    const std::string_view id = file.substr(at, 4);
    const std::uint64_t chunk = u32(file, at + 4);
    const std::uint64_t body = at + 8;
    // The loop condition guarantees body <= size, so the subtraction cannot wrap.
    if (chunk > size - body) fail("Truncated WAV chunk");
    if (id == "fmt ") {
      // The length is tested before the 16 bytes are read. A longer format chunk is accepted and
      // its remainder ignored.
      if (have_fmt || chunk < 16 || !is_pcm16_mono_16k(file.substr(body, 16))) {
        fail("Expected 16 kHz mono signed PCM16");
      }
      have_fmt = true;
    } else if (id == "data") {
      if (have_data || chunk == 0 || (chunk & 1) != 0 || chunk > kWavMaxDataBytes) {
        fail("Invalid WAV data length");
      }
      have_data = true;
      data_at = body;
      data_size = chunk;
    }
    // Chunks start at even offsets: a body of 5 bytes at 20 puts the next chunk at 26. Unknown
    // chunks are skipped this way too.
    at = body + chunk + (chunk & 1);
  }
  if (!have_fmt || !have_data) fail("WAV format/data missing");

  std::vector<float> samples(data_size / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(file.data() + data_at);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first, then reinterpreted as signed: 00 80 becomes -32768 and scales to -1.0, while
    // 32767 stays just below 1.0.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
    samples[i] = static_cast<float>(v) * (1.0f / 32768.0f);
  }
  return samples;
}

std::vector<float> read_wav_pcm16(const std::filesystem::path& path) {
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
  if (!regular || ec || size < kWavMinBytes || size > kWavMaxBytes) {
    fail("WAV must contain at most 600 seconds of mono PCM16");
  }
  // The size was checked above; the read is bounded by it, and a file that
  // changed size in between reads as unreadable.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  {
    std::ifstream in(path, std::ios::binary);
    // The peek must find the end of the file; otherwise the file has grown since its size was
    // taken.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.peek() != EOF) {
      fail("Cannot read WAV");
    }
  }
  return parse_wav_pcm16(bytes);
}

}  // namespace vexlo::speech_worker
