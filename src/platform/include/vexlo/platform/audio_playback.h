#pragma once
// A stream of sound played through the desktop's sound server as it is
// written, for sound made while it plays (the editor's preview). The stream
// exists on the server from `open_audio_playback` until it is destroyed.
// One opened held is silent on the server, its first sound queued, until
// `start`: what a start must not wait for (the server's stream, the first
// sound) is ready before it.
//
// One stream is used by the one thread that opened it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::platform {

inline constexpr const char* kAudioPlaybackError = "AUDIO_PLAYBACK";

class AudioPlaybackStream {
 public:
  virtual ~AudioPlaybackStream() = default;
  // Interleaved 32-bit float frames of the stream's channels. Returns once
  // the server has room for them: at most the stream's buffer is ahead of
  // what is heard. Refused for a held stream until its start.
  virtual Status write(const float* samples, std::size_t frames) = 0;
  // Hands the server, without waiting, what of `frames` it takes now (a
  // held stream: as much as keeps it silent); the frames it took.
  virtual Result<std::size_t> queue(const float* samples, std::size_t frames) = 0;
  // How long from now until a frame written now is heard, in microseconds:
  // what is queued and the output's own delay.
  virtual Result<std::uint64_t> latency_us() = 0;
  // Drops what is queued and not yet heard, so the sound stops at once.
  virtual void discard() = 0;
  // Lets a held stream go: the write that follows plays it, what was queued
  // first; nothing for a stream not held.
  virtual Status start() = 0;
};

// How a stream begins: playing once its buffer is full, or held (silent)
// until its `start`, its first sound handed to it by `queue`.
enum class AudioPlaybackStart { at_once, held };

// A playback stream on the default output, named `name` to the server
// (shown in its mixers), at `rate` frames a second, with about `buffer_us`
// of sound queued ahead of what is heard.
Result<std::unique_ptr<AudioPlaybackStream>> open_audio_playback(
    std::string_view name, std::uint32_t rate, std::uint16_t channels, std::uint32_t buffer_us,
    AudioPlaybackStart start = AudioPlaybackStart::at_once);

}  // namespace vexlo::platform
