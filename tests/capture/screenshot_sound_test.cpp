// WAV volume scaling, the sound table and the feedback command's checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "vexlo/capture/screenshot_sound.h"

namespace vexlo::capture {
namespace {

// Copies the number's bytes as they lie in memory, which gives the little-endian order of WAV only
// on a little-endian machine.
std::string le16(std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
std::string le32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The size field holds the body's length without the pad byte that follows an odd body: "abc" is
// stored as size 3 and takes 4 + 4 + 3 + 1 = 12 bytes.
std::string chunk(std::string_view id, std::string_view body) {
  std::string c(id);
  c += le32(static_cast<std::uint32_t>(body.size()));
  c += body;
  if (body.size() % 2) c += '\0';
  return c;
}

// One channel at 8000 Hz; the byte rate and block size follow from the bits, 16000 and 2 for 16
// bits. The body is 16 bytes, so the whole chunk is 24.
std::string fmt(std::uint16_t tag, std::uint16_t bits) {
  return chunk("fmt ", le16(tag) + le16(1) + le32(8000) + le32(8000 * bits / 8) + le16(bits / 8) + le16(bits));
}

// The RIFF size stays 0, so the scaling has to go by the real length of the bytes.
std::string wav(const std::string& chunks) { return "RIFF" + le32(0) + "WAVE" + chunks; }

std::string s16(std::initializer_list<std::int16_t> samples) {
  std::string out;
  for (auto s : samples) out += std::string(reinterpret_cast<const char*>(&s), 2);
  return out;
}

// Takes a copy, as the scaling works in place, and turns a refusal into text so that one
// comparison covers both outcomes.
std::string scaled(std::string bytes, std::uint8_t volume) {
  Status s = scale_screenshot_sound(bytes, volume);
  if (!s.ok()) return "ERR:" + s.error().message;
  return bytes;
}

// The data chunk's body of a scaled image (the last chunk in these files).
std::string tail(const std::string& bytes, std::size_t n) { return bytes.substr(bytes.size() - n); }

TEST(ScaleSound, SampleArithmetic) {
  // Halves are cut toward zero: 3 gives 1 and -3 gives -1, not -2.
  EXPECT_EQ(tail(scaled(wav(fmt(1, 16) + chunk("data", s16({-32768, 3, -3, 1000}))), 50), 8), s16({-16384, 1, -1, 500}));
  EXPECT_EQ(tail(scaled(wav(fmt(1, 16) + chunk("data", s16({-32768, 3}))), 100), 4), s16({-32768, 3}));
  EXPECT_EQ(tail(scaled(wav(fmt(1, 16) + chunk("data", s16({-32768, 3}))), 200), 4), s16({-32768, 3})) << "capped at 100";
  EXPECT_EQ(tail(scaled(wav(fmt(1, 16) + chunk("data", s16({-32768, 3}))), 0), 4), s16({0, 0}));
  // 8-bit samples are unsigned around 128: 0 is -128, halved to -64 and stored as 0x40; 0xff is
  // 127, which gives 63 and 0xbf. The fourth byte is padding and must stay 0, not be scaled as a
  // sample.
  EXPECT_EQ(tail(scaled(wav(fmt(1, 8) + chunk("data", std::string("\x00\xff\x80", 3))), 50), 4),
            std::string("\x40\xbf\x80\0", 4));
  EXPECT_EQ(tail(scaled(wav(fmt(1, 8) + chunk("data", std::string("\x00\xff", 2))), 0), 2), std::string("\x80\x80", 2));
  // 24 bits: -2 (0xFFFFFE) at 50 → -1; 8388607 at 50 → 4194303.
  EXPECT_EQ(tail(scaled(wav(fmt(1, 24) + chunk("data", std::string("\xfe\xff\xff\xff\xff\x7f", 6))), 50), 6),
            std::string("\xff\xff\xff\xff\xff\x3f", 6));
  std::int32_t big = -2147483647 - 1;
  std::string b32(reinterpret_cast<const char*>(&big), 4);
  std::int32_t half = -1073741824;
  // The lowest 32-bit sample times 50 does not fit in 32 bits, so this needs a wider product.
  EXPECT_EQ(tail(scaled(wav(fmt(1, 32) + chunk("data", b32)), 50), 4), std::string(reinterpret_cast<const char*>(&half), 4));
}

TEST(ScaleSound, ChunkWalkAndRefusals) {
  // data before fmt, and an odd LIST chunk with its pad byte before both.
  EXPECT_EQ(tail(scaled(wav(chunk("data", s16({100}))+ fmt(1, 16)), 50), 2 + 24).substr(0, 2), s16({50}));
  EXPECT_EQ(tail(scaled(wav(chunk("LIST", "abc") + fmt(1, 16) + chunk("data", s16({100}))), 50), 2), s16({50}));
  // Lengths are given where the bytes contain zeros. The first file is one byte short of the
  // 12-byte header; the second has 7 bytes after it, too few for a chunk header. The odd 16-bit
  // body is padded to 4 bytes, yet its stated size of 3 decides.
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {std::string("RIFF\0\0\0\0WAV", 11), "Screenshot sound is not a RIFF/WAVE file"},
      {std::string("RIFF\0\0\0\0WAVEabcdefg", 19), "Screenshot sound has no PCM format"},
      {wav(fmt(0xFFFE, 16) + chunk("data", s16({1}))), "Unsupported screenshot sound WAV format: 65534"},
      {wav(fmt(3, 32) + chunk("data", s16({1, 1}))), "Unsupported screenshot sound WAV format: 3"},
      {wav(fmt(1, 12) + chunk("data", s16({1}))), "Unsupported screenshot sound PCM depth: 12"},
      {wav(fmt(1, 16) + chunk("data", std::string("\1\2\3", 3))), "Screenshot sound has a truncated 16-bit PCM sample"},
      {wav(fmt(1, 24) + chunk("data", std::string("\1\2\3\4", 4))), "Screenshot sound has a truncated 24-bit PCM sample"},
      {wav(fmt(1, 32) + chunk("data", std::string("\1\2\3\4\5\6", 6))), "Screenshot sound has a truncated 32-bit PCM sample"},
      {wav(fmt(1, 16)), "Screenshot sound has no audio payload"},
      {wav(chunk("data", s16({1}))), "Screenshot sound has no PCM format"},
      {wav(fmt(1, 16) + "data" + le32(1000) + "ab"), "Screenshot sound chunk exceeds the WAV file"},
  };
  for (const Case& c : cases) EXPECT_EQ(scaled(c.bytes, 50), "ERR:" + c.error);
}

TEST(FeedbackSound, TableAndCommandChecks) {
  EXPECT_EQ(screenshot_sound_file_name("sound-5").value_or(""), "sound-5.wav");
  EXPECT_EQ(screenshot_sound_file_name("sound-7-mp3").value_or(""), "sound-7-mp3.wav");
  // Names must match the table exactly, case included, and gaps in the numbering are real:
  // "sound-4" is refused though "sound-4-mp3" exists.
  for (const char* bad : {"none", "sound-3", "Sound-2", "", "sound-4"}) EXPECT_FALSE(screenshot_sound_file_name(bad)) << bad;

  const char* t = std::getenv("VEXLO_TEST_TMP");
  SoundFolders empty{std::filesystem::path(t ? t : "/tmp") / "no-resources", ""};
  // "none" succeeds without any file, though it has no file name. Other names are checked against
  // the table before the disk, hence two different errors below.
  EXPECT_TRUE(play_screenshot_feedback("none", 50, empty).ok());
  auto unknown = play_screenshot_feedback("sound-3", 50, empty);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "Unknown screenshot sound");
  auto missing = play_screenshot_feedback("sound-6", 50, empty);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Screenshot sound is missing: sound-6.wav");
}

TEST(FeedbackSound, DeliveredSoundsAreScalablePcm) {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  for (const char* name : {"standard-1", "sound-2", "sound-4-mp3", "sound-5", "sound-6", "sound-7", "sound-7-mp3", "sound-8"}) {
    // The name is dereferenced unchecked, so each one listed must be in the table.
    const auto path = std::filesystem::path(build) / kSoundFolder / *screenshot_sound_file_name(name);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(scale_screenshot_sound(bytes, 40).ok()) << name;
  }
}

}  // namespace
}  // namespace vexlo::capture
