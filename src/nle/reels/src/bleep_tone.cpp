/*
 * Builds the 44-byte header field by field, then appends 24,000 computed samples, all
 * little-endian whatever the host's byte order.
 */
#include "vexlo/nle/reels/bleep_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vexlo::nle::reels {
namespace {

constexpr std::uint32_t kSampleRate = 48000;
constexpr std::uint32_t kSamples = 24000;  // 0.5 s
constexpr std::uint32_t kDataBytes = kSamples * 2;
constexpr double kAmplitude = 11600.0;
constexpr double kFadeSamples = 240.0;  // 5 ms

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

}  // namespace

std::string synthesize_bleep_tone() {
  std::string out;
  out.reserve(44 + kDataBytes);
  out += "RIFF";
  // The RIFF size excludes its own first 8 bytes: 44 + 48000 - 8 = 48036.
  put_u32(out, 36 + kDataBytes);
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // integer PCM
  put_u16(out, 1);  // mono
  put_u32(out, kSampleRate);
  put_u32(out, kSampleRate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, kDataBytes);
  for (std::uint32_t k = 0; k < kSamples; ++k) {
    // The phase step is 2π · 1000 / 48000, so a cycle takes 48 samples.
    const double tone = std::sin(static_cast<double>(k) * 6283.185307179586 / 48000.0);
    // Uses the distance to the nearer end: k = 0 and k = 23999 give 0, k = 120 gives 0.5, and the
    // factor is 1 from k = 240 to 23759.
    const double fade = std::min(1.0, static_cast<double>(std::min(k, kSamples - 1 - k)) / kFadeSamples);
    const double value = std::clamp(std::round(tone * fade * kAmplitude), -32768.0, 32767.0);
    // Goes through int16_t because converting a negative double straight to an unsigned type is
    // undefined; -1 becomes 0xFFFF.
    put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  return out;
}

}  // namespace vexlo::nle::reels
