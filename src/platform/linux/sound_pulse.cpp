// Sounds through PulseAudio's simple API (PipeWire answers it too): one
// stream per sound, written whole and drained before the call returns.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "vexlo/platform/sound.h"

namespace vexlo::platform {
namespace {

constexpr const char* kSoundError = "SOUND";

// memcpy allows any alignment, which matters because chunk fields can lie at odd addresses within
// the caller's buffer.
std::uint32_t le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::uint16_t le16(const char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

// Walks the chunks once, remembering the format and the sample bytes, and opens a stream only
// after both have been checked. Unknown chunks are skipped.
Status play_wav_memory(std::string_view wav) {
  if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE")
    return make_error(kSoundError, "not a RIFF/WAVE file");
  std::uint16_t tag = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::string_view data;
  bool format_seen = false;
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    const std::string_view id = wav.substr(at, 4);
    const std::uint64_t size = le32(wav.data() + at + 4);
    const std::size_t body = at + 8;
    // Subtracting avoids the overflow that body + size could have; the loop condition guarantees
    // that body is not past the end.
    if (size > wav.size() - body) return make_error(kSoundError, "a chunk runs past the end of the file");
    if (id == "fmt " && size >= 16) {
      tag = le16(wav.data() + body);
      channels = le16(wav.data() + body + 2);
      rate = le32(wav.data() + body + 4);
      bits = le16(wav.data() + body + 14);
      format_seen = true;
    } else if (id == "data") {
      data = wav.substr(body, size);
    }
    // Chunks are padded to an even length that their size field leaves out: a 5-byte body at 20
    // puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  // Tag 1 is integer PCM; others, such as 3 for floating point, are refused.
  if (!format_seen || tag != 1) return make_error(kSoundError, "no integer PCM format");
  if (data.empty()) return make_error(kSoundError, "no audio payload");
  pa_sample_spec spec{};
  switch (bits) {
    case 8: spec.format = PA_SAMPLE_U8; break;
    case 16: spec.format = PA_SAMPLE_S16LE; break;
    case 24: spec.format = PA_SAMPLE_S24LE; break;
    case 32: spec.format = PA_SAMPLE_S32LE; break;
    default: return make_error(kSoundError, "unsupported PCM depth " + std::to_string(bits));
  }
  spec.channels = static_cast<std::uint8_t>(channels);
  spec.rate = rate;
  if (!pa_sample_spec_valid(&spec)) return make_error(kSoundError, "invalid sample format");
  // A short target buffer: the sound starts at once and the drain does not
  // wait out the server's default two seconds of latency.
  pa_buffer_attr attr;
  // The value -1 leaves a field to the server's default.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // 40000 microseconds of sound: for 16-bit stereo at 48000 Hz that is 1920 frames of 4 bytes, or
  // 7680 bytes.
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40000, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int error = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "Vexlo", PA_STREAM_PLAYBACK, nullptr, "Screenshot feedback", &spec, nullptr, &attr, &error);
  if (!stream) return make_error(kSoundError, pa_strerror(error));
  // Whole frames only: a trailing partial frame would be refused.
  const std::size_t frame = pa_frame_size(&spec);
  // With 4-byte frames, 1003 bytes of data are cut to 1000.
  const std::size_t length = data.size() - data.size() % frame;
  Status result;
  // The drain waits until the server has played what was written; freeing the stream earlier could
  // cut the sound off. It is skipped when the write fails, so error keeps the write's reason.
  if (pa_simple_write(stream, data.data(), length, &error) < 0 || pa_simple_drain(stream, &error) < 0)
    result = make_error(kSoundError, pa_strerror(error));
  pa_simple_free(stream);
  return result;
}

}  // namespace vexlo::platform
