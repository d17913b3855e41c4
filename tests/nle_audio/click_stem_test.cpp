// The click sound stem: header, sample positions, clamping, the transition
// sound and the size limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vexlo/nle/audio/click_stem.h"

namespace vexlo::nle::audio {
namespace {

// Renders click stems into memory through a byte sink and checks the raw WAV bytes: header fields,
// sample positions, mixing, clamping and the size limit. Each test calls render, whose sink
// appends every block to one string, then reads that string by byte offset or by sample index
// counted from byte 44, just past the header. memcpy is used for the reads because an offset in a
// string need not be aligned for the value. samples() expects the header to be there, since its
// subtraction is unsigned.
struct Rendered {
  Status status;
  std::string bytes;
  std::uint32_t u32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  float sample(std::size_t i) const {
    float v;
    std::memcpy(&v, bytes.data() + 44 + 4 * i, 4);
    return v;
  }
  std::size_t samples() const { return (bytes.size() - 44) / 4; }
};

Rendered render(std::uint64_t duration, std::vector<std::uint64_t> clicks, float volume = 1.0f,
                std::optional<TransitionSound> transition = std::nullopt) {
  Rendered r;
  r.status = render_click_sound_stem([&](std::string_view b) -> Status { r.bytes.append(b); return {}; }, duration,
                                     clicks, volume, transition);
  return r;
}

// A silent stem gives SIZE_MAX, which also passes a test for a lower bound.
std::size_t first_nonzero(const Rendered& r) {
  for (std::size_t i = 0; i < r.samples(); ++i)
    if (r.sample(i) != 0.0f) return i;
  return SIZE_MAX;
}

TEST(ClickStem, HeaderAndLengths) {
  Rendered empty = render(0, {});
  ASSERT_TRUE(empty.status.ok());
  ASSERT_EQ(empty.bytes.size(), 44u);
  EXPECT_EQ(empty.bytes.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own 8 bytes of id and size: 44 - 8 = 36 when there is no sample
  // data.
  EXPECT_EQ(empty.u32(4), 36u);
  EXPECT_EQ(empty.bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(empty.u32(16), 16u);
  EXPECT_EQ(empty.u32(20), 3u | (1u << 16));  // IEEE float, one channel
  EXPECT_EQ(empty.u32(24), 48000u);
  // Bytes per second: 48,000 samples of 4 bytes.
  EXPECT_EQ(empty.u32(28), 192000u);
  // Two 16-bit fields read as one: 4 bytes per frame in the low half, 32 bits per sample in the
  // high half.
  EXPECT_EQ(empty.u32(32), 4u | (32u << 16));
  EXPECT_EQ(empty.bytes.substr(36, 4), "data");
  EXPECT_EQ(empty.u32(40), 0u);
  // One microsecond is 0.048 of a sample; lengths round up, so it still gets one.
  EXPECT_EQ(render(1, {}).samples(), 1u);
  Rendered long_one = render(2'500'000, {});
  EXPECT_EQ(long_one.samples(), 120'000u);  // three blocks, the last one short
  EXPECT_EQ(long_one.u32(40), 480'000u);
}

TEST(ClickStem, TimesToSamples) {
  struct Case {
    std::uint64_t us, first;
  };
  // Start times round to the nearest sample: 10 µs is 0.48 and gives 0, 11 µs is 0.528 and gives
  // 1. The last case expects the product to stop at UINT64_MAX before the division, not to wrap.
  for (Case c : {Case{0, 0}, Case{10, 0}, Case{11, 1}, Case{1'000'000, 48'000}, Case{UINT64_MAX, UINT64_MAX / 1'000'000}})
    EXPECT_EQ(stem_first_sample(c.us), c.first) << c.us;
  EXPECT_EQ(stem_sample_count(1), 1u);
  // 22,369,621,125 × 48 / 1,000 is exactly 1,073,741,814, so nothing is rounded here and one
  // microsecond more would need another sample.
  EXPECT_EQ(stem_sample_count(22'369'621'125ull), kStemMaxSamples);
  const auto click = decode_click_sample();
  ASSERT_EQ(click.size(), 23'824u);
  std::size_t onset = 0;
  while (click[onset] == 0.0f) ++onset;
  EXPECT_GE(onset, 286u);  // silent for the first 286 samples
  EXPECT_LT(onset, 400u);
  const std::size_t at_11 = first_nonzero(render(1'000'000, {11}));
  const std::size_t at_10 = first_nonzero(render(1'000'000, {10}));
  EXPECT_EQ(at_11, at_10 + 1);
  EXPECT_EQ(at_10, onset);
}

TEST(ClickStem, CutAtTheEndAndClamped) {
  // A click 100 ms before the end: only its first 4,800 positions fit.
  Rendered r = render(1'000'000, {900'000});
  const auto click = decode_click_sample();
  // The click starts at 0.9 × 48,000 = 43,200. At volume 1 with no overlap the samples must match
  // exactly.
  for (std::size_t k = 0; k < 4800; ++k) ASSERT_EQ(r.sample(43'200 + k), click[k]) << k;
  EXPECT_EQ(r.samples(), 48'000u);
  // Two hundred clicks on a few samples (times under one sample apart share
  // one) add up and clamp instead of wrapping.
  std::vector<std::uint64_t> many;
  // These times, 100,000 to 100,199 µs, fall on samples 4,800 to 4,810, so about twenty clicks
  // share each start.
  for (std::uint64_t t = 0; t < 200; ++t) many.push_back(100'000 + t);
  Rendered loud = render(1'000'000, many);
  float top = 0, bottom = 0;
  for (std::size_t i = 0; i < loud.samples(); ++i) {
    top = std::max(top, loud.sample(i));
    bottom = std::min(bottom, loud.sample(i));
  }
  EXPECT_LE(top, 1.0f);
  EXPECT_GE(bottom, -1.0f);
  // Reaching exactly 1.0 on either side shows that the sum did hit the clamp.
  EXPECT_EQ(std::max(top, -bottom), 1.0f);
}

TEST(ClickStem, TransitionSound) {
  // One microsecond counts as one sample, yet two come back, both zero: the first and last are
  // silent at any length tested here.
  auto two = synthesize_transition_sound(stem_sample_count(1));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], 0.0f);
  EXPECT_EQ(two[1], 0.0f);
  auto full = synthesize_transition_sound(stem_sample_count(400'000));
  ASSERT_EQ(full.size(), 19'200u);
  EXPECT_EQ(full.front(), 0.0f);
  EXPECT_EQ(full.back(), 0.0f);
  float top = 0;
  for (float v : full) top = std::max(top, std::fabs(v));
  EXPECT_GT(top, 0.01f);
  EXPECT_LT(top, 1.0f);
  // Click volume 0: the stem holds only the transition sound, at its place.
  Rendered r = render(1'000'000, {0, 500'000}, 0.0f, TransitionSound{250'000, 400'000, 0.5f});
  // The transition starts at 0.25 × 48,000 = 12,000. Silence would pass this line too; the loop
  // below requires the sound itself.
  EXPECT_GE(first_nonzero(r), 12'000u);
  for (std::size_t k = 0; k < full.size(); ++k) ASSERT_EQ(r.sample(12'000 + k), full[k] * 0.5f) << k;
}

TEST(ClickStem, SizeLimitAndSinkFailure) {
  // The largest duration is accepted: its header announces the largest stem
  // (the sink stops the body at once).
  std::string header;
  int calls = 0;
  Status stopped = render_click_sound_stem(
      [&](std::string_view b) -> Status {
        // Only the first block, which carries the header, is accepted; failing on the second keeps
        // a stem of nearly 4 GiB from being produced.
        if (++calls == 1) {
          header = std::string(b);
          return {};
        }
        return make_error("IO", "No space left on device");
      },
      22'369'621'125ull, {}, 1.0f, std::nullopt);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "No space left on device");
  std::uint32_t riff;
  std::memcpy(&riff, header.data() + 4, 4);
  // This is 4,294,967,292; one more sample would make it 2^32, which a 32-bit size field cannot
  // hold.
  EXPECT_EQ(riff, 36u + 4u * 1'073'741'814u);
  bool wrote = false;
  Status too_long = render_click_sound_stem([&](std::string_view) -> Status { wrote = true; return {}; },
                                            22'369'621'126ull, {}, 1.0f, std::nullopt);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message, "Click sound stem exceeds WAV size limit");
  // The length is refused before the sink is called at all, so no header is left behind.
  EXPECT_FALSE(wrote);
}

}  // namespace
}  // namespace vexlo::nle::audio
