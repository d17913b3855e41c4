#pragma once
// Audio packets in a device's own sample format turned into the recording's
// one format: interleaved 32-bit float at the recording's rate and channel
// count. Both steps are pure and run on the capture thread for every packet.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::recording {

inline constexpr const char* kAudioFormatError = "AUDIO_FORMAT";

// A device's sample format, as the sound server reports it.
struct AudioPacketFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t block_align = 0;  // bytes per frame
  bool is_float = false;
};

// `frames` frames of `format` from `bytes` as floats in [-1, 1]. A NaN
// sample becomes 0.0: it would otherwise pass clamping and mixing and reach
// the encoder.
Result<std::vector<float>> convert_packet_samples(std::span<const std::uint8_t> bytes, std::uint32_t frames,
                                                  const AudioPacketFormat& format);

// Streaming linear-interpolation resampler of one device: output frame n
// lies exactly at input position n * in_rate / out_rate from the start of
// the stream, so long recordings do not drift.
struct StreamResampler {
  std::vector<float> last_frame;
  std::uint64_t consumed = 0;
  std::uint64_t produced = 0;
};

std::vector<float> resample_interleaved(StreamResampler& state, std::span<const float> samples, std::uint64_t frames,
                                        std::uint16_t in_channels, std::uint32_t in_rate, std::uint16_t out_channels,
                                        std::uint32_t out_rate);

}  // namespace vexlo::recording
