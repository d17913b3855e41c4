/*
 * Builds WAV files byte by byte and measures what share of a time range holds audible sound. The
 * chunk helpers are joined and wrapped by wav(), and the bytes go straight to the measuring
 * function or, for the size limit and read errors, through a file in a temporary folder. Malformed
 * headers, chunks and ranges are each matched to their error text. A last test reads percentages
 * from the recogniser's progress lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vexlo/core/error_text.h"
#include "vexlo/nle/speech/mixed/window_audio.h"

namespace {

using namespace vexlo::nle::speech::mixed;

// WAV numbers are little-endian, so the low byte goes first whatever the host's own order is.
void put16(std::string& o, std::uint16_t v) { o += static_cast<char>(v & 0xFF); o += static_cast<char>(v >> 8); }
void put32(std::string& o, std::uint32_t v) { for (int i = 0; i < 4; ++i) o += static_cast<char>((v >> (8 * i)) & 0xFF); }

std::string fmt_chunk(std::uint32_t rate) {
  std::string o = "fmt ";
  put32(o, 16);
  // PCM format, one channel, the sample rate, bytes per second, bytes per sample frame and bits
  // per sample. At 16,000 Hz with two bytes a sample the byte rate is 32,000.
  put16(o, 1); put16(o, 1); put32(o, rate); put32(o, rate * 2); put16(o, 2); put16(o, 16);
  return o;
}
// A declared size of 0 means the true size of the samples; any other value is written as it
// stands, which lets a test claim more data than follows.
std::string data_chunk(const std::vector<std::int16_t>& samples, std::uint32_t declared = 0) {
  std::string o = "data";
  put32(o, declared ? declared : static_cast<std::uint32_t>(samples.size() * 2));
  for (std::int16_t s : samples) put16(o, static_cast<std::uint16_t>(s));
  return o;
}
std::string wav(const std::string& chunks) {
  std::string o = "RIFF";
  // The RIFF size counts everything after itself, so the four bytes of "WAVE" are added to the
  // chunks.
  put32(o, static_cast<std::uint32_t>(chunks.size() + 4));
  return o + "WAVE" + chunks;
}

TEST(MixedWindowAudio, ActivityThresholdAndChunks) {
  // Four frames: 185 (just above -45 dBFS), 184 (below), silence, -185.
  std::vector<std::int16_t> s;
  // At 16 kHz, 320 samples make 20 ms, so the four frames fill 80,000 us. Full scale 32,768 at -45
  // dBFS is about 184.3, which 185 exceeds and 184 does not. The level ignores the sign, so -185
  // counts too and two of four frames are active.
  for (std::int16_t v : {185, 184, 0, -185}) s.insert(s.end(), 320, v);
  // A chunk the reader has no use for, placed before the format, has to be stepped over by its
  // length. The explicit count of 4 keeps the zero bytes in the string.
  const std::string list = "LIST" + std::string("\x04\0\0\0", 4) + "INFO";
  auto ratio = measure_wav_bytes_activity(wav(list + fmt_chunk(16000) + data_chunk(s)), 0, 80'000);
  ASSERT_TRUE(ratio) << text_of_error(ratio.error());
  EXPECT_DOUBLE_EQ(*ratio, 0.5);
  // The core cut at the last sample; a core past the samples has none.
  EXPECT_DOUBLE_EQ(*measure_wav_bytes_activity(wav(fmt_chunk(16000) + data_chunk(s)), 60'000, 10'000'000), 1.0);
  // 80,000 us is sample 1280, exactly the number of samples present, so the range starts where the
  // audio ends.
  EXPECT_EQ(measure_wav_bytes_activity(wav(fmt_chunk(16000) + data_chunk(s)), 80'000, 90'000).error(),
            (vexlo::Error{"SPEECH_MIXED_AUDIO_INVALID", "Mixed audio range has no samples"}));
  EXPECT_DOUBLE_EQ(*measure_wav_bytes_activity(wav(fmt_chunk(16000) + data_chunk(std::vector<std::int16_t>(400'000))), 0, 25'000'000), 0.0);
}

TEST(MixedWindowAudio, RefusalTable) {
  // 640 samples are 40 ms of steady, clearly audible sound and 1280 bytes of data.
  const std::vector<std::int16_t> s(640, 1000);
  // The last rows cover a data chunk that claims 100,000 bytes, a second data chunk, a range whose
  // start equals its end, and a data size of 3 bytes plus padding, which is no whole number of
  // 16-bit samples.
  const struct {
    std::string bytes;
    std::uint64_t from, to;
    const char* error;
  } rows[] = {
      {"RIFF", 0, 1, "Mixed audio must be RIFF PCM"},
      {"RIFF\0\0\0\0WAVX", 0, 1, "Mixed audio must be RIFF PCM"},
      {std::string("RIFF\0\0\0\0WAVEfmt", 15), 0, 1, "Mixed audio must be 16kHz mono PCM16"},
      {wav(fmt_chunk(44100) + data_chunk(s)), 0, 1000, "Mixed audio must be 16kHz mono PCM16"},
      {wav(fmt_chunk(16000)), 0, 1000, "Mixed audio must be 16kHz mono PCM16"},
      {wav(fmt_chunk(16000) + data_chunk(s, 100000)), 0, 1000, "Truncated mixed WAV chunk"},
      {wav(fmt_chunk(16000) + data_chunk(s) + data_chunk(s)), 0, 1000, "Duplicate mixed WAV data"},
      {wav(fmt_chunk(16000) + data_chunk(s)), 1000, 1000, "Invalid mixed PCM range"},
      {wav(fmt_chunk(16000) + "data" + std::string("\x03\0\0\0abc\0", 8)), 0, 1000, "Invalid mixed PCM range"},
  };
  for (const auto& row : rows) {
    auto refused = measure_wav_bytes_activity(row.bytes, row.from, row.to);
    ASSERT_FALSE(refused) << row.error;
    EXPECT_EQ(refused.error().code, "SPEECH_MIXED_AUDIO_INVALID") << row.error;
    EXPECT_EQ(text_of_error(refused.error()), row.error);
  }
  // The file reader keeps its bound.
  const auto dir = std::filesystem::temp_directory_path() / ("vexlo-window-audio-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // One byte over the limit. The content is no WAV at all, so getting the size error shows that
  // the bound is applied before the bytes are parsed. The temporary stream closes at the end of
  // the statement, so the file is complete when it is read.
  std::ofstream(dir / "big.wav", std::ios::binary) << std::string(kMaxWindowWavBytes + 1, 'x');
  EXPECT_EQ(measure_window_audio_activity(dir / "big.wav", 0, 1).error(),
            (vexlo::Error{"SPEECH_MIXED_AUDIO_TOO_LARGE", "Mixed audio exceeds bounded window size"}));
  auto missing = measure_window_audio_activity(dir / "missing.wav", 0, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "SPEECH_MIXED_AUDIO_UNREADABLE");
  // The start of the text is fixed; what follows it is the system's own reason.
  EXPECT_EQ(text_of_error(missing.error()).rfind("Read mixed audio: ", 0), 0u);
  std::ofstream(dir / "ok.wav", std::ios::binary) << wav(fmt_chunk(16000) + data_chunk(s));
  EXPECT_DOUBLE_EQ(*measure_window_audio_activity(dir / "ok.wav", 0, 40'000), 1.0);
  std::filesystem::remove_all(dir);
}

TEST(MixedWindowAudio, ProgressLines) {
  // Spaces before the number and before the percent sign are accepted, as is a fraction, and 100
  // is still in range.
  EXPECT_EQ(parse_whisper_progress_line("whisper_print_progress_callback: progress =  45%"), 45.0);
  EXPECT_EQ(parse_whisper_progress_line("progress = 12.5 %"), 12.5);
  EXPECT_EQ(parse_whisper_progress_line("progress = 100%"), 100.0);
  // Two readings on one line are ambiguous, so neither is used.
  EXPECT_EQ(parse_whisper_progress_line("progress = 5% progress = 7%"), std::nullopt);
  // Values outside 0 to 100, a missing percent sign and a missing or non-numeric value give no
  // progress at all, not a clamped one.
  for (const char* none : {"progress = 101%", "progress = 45", "progress =%", "progress = -1%", "no progress", "progress = x%"})
    EXPECT_EQ(parse_whisper_progress_line(none), std::nullopt) << none;
}

}  // namespace
