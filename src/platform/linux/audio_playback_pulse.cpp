// Playback streams through PulseAudio's simple API (PipeWire answers it
// too). Its blocking write is the pacing: the server takes sound as fast as
// the buffer asked for drains.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <string>

#include "vexlo/platform/audio_playback.h"

namespace vexlo::platform {
namespace {

class PulsePlayback final : public AudioPlaybackStream {
 public:
  PulsePlayback(pa_simple* stream, std::size_t frame_bytes) : stream_(stream), frame_bytes_(frame_bytes) {}
  ~PulsePlayback() override { pa_simple_free(stream_); }
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  Status write(const float* samples, std::size_t frames) override {
    int error = 0;
    if (frames == 0) return {};
    if (pa_simple_write(stream_, samples, frames * frame_bytes_, &error) < 0)
      return make_error(kAudioPlaybackError, pa_strerror(error));
    return {};
  }

  Result<std::uint64_t> latency_us() override {
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
    if (latency == static_cast<pa_usec_t>(-1)) return make_error(kAudioPlaybackError, pa_strerror(error));
    return static_cast<std::uint64_t>(latency);
  }

  void discard() override {
    int error = 0;
    (void)pa_simple_flush(stream_, &error);
  }

 private:
  pa_simple* stream_;
  std::size_t frame_bytes_;
};

}  // namespace

Result<std::unique_ptr<AudioPlaybackStream>> open_audio_playback(std::string_view name, std::uint32_t rate,
                                                                 std::uint16_t channels, std::uint32_t buffer_us) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = rate;
  spec.channels = static_cast<std::uint8_t>(channels);
  if (!pa_sample_spec_valid(&spec)) return make_error(kAudioPlaybackError, "invalid sample format");
  // A short buffer keeps what is heard close to what was written last; the
  // playing starts once it is full.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(buffer_us, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int error = 0;
  const std::string stream_name(name);
  pa_simple* stream = pa_simple_new(nullptr, "Vexlo", PA_STREAM_PLAYBACK, nullptr, stream_name.c_str(), &spec,
                                    nullptr, &attr, &error);
  if (!stream) return make_error(kAudioPlaybackError, pa_strerror(error));
  return std::unique_ptr<AudioPlaybackStream>(std::make_unique<PulsePlayback>(stream, pa_frame_size(&spec)));
}

}  // namespace vexlo::platform
