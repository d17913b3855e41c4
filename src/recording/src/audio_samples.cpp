/*
 * Decodes packet bytes into float samples between -1 and 1, and converts them to another rate and
 * channel count by linear interpolation. convert_packet_samples checks the packet against its
 * format before decode touches a byte. resample_interleaved keeps its place in a StreamResampler,
 * so successive buffers of one stream must be passed in order with the same state to join without
 * a seam.
 */
#include "vexlo/recording/audio_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vexlo::recording {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return p > kU64Max ? kU64Max : static_cast<std::uint64_t>(p);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }

Error width_error(std::uint16_t bits) {
  return make_error(kAudioFormatError, "unsupported WASAPI sample width: " + std::to_string(bits) + " bit");
}

// The caller has already checked the width and that enough bytes remain. memcpy is used because p
// need not be aligned for a 4-byte read.
float decode(const std::uint8_t* p, std::uint16_t bits, bool is_float) {
  if (is_float) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  switch (bits) {
    case 16: {
      const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
      return static_cast<float>(v) / 32767.0f;
    }
    case 24: {
      std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      // Extends the sign of a 24-bit value: 0xFFFFFF is 16777215, and less 16777216 it becomes -1.
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v) / 8388607.0f;
    }
    default: {  // 32
      std::int32_t v;
      std::memcpy(&v, p, 4);
      // The factor is about 1 / 2^31, which maps the full 32-bit range onto -1 to 1.
      return static_cast<float>(v) * 4.656613e-10f;
    }
  }
}

}  // namespace

Result<std::vector<float>> convert_packet_samples(std::span<const std::uint8_t> bytes, std::uint32_t frames,
                                                  const AudioPacketFormat& format) {
  const std::uint64_t width = format.bits_per_sample / 8;
  const std::uint64_t count = std::uint64_t{frames} * format.channels;
  // 480 stereo frames of 16 bits need 480 * 2 * 2 = 1920 bytes; fewer is an error. The products
  // cannot overflow 64 bits, given the field sizes.
  if (width == 0 || count * width > std::uint64_t{frames} * format.block_align || count * width > bytes.size())
    return make_error(kAudioFormatError, "WASAPI packet is shorter than its declared format");
  if (format.is_float ? format.bits_per_sample != 32
                      : (format.bits_per_sample != 16 && format.bits_per_sample != 24 && format.bits_per_sample != 32))
    return width_error(format.bits_per_sample);
  std::vector<float> out(count);
  const std::uint8_t* p = bytes.data();
  for (std::uint64_t i = 0; i < count; ++i, p += width) {
    const float v = decode(p, format.bits_per_sample, format.is_float);
    // NaN is replaced first, since clamp would let it through. The clamp also catches -32768 /
    // 32767, which lies just below -1.
    out[i] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
  }
  return out;
}

// Output frame n sits at input position n * in_rate / out_rate, counted in whole numbers from the
// start of the stream, so rounding errors do not add up. From 44100 to 48000, a first buffer of
// 441 frames gives 479: frame 479 falls at 440.08 and needs input frame 441, so it waits for the
// next call.
std::vector<float> resample_interleaved(StreamResampler& state, std::span<const float> samples, std::uint64_t frames,
                                        std::uint16_t in_channels, std::uint32_t in_rate, std::uint16_t out_channels,
                                        std::uint32_t out_rate) {
  std::vector<float> out;
  if (out_rate == 0 || in_rate == 0 || frames == 0 || in_channels == 0 || out_channels == 0) return out;
  // A short buffer must not be read past its end: treat missing frames as
  // the buffer's own length.
  frames = std::min<std::uint64_t>(frames, samples.size() / in_channels);
  if (frames == 0) return out;
  const std::uint64_t consumed = state.consumed;
  const std::uint64_t end = saturating_add(consumed, frames);
  const std::uint64_t limit = saturating_mul(end, out_rate);
  auto sample_at = [&](std::uint64_t i, std::uint16_t s) -> float {
    // The loop below stops early only when it lacks the frame after the buffer's last one, so the
    // one older frame needed here is last_frame.
    if (i < consumed) return s < state.last_frame.size() ? state.last_frame[s] : 0.0f;
    const std::uint64_t f = std::min(i - consumed, frames - 1);
    return samples[f * in_channels + s];
  };
  out.reserve(static_cast<std::size_t>((frames * out_rate / in_rate + 1) * out_channels));
  for (;;) {
    const std::uint64_t p = saturating_mul(state.produced, in_rate);
    if (limit == kU64Max ? p == kU64Max : p >= limit) break;
    const std::uint64_t i0 = p / out_rate;
    const float frac = static_cast<float>(p % out_rate) / static_cast<float>(out_rate);
    std::uint64_t i1 = saturating_add(i0, 1);
    if (i1 >= end && frac > 0.0f) break;
    i1 = std::min(i1, end - 1);
    for (std::uint16_t c = 0; c < out_channels; ++c) {
      // Extra output channels repeat the last input channel, so mono fills both sides of stereo;
      // surplus input channels are dropped.
      const auto s = static_cast<std::uint16_t>(std::min<int>(c, in_channels - 1));
      const float a = sample_at(i0, s);
      const float b = sample_at(i1, s);
      out.push_back((b - a) * frac + a);
    }
    state.produced = saturating_add(state.produced, 1);
  }
  // The state changes only after the loop, because sample_at still reads the previous last_frame
  // and the old count.
  const auto last = samples.subspan((frames - 1) * in_channels, in_channels);
  state.last_frame.assign(last.begin(), last.end());
  state.consumed = end;
  return out;
}

}  // namespace vexlo::recording
