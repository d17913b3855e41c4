#include "vexlo/nle/reels/bleep_tone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vexlo::nle::reels {
namespace {

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint16_t u16_at(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
int sample(const std::string& b, std::size_t k) { return static_cast<std::int16_t>(u16_at(b, 44 + 2 * k)); }

TEST(BleepTone, HeaderDescribesHalfASecondOfMono16BitAt48k) {
  const std::string wav = synthesize_bleep_tone();
  ASSERT_EQ(wav.size(), 48044u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 48036u);
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(wav.substr(12, 4), "fmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1u);
  EXPECT_EQ(u16_at(wav, 22), 1u);
  EXPECT_EQ(u32_at(wav, 24), 48000u);
  EXPECT_EQ(u32_at(wav, 28), 96000u);
  EXPECT_EQ(u16_at(wav, 32), 2u);
  EXPECT_EQ(u16_at(wav, 34), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 48000u);
}

TEST(BleepTone, SamplesFadeInAndOutAndPeakAt11600) {
  const std::string wav = synthesize_bleep_tone();
  ASSERT_EQ(wav.size(), 48044u);
  EXPECT_EQ(sample(wav, 0), 0);
  EXPECT_EQ(sample(wav, 23999), 0);
  int peak = 0;
  for (std::size_t k = 0; k < 24000; ++k) peak = std::max(peak, std::abs(sample(wav, k)));
  EXPECT_EQ(peak, 11600);
  // The fades: 1 kHz at 48 kHz repeats every 48 samples, so sample 252 lies
  // on the crest (k ≡ 12 mod 48) past the fade-in, sample 12 inside it.
  EXPECT_EQ(sample(wav, 252), 11600);
  EXPECT_EQ(sample(wav, 12), 580);  // 11600 × 12/240
  // Sample 240 is the first at full amplitude; there the tone's phase is 0.
  EXPECT_EQ(sample(wav, 240), 0);
  EXPECT_EQ(sample(wav, 23759 - 11), -11600);  // 23748 ≡ 36 mod 48: the trough, still full
  EXPECT_LT(std::abs(sample(wav, 23999 - 12)), 11600);
}

TEST(BleepTone, EveryCallGivesTheSameBytes) {
  const std::string first = synthesize_bleep_tone();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(synthesize_bleep_tone(), first);
}

}  // namespace
}  // namespace vexlo::nle::reels
