/*
 * Synthesises short sound effects as 48 kHz 16-bit WAV files and serves them by name. Recipe
 * functions fill a vector of samples around -1 to 1, stereo or mono_file converts it to PCM, and
 * some results get an extra information chunk. The two lookup functions build their tables once
 * and return views into them.
 */
#include "vexlo/nle/audio/sound_recipes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "vexlo/nle/audio/builtin_sounds.h"

namespace vexlo::nle::audio {
namespace {

constexpr double kRate = 48000.0;

// Writes the lowest byte first, the order RIFF files use: 26 becomes 1A 00 00 00.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The canonical file with a 26-byte LIST/INFO chunk (the software name)
// after "fmt ".
std::string with_info_chunk(const std::string& canonical) {
  std::string list = "LIST";
  // The 26 bytes are "INFO" (4), "ISFT" (4), the inner size (4) and the text (14).
  put32(list, 26);
  list += "INFOISFT";
  put32(list, 14);
  // The length is given explicitly so that the closing NUL is kept, making 13 characters and one
  // zero.
  list += std::string("Vexlo builtin\0", 14);
  // Byte 36 is the end of a 12-byte RIFF header and a 24-byte "fmt " chunk, so the input must have
  // exactly that layout.
  std::string out = canonical.substr(0, 36) + list + canonical.substr(36);
  // The RIFF size leaves out its own first 8 bytes and must grow with the inserted chunk, or
  // readers would stop before the end.
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  return out;
}

// Scaling by 32767 keeps both ends within range: 1.0 gives 32767 and -1.0 gives -32767.
std::int16_t pcm(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

// 5 ms in and out, so no sound starts or stops with a click of its own.
double edges(std::size_t i, std::size_t frames) {
  // 240 frames are 5 ms at 48 kHz. Frame 0 gives 0, frame 120 gives 0.5, and the last frame gives
  // 0 again.
  return std::min({1.0, static_cast<double>(i) / 240.0, static_cast<double>(frames - 1 - i) / 240.0});
}

std::string stereo(const std::vector<double>& mono, std::size_t delay) {
  std::vector<std::int16_t> out(mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    out[2 * i] = pcm(mono[i]);
    out[2 * i + 1] = pcm(i >= delay ? mono[i - delay] : 0.0);
  }
  return pcm16_wav(out, 2, 48000);
}

std::string mono_file(const std::vector<double>& samples) {
  std::vector<std::int16_t> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(), pcm);
  return pcm16_wav(out, 1, 48000);
}

// A bubble: a sine gliding up from `from` to `to` Hz with a fast decay.
std::vector<double> pop(std::size_t frames, double from, double to, double decay) {
  std::vector<double> s(frames);
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(frames);
    // The phase is summed step by step, so a changing pitch bends the wave without a jump.
    phase += 2 * std::numbers::pi * (from + (to - from) * std::sqrt(u)) / kRate;
    s[i] = 0.6 * std::sin(phase) * std::exp(-u / decay) * edges(i, frames);
  }
  return s;
}

// A short tick: a high tone with a little deterministic noise.
std::vector<double> tick(std::size_t frames, double freq) {
  std::vector<double> s(frames);
  // A fixed seed gives the same bytes on each run. It must not be zero, since the xorshift below
  // would then stay at zero.
  std::uint32_t x = 0xC11Cu;
  for (std::size_t i = 0; i < frames; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    // Maps the 32-bit value to the range from -1 up to just below 1.
    const double noise = static_cast<double>(x) / 2147483648.0 - 1.0;
    const double u = static_cast<double>(i) / static_cast<double>(frames);
    s[i] = 0.5 * (0.7 * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / kRate) + 0.3 * noise) *
           std::exp(-u / 0.08) * edges(i, frames);
  }
  return s;
}

