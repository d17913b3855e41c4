// The built-in sounds: exact formats and lengths, and the click's shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vexlo/nle/audio/builtin_sounds.h"
#include "vexlo/nle/audio/click_stem.h"

namespace vexlo::nle::audio {
namespace {

// Copies the bytes because the offset need not be aligned for the type. The value is read in the
// host's byte order, so the checks hold on a little-endian machine, as WAV fields are
// little-endian. The caller must make sure that four bytes remain at `at`.
std::uint32_t u32(std::string_view b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

TEST(BuiltinSounds, GalleryFilesHaveTheirExactSizes) {
  // Whole files with their 44 header bytes: pop has 30,720 bytes of sound, which is 7,680 stereo
  // frames or 160 ms.
  const std::map<std::string, std::size_t> sizes = {
      {"pop", 30'764},     {"tap", 17'324},    {"item", 92'212},     {"flow", 72'320},
      {"link", 130'660},   {"deny", 115'252},  {"lock", 17'392},     {"magic", 230'452},
      {"tick-1", 58'976},  {"tick-2", 84'284}, {"appear", 153'652},  {"whoosh", 65'324},
      {"node-up", 115'252}, {"confirm", 192'052}, {"multiply", 192'052}, {"soft-click", 9'644}};
  ASSERT_EQ(gallery_sounds().size(), 16u);
  for (const auto& [name, size] : sizes) {
    auto wav = gallery_sound_wav(name);
    ASSERT_TRUE(wav) << name;
    ASSERT_EQ(wav->size(), size) << name;
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
    // The RIFF length leaves out its own first 8 bytes, the data length below all 44 of the
    // header.
    EXPECT_EQ(u32(*wav, 4), size - 8);
    EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(*wav, 16), 16u);
    EXPECT_EQ(u16(*wav, 20), 1);   // PCM
    EXPECT_EQ(u16(*wav, 22), 2);   // stereo
    EXPECT_EQ(u32(*wav, 24), 48'000u);
    // Bytes per second: 48,000 frames of 4 bytes each.
    EXPECT_EQ(u32(*wav, 28), 192'000u);
    EXPECT_EQ(u16(*wav, 32), 4);
    EXPECT_EQ(u16(*wav, 34), 16);
    EXPECT_EQ(wav->substr(36, 4), "data");
    EXPECT_EQ(u32(*wav, 40), size - 44);
  }
  // Names match exactly, case included.
  EXPECT_FALSE(gallery_sound_wav("Pop"));
  EXPECT_FALSE(gallery_sound_wav("tick-3"));
  EXPECT_FALSE(gallery_sound_wav(""));
}

TEST(BuiltinSounds, ClickSampleShape) {
  const std::string& wav = click_sample_wav();
  // 47,648 bytes are 23,824 mono samples, a little under half a second.
  ASSERT_EQ(wav.size(), 44u + 47'648u);
  EXPECT_EQ(u16(wav, 22), 1);
  EXPECT_EQ(u32(wav, 24), 48'000u);
  EXPECT_EQ(u32(wav, 28), 96'000u);
  EXPECT_EQ(u16(wav, 32), 2);
  EXPECT_EQ(u32(wav, 40), 47'648u);
  const auto s = decode_click_sample();
  // Greatest magnitude in [from, to); `where` is left alone if the range is all zero.
  auto peak_in = [&](std::size_t from, std::size_t to, std::size_t* where) {
    float top = 0;
    for (std::size_t i = from; i < to; ++i)
      if (std::fabs(s[i]) > top) {
        top = std::fabs(s[i]);
        *where = i;
      }
    return top;
  };
  std::size_t press_at = 0, release_at = 0;
  EXPECT_NEAR(peak_in(0, 4800, &press_at), 0.077f, 0.002f);
  EXPECT_NEAR(press_at / 48.0, 26.0, 3.0);  // milliseconds
  // The first window ends at sample 4,800, or 100 ms, so the louder press cannot hide the release.
  EXPECT_NEAR(peak_in(4800, 12'400, &release_at), 0.042f, 0.002f);
  EXPECT_GE(release_at / 48.0, 125.0);
  EXPECT_LE(release_at / 48.0, 145.0);
  for (std::size_t i = 0; i < 286; ++i) ASSERT_EQ(s[i], 0.0f);
  // Exact zeros from 257 ms on, not merely quiet.
  for (std::size_t i = 48 * 257; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << i;
}

}  // namespace
}  // namespace vexlo::nle::audio
