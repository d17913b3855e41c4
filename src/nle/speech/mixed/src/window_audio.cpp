/*
 * Measures how much of a time range in a WAV file is louder than a fixed level, and reads
 * percentages from whisper progress lines. The file function bounds the size and loads the bytes,
 * then the byte function walks the chunks, checks the format and counts active frames. The result
 * is active frames over all frames, from 0 to 1. The progress parser shares no state with the
 * measurement.
 */
#include "vexlo/nle/speech/mixed/window_audio.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "vexlo/nle/speech/words/whisper_words.h"

namespace vexlo::nle::speech::mixed {
namespace {

constexpr double kActiveMeanSquare = 3.1622776601683795e-05;  // -45 dBFS
// 320 samples are 20 ms at 16 kHz.
constexpr std::uint64_t kFrameSamples = 320;

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

Error audio_refused(std::string message) { return make_error(kMixedAudioInvalid, std::move(message)); }
Error audio_unreadable(std::string message) { return make_error(kMixedAudioUnreadable, std::move(message)); }
Error audio_too_large() { return make_error(kMixedAudioTooLarge, "Mixed audio exceeds bounded window size"); }

// Rounds down to a whole sample: 62 us gives 0 and 63 us gives 1. The product is taken in 128 bits
// because a large time multiplied by 16000 would not fit in 64.
std::uint64_t sample_at(std::uint64_t us) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(us) * 16000 / 1000000);
}

}  // namespace

Result<double> measure_wav_bytes_activity(std::string_view b, std::uint64_t core_start, std::uint64_t core_end) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return audio_refused("Mixed audio must be RIFF PCM");
  const Error wrong_format = audio_refused("Mixed audio must be 16kHz mono PCM16");
  if (b.size() < 20) return wrong_format;
  bool format_right = false;
  std::optional<std::string_view> data;
  // at stays below b.size(), by the length check above and the break below, so the unsigned
  // subtraction cannot wrap.
  for (std::size_t at = 12; b.size() - at >= 8;) {
    const std::string_view id = b.substr(at, 4);
    const std::uint64_t size = le32(b, at + 4);
    // Compared with the bytes left after the 8-byte chunk header, so body is never shorter than
    // its declared size.
    if (size > b.size() - at - 8) return audio_refused("Truncated mixed WAV chunk");
    const std::string_view body = b.substr(at + 8, size);
    if (id == "fmt " && size >= 16) {
      format_right = le16(body, 0) == 1 && le16(body, 2) == 1 && le32(body, 4) == 16000 && le16(body, 14) == 16;
    } else if (id == "data") {
      if (data) return audio_refused("Duplicate mixed WAV data");
      data = body;
    }
    // RIFF pads chunks to an even length, so a size of 5 takes 6 bytes. If the last chunk lacks
    // its pad byte, next lands past the end and the walk simply stops.
    const std::uint64_t next = at + 8 + size + (size & 1);
    if (next >= b.size()) break;
    at = static_cast<std::size_t>(next);
  }
  // Judged only after the walk, so the order of the fmt and data chunks does not matter.
  if (!data || !format_right) return wrong_format;
  if (core_start >= core_end || data->size() % 2 != 0) return audio_refused("Invalid mixed PCM range");
  const std::uint64_t samples = data->size() / 2;
  const std::uint64_t s = sample_at(core_start);
  // A range that runs past the audio is cut to the samples present; one that starts past them is
  // refused just below.
  const std::uint64_t e = std::min(samples, sample_at(core_end));
  if (e <= s) return audio_refused("Mixed audio range has no samples");
  std::uint64_t frames = 0, active = 0;
  for (std::uint64_t f = s; f < e; f += kFrameSamples) {
    // The last frame may be short. It is averaged over its own samples but counts as a whole
    // frame: 800 samples make frames of 320, 320 and 160, and two active ones give 2/3.
    const std::uint64_t last = std::min(e, f + kFrameSamples);
    double sum = 0;
    for (std::uint64_t k = f; k < last; ++k) {
      const double v = static_cast<std::int16_t>(le16(*data, static_cast<std::size_t>(k * 2))) / 32768.0;
      sum += v * v;
    }
    ++frames;
    // Mean squares are compared directly, so no root or logarithm is needed: -45 dBFS is 10^-4.5
    // in power.
    active += sum / static_cast<double>(last - f) > kActiveMeanSquare;
  }
  return static_cast<double>(active) / static_cast<double>(frames);
}

Result<double> measure_window_audio_activity(const std::filesystem::path& wav, std::uint64_t core_start,
                                             std::uint64_t core_end) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(wav, ec);
  if (ec) return audio_unreadable("Read mixed audio: " + ec.message());
  // Checked before the buffer is allocated and anything is read; the check after the read covers a
  // size that changed in between.
  if (size > kMaxWindowWavBytes) return audio_too_large();
  std::ifstream in(wav, std::ios::binary);
  if (!in) return audio_unreadable("Read mixed audio: " + std::string(std::strerror(errno)));
  // Read one byte past the bound so a file that grew is still refused.
  std::string bytes(kMaxWindowWavBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return audio_unreadable("Read mixed audio: read failed");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxWindowWavBytes) return audio_too_large();
  return measure_wav_bytes_activity(bytes, core_start, core_end);
}

// Finds the marker anywhere in the line, so "x: progress = 42%" gives 42. Nothing comes back
// unless the line ends, apart from white space, in a percent sign.
std::optional<double> parse_whisper_progress_line(std::string_view line) {
  const std::size_t at = line.find("progress =");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = speech::words::trim_unicode_space(line.substr(at + 10));
  if (rest.empty() || rest.back() != '%') return std::nullopt;
  rest = speech::words::trim_unicode_space(rest.substr(0, rest.size() - 1));
  if (rest.empty()) return std::nullopt;
  double value = 0;
  const auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // The number must fill the whole remainder, so "42 x%" is refused.
  if (err != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan", hence the finite test.
  if (!std::isfinite(value) || value < 0.0 || value > 100.0) return std::nullopt;
  return value;
}

}  // namespace vexlo::nle::speech::mixed