// A cat: a nasal tone rising then falling, with vibrato.
std::vector<double> meow(std::size_t frames) {
  std::vector<double> s(frames);
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(frames);
    // Runs from 520 Hz up to about 900 Hz in the middle and back; the last term sways by 12 Hz,
    // six times over the sound.
    const double f = 520 + 380 * std::sin(std::numbers::pi * u) + 12 * std::sin(2 * std::numbers::pi * 6 * u);
    phase += 2 * std::numbers::pi * f / kRate;
    const double tone = std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase);
    s[i] = 0.35 * tone * std::sin(std::numbers::pi * u) * edges(i, frames);
  }
  return s;
}

// A duck: two buzzing sawtooth bursts.
std::vector<double> quack(std::size_t frames) {
  std::vector<double> s(frames);
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(frames);
    // Here the phase counts cycles, not radians, which lets floor take the sawtooth's position
    // directly. The pitch falls from 300 to 220 Hz.
    phase += (300 - 80 * u) / kRate;
    const double saw = 2 * (phase - std::floor(phase)) - 1;
    // fmod restarts the half sine at the midpoint, which makes the two bursts. The square root
    // widens each one, so it rises and falls faster.
    const double burst = std::pow(std::sin(std::numbers::pi * std::fmod(u * 2, 1.0)), 0.5);
    s[i] = 0.3 * saw * burst * edges(i, frames);
  }
  return s;
}

// A coin: a square tone that jumps up a fourth and fades.
std::vector<double> coin(std::size_t frames) {
  std::vector<double> s(frames);
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += (t < 0.08 ? 988.0 : 1319.0) / kRate;
    const double square = phase - std::floor(phase) < 0.5 ? 1.0 : -1.0;
    // Full level until 0.08 s. The decay starts from exactly 1 there, so the change of pitch
    // brings no step in level.
    s[i] = 0.22 * square * (t < 0.08 ? 1.0 : std::exp(-(t - 0.08) / 0.18)) * edges(i, frames);
  }
  return s;
}

std::string click_stereo() {
  // The export's click sample, on both channels.
  const std::string& mono = click_sample_wav();
  // Each 2-byte mono sample after the 44-byte header becomes two output values, so the value count
  // equals the data byte count: 4 data bytes are 2 samples and give 4 values.
  std::vector<std::int16_t> out((mono.size() - 44));
  for (std::size_t i = 0; i + 1 < mono.size() - 44; i += 2) {
    // The casts to unsigned char stop a negative low byte from spreading its sign over the high
    // byte.
    const auto v = static_cast<std::int16_t>(static_cast<unsigned char>(mono[44 + i]) |
                                             static_cast<unsigned char>(mono[45 + i]) << 8);
    out[i] = v;
    out[i + 1] = v;
  }
  return pcm16_wav(out, 2, 48000);
}

struct Named {
  std::string_view name;
  std::string bytes;
};

}  // namespace

std::optional<std::string_view> image_appearance_sound_wav(std::string_view name) {
  // Built on the first call and kept until the program ends, so the returned views stay valid
  // without a copy. Names must match exactly.
  static const std::array<Named, 4> sounds = {{
      {"pop", stereo(pop(11'264, 180, 720, 0.35), 12)},
      {"click", with_info_chunk(click_stereo())},
      {"pop-2", stereo(pop(14'336, 140, 560, 0.3), 18)},
      {"click-2", stereo(tick(10'768, 2600), 8)},
  }};
  for (const Named& s : sounds)
    if (s.name == name) return s.bytes;
  return std::nullopt;
}

std::optional<std::string_view> bleep_signal_wav(std::string_view name) {
  // Same lifetime as the table above. These signals are mono, and the frame count sets the length:
  // 30240 frames are 0.63 s.
  static const std::array<Named, 3> signals = {{
      {"meow", with_info_chunk(mono_file(meow(30'240)))},
      {"quack", with_info_chunk(mono_file(quack(30'133)))},
      {"coin", with_info_chunk(mono_file(coin(28'207)))},
  }};
  for (const Named& s : signals)
    if (s.name == name) return s.bytes;
  return std::nullopt;
}

}  // namespace vexlo::nle::audio
