/*
 * Checks the FFmpeg filter text and the sample count that build_enhancement_chain derives from
 * duration, rate, strength and the normalize flag. Accepted settings are compared with whole
 * chains, so the order of the filters counts as well as their values. Settings out of range must
 * give one common error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vexlo/core/error_text.h"
#include "vexlo/nle/reels_audio/enhancement_filter.h"

namespace {

using namespace vexlo::nle::reels_audio;

TEST(EnhancementChain, Examples) {
  const struct {
    double strength;
    bool normalize;
    std::optional<std::uint32_t> rate;
    const char* chain;
  } rows[] = {
      {0, false, 44100,
       "aresample=async=1:first_pts=0,aresample=44100,apad=whole_len=441000,atrim=end_sample=441000,asetpts=PTS-STARTPTS"},
      {1, false, std::nullopt,
       "aresample=async=1:first_pts=0,afftdn=nr=30.0000:nf=-50:tn=1,aresample=48000,apad=whole_len=480000,"
       "atrim=end_sample=480000,asetpts=PTS-STARTPTS"},
      {0.25, true, 48000,
       "aresample=async=1:first_pts=0,afftdn=nr=9.7500:nf=-50:tn=1,loudnorm=I=-16:LRA=11:TP=-1.5,aresample=48000,"
       "apad=whole_len=480000,atrim=end_sample=480000,asetpts=PTS-STARTPTS"},
      {-0.0, false, 48000,
       "aresample=async=1:first_pts=0,aresample=48000,apad=whole_len=480000,atrim=end_sample=480000,asetpts=PTS-STARTPTS"},
  };
  // All rows last ten seconds, so 44100 Hz gives 441000 samples; an absent rate falls back to
  // 48000. Noise reduction follows 3 + 27 x strength: 0.25 gives 9.75 and 1 gives 30. Strength
  // zero, negative zero included, omits afftdn altogether.
  for (const auto& row : rows) {
    auto chain = build_enhancement_chain(10'000'000, row.rate, row.strength, row.normalize);
    ASSERT_TRUE(chain) << vexlo::text_of_error(chain.error());
    EXPECT_EQ(chain->filter, row.chain);
  }
  // One microsecond at 48000 Hz is 0.048 of a sample; rounding up keeps it from becoming zero.
  EXPECT_EQ(build_enhancement_chain(1, 48000, 0.5, false)->samples, 1u);
  EXPECT_NE(build_enhancement_chain(1, 48000, 0.5, false)->filter.find("afftdn=nr=16.5000:"), std::string::npos);
  // Sample counts past 64 bits of microseconds x rate are still exact.
  EXPECT_EQ(build_enhancement_chain(UINT64_MAX, 192000, 0, false)->samples,
            static_cast<std::uint64_t>((static_cast<unsigned __int128>(UINT64_MAX) * 192000 + 999'999) / 1'000'000));
}

TEST(EnhancementChain, Refusals) {
  // The bounds are tested just outside 0 to 1. NaN needs its own row because every ordered
  // comparison with it is false. A rate of zero is refused, unlike an absent one.
  const struct {
    std::uint64_t duration_us;
    std::uint32_t rate;
    double strength;
  } rows[] = {{10'000'000, 48000, -0.1},         {10'000'000, 48000, 1.0000001}, {10'000'000, 48000, double(INFINITY)},
              {10'000'000, 48000, double(NAN)}, {10'000'000, 0, 0},             {0, 48000, 0}};
  for (const auto& row : rows) {
    auto refused = build_enhancement_chain(row.duration_us, row.rate, row.strength, false);
    ASSERT_FALSE(refused.ok()) << row.duration_us << " " << row.rate << " " << row.strength;
    EXPECT_EQ(refused.error().code, "NLE_AUDIO_ENHANCEMENT");
    EXPECT_EQ(vexlo::text_of_error(refused.error()), "Invalid audio enhancement settings");
  }
}

}  // namespace
