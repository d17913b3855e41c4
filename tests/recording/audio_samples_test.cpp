// Packets in device formats to recording floats, and the streaming resampler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "vexlo/recording/audio_samples.h"

namespace vexlo::recording {
namespace {

// Derives the block align from the other fields, so 16-bit stereo gives 4 bytes a frame. Tests
// that need a mismatch spell the format out instead.
AudioPacketFormat pcm(std::uint16_t bits, std::uint16_t channels = 1, bool is_float = false) {
  return {48000, channels, bits, static_cast<std::uint16_t>(channels * bits / 8), is_float};
}

// The largest positive integer must give exactly 1.0, so 16-bit samples scale by 32767 and the
// minimum, -32768, lands just below -1 and needs the clamp. The bytes are little-endian. The same
// four bytes read as 0.5 in 32-bit integers and as 2.0 in floats, which clamps.
TEST(ConvertPacketSamples, DecodesEachWidthToTheUnitRange) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    AudioPacketFormat format;
    float expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::uint8_t nan_bytes[4];
  std::memcpy(nan_bytes, &nan, 4);
  const Case cases[] = {
      {"16-bit max", {0xff, 0x7f}, pcm(16), 1.0f},
      {"16-bit min clamps", {0x00, 0x80}, pcm(16), -1.0f},
      {"24-bit 00 00 80 clamps", {0x00, 0x00, 0x80}, pcm(24), -1.0f},
      {"24-bit max", {0xff, 0xff, 0x7f}, pcm(24), 1.0f},
      {"32-bit half", {0x00, 0x00, 0x00, 0x40}, pcm(32), 0.5f},
      {"float above one clamps", {0x00, 0x00, 0x00, 0x40}, pcm(32, 1, true), 1.0f},
      {"float NaN becomes silence", {nan_bytes[0], nan_bytes[1], nan_bytes[2], nan_bytes[3]}, pcm(32, 1, true), 0.0f},
  };
  for (const auto& c : cases) {
    auto out = convert_packet_samples(c.bytes, 1, c.format);
    ASSERT_TRUE(out.ok()) << c.what;
    ASSERT_EQ(out->size(), 1u) << c.what;
    EXPECT_FLOAT_EQ((*out)[0], c.expected) << c.what;
  }
}

TEST(ConvertPacketSamples, RefusesWhatItCannotRead) {
  struct Case {
    AudioPacketFormat format;
    const char* message;
  };
  const Case cases[] = {
      {pcm(64, 1, true), "unsupported WASAPI sample width: 64 bit"},
      {pcm(8), "unsupported WASAPI sample width: 8 bit"},
      {{48000, 2, 16, 2, false}, "WASAPI packet is shorter than its declared format"},  // block align too small
      {{48000, 1, 4, 1, false}, "WASAPI packet is shorter than its declared format"},   // zero bytes per sample
  };
  // 64 bytes are more than two frames need in these formats, so each refusal comes from the format
  // and not from a short buffer.
  const std::vector<std::uint8_t> bytes(64, 0);
  for (const auto& c : cases) {
    auto out = convert_packet_samples(bytes, 2, c.format);
    ASSERT_FALSE(out.ok()) << c.message;
    EXPECT_EQ(out.error().message, c.message);
  }
}

// An output frame can need the input frame after it, hence N - 1: 440 * 48000 / 44100 is 478.9, so
// 479 frames come out. Over 100 buffers the total is 47999. Starting afresh for each buffer would
// give only 47900, which is why the state carries the position across calls.
TEST(ResampleInterleaved, KeepsTheExactRatioAcrossBuffers) {
  StreamResampler state;
  std::vector<float> in(441, 0.25f);
  EXPECT_EQ(resample_interleaved(state, in, 441, 1, 44100, 1, 48000).size(), 479u);
  // After N frames in all, floor((N - 1) * 48000 / 44100) + 1 are out.
  std::uint64_t total = 479;
  for (int i = 1; i < 100; ++i) total += resample_interleaved(state, in, 441, 1, 44100, 1, 48000).size();
  EXPECT_EQ(total, (441u * 100 - 1) * 48000 / 44100 + 1);
}

// Output frame k lies at input position k / 2. Three input frames reach position 2, which gives
// five outputs; the fourth reaches 3 and releases 2.5 and 3.
TEST(ResampleInterleaved, InterpolatesAndMapsChannels) {
  StreamResampler up;
  // 1 kHz to 2 kHz: every second output frame lies halfway.
  const std::vector<float> ramp = {0.0f, 1.0f, 2.0f};
  const auto out = resample_interleaved(up, ramp, 3, 1, 1000, 1, 2000);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f}));
  // The sixth frame (2.5) needed the next buffer and comes with it.
  const std::vector<float> next = {3.0f};
  EXPECT_EQ(resample_interleaved(up, next, 1, 1, 1000, 1, 2000), (std::vector<float>{2.5f, 3.0f}));

  StreamResampler stereo_to_mono;
  const std::vector<float> lr = {0.1f, 0.9f, 0.2f, 0.8f};
  // The left channel is taken alone; an average would give 0.5 for both frames.
  EXPECT_EQ(resample_interleaved(stereo_to_mono, lr, 2, 2, 48000, 1, 48000), (std::vector<float>{0.1f, 0.2f}));
  StreamResampler mono_to_stereo;
  const std::vector<float> m = {0.3f};
  EXPECT_EQ(resample_interleaved(mono_to_stereo, m, 1, 1, 48000, 2, 48000), (std::vector<float>{0.3f, 0.3f}));
}

// A refused call must leave the state as new, so that a later valid call does not start from a
// wrong position.
TEST(ResampleInterleaved, ZeroRateOrChannelsGivesNothingAndKeepsState) {
  const std::vector<float> in(8, 0.5f);
  struct Case {
    std::uint16_t in_ch, out_ch;
    std::uint32_t in_rate, out_rate;
  };
  for (const Case c : {Case{1, 1, 0, 48000}, Case{1, 1, 48000, 0}, Case{0, 1, 48000, 48000}, Case{1, 0, 48000, 48000}}) {
    StreamResampler state;
    EXPECT_TRUE(resample_interleaved(state, in, 8, c.in_ch, c.in_rate, c.out_ch, c.out_rate).empty());
    EXPECT_EQ(state.consumed, 0u);
    EXPECT_EQ(state.produced, 0u);
    EXPECT_TRUE(state.last_frame.empty());
  }
}

}  // namespace
}  // namespace vexlo::recording
