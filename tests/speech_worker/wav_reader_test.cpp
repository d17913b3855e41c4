// The WAV reader on files written by ffmpeg and on files built by hand to
// sit exactly on each rule's edge.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "vexlo/speech_worker/wav_reader.h"
#include "vexlo/speech_worker/worker_error.h"
#include "worker_harness.h"

namespace {
using namespace vexlo::speech_worker;
namespace fs = std::filesystem;

// Shifts the bytes out lowest first, so the result does not depend on the byte order of the
// machine. The braces build the string from four characters, which keeps zero bytes.
std::string le32(std::uint32_t v) {
  return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}
std::string le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }

// The size field counts the body alone, not the pad byte that brings an odd body to an even
// length: "abc" is written with size 3 and takes 8 + 3 + 1 = 12 bytes. The id must have four
// characters, hence the space in "fmt ".
std::string chunk(const std::string& id, const std::string& body, bool pad = true) {
  std::string c = id + le32(static_cast<std::uint32_t>(body.size())) + body;
  if (pad && (body.size() & 1)) c.push_back('\0');
  return c;
}

// The defaults describe the one format the reader accepts, in 16 bytes, with byte rate 16000 * 2 =
// 32000. A test overrides just the fields it wants to be wrong.
std::string fmt_body(std::uint16_t tag = 1, std::uint16_t channels = 1, std::uint32_t rate = 16000,
                     std::uint32_t byte_rate = 32000, std::uint16_t align = 2, std::uint16_t bits = 16) {
  return le16(tag) + le16(channels) + le32(rate) + le32(byte_rate) + le16(align) + le16(bits);
}

// RIFF header (with a size that fits unless `riff_delta` says otherwise) and chunks.
std::string riff(const std::string& chunks, int riff_delta = 0) {
  // The RIFF size counts what follows its own field: the four bytes of "WAVE" and the chunks. A
  // delta of -1 or +1 makes it disagree with the real length by one byte.
  return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4 + riff_delta)) + "WAVE" + chunks;
}

std::string pcm(std::size_t samples) { return std::string(samples * 2, '\0'); }

// The stream is a temporary that is closed at the end of its statement, so the bytes are in the
// file before the path is returned.
fs::path write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  const fs::path p = dir / name;
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

// Encodes one second of a sine tone. The caller's arguments go between the input and the output
// name, where ffmpeg applies them to the output.
fs::path ffmpeg_wav(const fs::path& dir, const std::string& name, const std::vector<std::string>& args) {
  const fs::path out = dir / name;
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                "-i", "sine=frequency=440:duration=1"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out.string());
  speech_test::run_tool(argv);
  return out;
}

// The error message, or "" when the file reads.
std::string outcome(const fs::path& path, std::size_t* samples = nullptr) {
  try {
    const std::vector<float> s = read_wav_pcm16(path);
    // Written only on success; after a refusal the caller's count keeps its earlier value.
    if (samples) *samples = s.size();
    return "";
  } catch (const WorkerError& e) {
    // Every refusal passes through here, so the code and the retry flag are checked for each bad
    // file while the tests compare messages alone.
    EXPECT_EQ(e.code(), "invalid-audio");
    EXPECT_FALSE(e.retryable());
    return e.message();
  }
}

// Searches the raw bytes of the whole file for the id and does not walk the chunks.
bool has_chunk(const fs::path& path, const std::string& id) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(id) != std::string::npos;
}

TEST(WavReaderTest, FilesWrittenByFfmpeg) {
  const fs::path dir = speech_test::scratch("wav-ffmpeg");
  // ffmpeg writes its encoder name in a LIST chunk before the data.
  const fs::path good = ffmpeg_wav(dir, "good.wav", {"-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le"});
  // Makes sure the extra chunk is really there; otherwise the success below would not show that
  // the reader skips it.
  ASSERT_TRUE(has_chunk(good, "LIST"));
  std::size_t samples = 0;
  EXPECT_EQ(outcome(good, &samples), "");
  EXPECT_EQ(samples, 16000u);

  const std::string wrong = "Expected 16 kHz mono signed PCM16";
  // Each of these files departs from the accepted format in one property: rate, channel count,
  // sample type or sample width. All four get the same message.
  EXPECT_EQ(outcome(ffmpeg_wav(dir, "44k.wav", {"-ar", "44100", "-ac", "1", "-c:a", "pcm_s16le"})), wrong);
  EXPECT_EQ(outcome(ffmpeg_wav(dir, "stereo.wav", {"-ar", "16000", "-ac", "2", "-c:a", "pcm_s16le"})), wrong);
  EXPECT_EQ(outcome(ffmpeg_wav(dir, "float.wav", {"-ar", "16000", "-ac", "1", "-c:a", "pcm_f32le"})), wrong);
  EXPECT_EQ(outcome(ffmpeg_wav(dir, "u8.wav", {"-ar", "16000", "-ac", "1", "-c:a", "pcm_u8"})), wrong);
}

TEST(WavReaderTest, FilesBuiltByHand) {
  const fs::path dir = speech_test::scratch("wav-hand");
  const std::string fmt = chunk("fmt ", fmt_body());
  const std::string data1s = chunk("data", pcm(16000));

  struct Case {
    std::string name;
    std::string bytes;
    std::string message;  // "" = accepted
  };
  // Some cases depend on exact sizes. "minimal-44" is 12 + 24 + 8 bytes and gets as far as the
  // data check, while "too-small", with 32 bytes, fails on file size. The LIST body is 17 bytes,
  // so it is padded. "data-past-end" announces 40,000 bytes where 32,000 follow. The three
  // "trailing-bytes" are too few for a chunk header and are ignored.
  const Case cases[] = {
      {"minimal-44", riff(fmt + chunk("data", "")), "Invalid WAV data length"},
      {"one-sample", riff(fmt + chunk("data", pcm(1))), ""},
      {"odd-data", riff(fmt + chunk("data", std::string(3, '\0'))), "Invalid WAV data length"},
      {"second-data", riff(fmt + data1s + chunk("data", pcm(10))), "Invalid WAV data length"},
      {"data-first", riff(data1s + fmt), ""},
      {"list-skipped", riff(fmt + chunk("LIST", "INFOISFT" + le32(5) + "vexlo\0") + data1s), ""},
      {"odd-unknown-padded", riff(chunk("junk", "abc") + fmt + data1s), ""},
      {"fmt-18", riff(chunk("fmt ", fmt_body() + le16(0)) + data1s), ""},
      {"fmt-14", riff(chunk("fmt ", fmt_body().substr(0, 14)) + data1s), "Expected 16 kHz mono signed PCM16"},
      {"two-fmt", riff(fmt + fmt + data1s), "Expected 16 kHz mono signed PCM16"},
      {"extensible", riff(chunk("fmt ", fmt_body(0xFFFE)) + data1s), "Expected 16 kHz mono signed PCM16"},
      {"44100", riff(chunk("fmt ", fmt_body(1, 1, 44100, 88200)) + data1s), "Expected 16 kHz mono signed PCM16"},
      {"byte-rate", riff(chunk("fmt ", fmt_body(1, 1, 16000, 16000)) + data1s), "Expected 16 kHz mono signed PCM16"},
      {"riff-short", riff(fmt + data1s, -1), "Invalid WAV header"},
      {"riff-long", riff(fmt + data1s, +1), "Invalid WAV header"},
      {"not-riff", "RIFX" + riff(fmt + data1s).substr(4), "Invalid WAV header"},
      {"not-wave", riff(fmt + data1s).replace(8, 4, "AVI "), "Invalid WAV header"},
      {"data-past-end", riff(fmt + "data" + le32(40000) + pcm(16000)), "Truncated WAV chunk"},
      {"first-chunk-past-end", riff("fmt " + le32(0x7FFFFFF0) + fmt_body() + data1s), "Truncated WAV chunk"},
      {"no-fmt", riff(data1s + chunk("junk", "abcd")), "WAV format/data missing"},
      {"no-data", riff(fmt + chunk("junk", std::string(40, 'j'))), "WAV format/data missing"},
      {"trailing-bytes", riff(fmt + data1s + "abc"), ""},
      {"too-small", std::string("RIFF") + le32(32) + "WAVE" + fmt.substr(0, 20), "WAV must contain at most 600 seconds of mono PCM16"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message; as the check below is an EXPECT, the remaining cases
    // still run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(write(dir, c.name + ".wav", c.bytes)), c.message);
  }
  // A missing file and a folder are refused with the message used for a wrong file size, not with
  // one of their own.
  EXPECT_EQ(outcome(dir / "absent.wav"), "WAV must contain at most 600 seconds of mono PCM16");
  EXPECT_EQ(outcome(dir), "WAV must contain at most 600 seconds of mono PCM16");
}

TEST(WavReaderTest, SixHundredSecondsAndOneSampleMore) {
  const fs::path dir = speech_test::scratch("wav-limit");
  const std::string fmt = chunk("fmt ", fmt_body());
  const fs::path longest = write(dir, "600s.wav", riff(fmt + chunk("data", pcm(9600000))));
  // 600 s * 16,000 samples * 2 bytes = 19,200,000 bytes of data, plus 44 bytes of headers.
  EXPECT_EQ(fs::file_size(longest), 19200044u);
  std::size_t samples = 0;
  EXPECT_EQ(outcome(longest, &samples), "");
  EXPECT_EQ(samples, 9600000u);
  // One sample more adds just two bytes, which the file-size check lets through, so the data
  // length check has to refuse it. The last file goes over the size bound with a junk chunk of 1
  // MiB and one byte, although its data is still of legal length.
  EXPECT_EQ(outcome(write(dir, "600s+1.wav", riff(fmt + chunk("data", pcm(9600001))))),
            "Invalid WAV data length");
  // Past the file-size bound the reader does not even open the file.
  EXPECT_EQ(outcome(write(dir, "huge.wav", riff(fmt + chunk("data", pcm(9600000)) + chunk("junk", std::string(1048577, 'j'))))),
            "WAV must contain at most 600 seconds of mono PCM16");
}

TEST(WavReaderTest, SamplesScaleByTwoToTheMinus15) {
  // As signed 16-bit values these are -32768, 32767, 0, -1 and 16384: both ends of the range,
  // zero, the smallest negative step and one half.
  const std::string body = le16(0x8000) + le16(0x7FFF) + le16(0) + le16(0xFFFF) + le16(0x4000);
  // The four zero bytes after the data are counted in the RIFF size but are too short for a chunk
  // header; they must not turn into samples.
  const std::vector<float> s = parse_wav_pcm16(riff(chunk("fmt ", fmt_body()) + chunk("data", body) + std::string(4, '\0'), 0));
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], -1.0f);
  // 32767 / 32768. Dividing a 16-bit value by a power of two is exact in a float, so the test can
  // compare for equality.
  EXPECT_EQ(s[1], 0.999969482421875f);
  EXPECT_EQ(s[2], 0.0f);
  EXPECT_EQ(s[3], -1.0f / 32768);
  EXPECT_EQ(s[4], 0.5f);
}

}  // namespace
