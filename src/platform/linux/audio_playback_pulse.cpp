// Playback streams through PulseAudio's asynchronous API on a threaded main
// loop of their own (PipeWire answers it too), as its simple API does, with
// one thing that one lacks: a stream opened held, so its opening and its
// first sound can be made ready ahead and a start only lets it go. The
// server plays a stream once its queue reaches the buffer's start level; a
// held stream is queued to just below that level, and the start's first
// write crosses it, so the stream starts as a fresh one does. (Corking it
// instead makes the server rewind its output at the start, and what the
// output had already rendered of that moment loses the stream's first
// milliseconds.) The blocking write is the pacing: the server takes sound
// as fast as the buffer asked for drains.
#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>

#include "vexlo/platform/audio_playback.h"

namespace vexlo::platform {
namespace {

Error server_error(pa_context* context) {
  return make_error(kAudioPlaybackError, pa_strerror(context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED));
}

class PulsePlayback final : public AudioPlaybackStream {
 public:
  explicit PulsePlayback(std::size_t frame_bytes) : frame_bytes_(frame_bytes) {}
  ~PulsePlayback() override { close(); }
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  Status open(const std::string& name, const pa_sample_spec& spec, const pa_buffer_attr& attr, bool held) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return make_error(kAudioPlaybackError, "no PulseAudio main loop");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Vexlo");
    if (!context_) return make_error(kAudioPlaybackError, "no PulseAudio context");
    pa_context_set_state_callback(context_, &PulsePlayback::wake, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return server_error(context_);
    Lock lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) return make_error(kAudioPlaybackError, "the PulseAudio loop did not start");
    VX_TRY(wait_context_ready());
    stream_ = pa_stream_new(context_, name.c_str(), &spec, nullptr);
    if (!stream_) return server_error(context_);
    pa_stream_set_state_callback(stream_, &PulsePlayback::wake_stream, this);
    pa_stream_set_write_callback(stream_, &PulsePlayback::wake_request, this);
    pa_stream_set_latency_update_callback(stream_, &PulsePlayback::wake_stream, this);
    held_ = held;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return server_error(context_);
    VX_TRY(wait_stream_ready());
    // What the server settled on; a held stream stays a frame short of it.
    const pa_buffer_attr* settled = pa_stream_get_buffer_attr(stream_);
    if (!settled) return server_error(context_);
    held_room_ = settled->prebuf > frame_bytes_ ? settled->prebuf - settled->prebuf % frame_bytes_ - frame_bytes_ : 0;
    return {};
  }

  Status write(const float* samples, std::size_t frames) override {
    Lock lock(loop_);
    // A held stream is let go by `start`, not by a write.
    if (held_) return make_error(kAudioPlaybackError, "the stream is held");
    const char* bytes = reinterpret_cast<const char*>(samples);
    std::size_t rest = frames * frame_bytes_;
    while (rest > 0) {
      VX_ASSIGN_OR_RETURN(std::size_t n, put(bytes, rest));
      if (n == 0) pa_threaded_mainloop_wait(loop_);
      bytes += n;
      rest -= n;
    }
    return {};
  }

  Result<std::size_t> queue(const float* samples, std::size_t frames) override {
    Lock lock(loop_);
    std::size_t size = frames * frame_bytes_;
    if (held_) size = std::min(size, held_room_);
    VX_ASSIGN_OR_RETURN(std::size_t n, put(reinterpret_cast<const char*>(samples), size));
    if (held_) held_room_ -= n;
    return n / frame_bytes_;
  }

  // Not waited for when the server's timing is not in (just after a start
  // that can take as long as the queue lasts, which meanwhile runs dry):
  // the caller reckons without it.
  Result<std::uint64_t> latency_us() override {
    Lock lock(loop_);
    VX_TRY(check_alive());
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) < 0) return server_error(context_);
    return negative ? 0 : std::uint64_t{latency};
  }

  Status start() override {
    Lock lock(loop_);
    VX_TRY(check_alive());
    // The next write plays it.
    held_ = false;
    return {};
  }

  void discard() override {
    Lock lock(loop_);
    if (check_alive().ok()) (void)complete(pa_stream_flush(stream_, &PulsePlayback::done, this));
  }

 private:
  struct Lock {
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    pa_threaded_mainloop* loop;
  };

  static void wake(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(self)->loop_, 0); }
  static void wake_stream(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(self)->loop_, 0);
  }
  static void wake_request(pa_stream*, std::size_t, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(self)->loop_, 0);
  }
  static void done(pa_stream*, int success, void* self) {
    auto* p = static_cast<PulsePlayback*>(self);
    p->last_success_ = success;
    pa_threaded_mainloop_signal(p->loop_, 0);
  }

  Status wait_context_ready() {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return {};
      if (!PA_CONTEXT_IS_GOOD(state)) return server_error(context_);
      pa_threaded_mainloop_wait(loop_);
    }
  }
  Status wait_stream_ready() {
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return {};
      if (!PA_STREAM_IS_GOOD(state)) return server_error(context_);
      pa_threaded_mainloop_wait(loop_);
    }
  }
  // Hands the server what its buffer has room for, in whole frames, and
  // returns how many bytes that was.
  Result<std::size_t> put(const char* bytes, std::size_t size) {
    VX_TRY(check_alive());
    const std::size_t room = pa_stream_writable_size(stream_);
    if (room == static_cast<std::size_t>(-1)) return server_error(context_);
    const std::size_t n = std::min(size, room - room % frame_bytes_);
    if (n > 0 && pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return server_error(context_);
    return n;
  }
  // The connection and the stream still stand (the server may have gone).
  Status check_alive() {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
      return server_error(context_);
    return {};
  }
  // Waits for one operation to end, as long as the connection stands.
  Status complete(pa_operation* operation) {
    if (!operation) return server_error(context_);
    last_success_ = 0;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      if (!check_alive().ok()) break;
      pa_threaded_mainloop_wait(loop_);
    }
    const bool ended = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    if (!ended || !last_success_) return server_error(context_);
    return {};
  }

  void close() {
    // The loop's thread is joined first, so nothing calls back while the
    // stream and the connection are let go (the server drops the stream).
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
    stream_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::size_t frame_bytes_;
  bool held_ = false;
  std::size_t held_room_ = 0;  // bytes a held stream still takes, short of its start level
  int last_success_ = 0;
};

}  // namespace

Result<std::unique_ptr<AudioPlaybackStream>> open_audio_playback(std::string_view name, std::uint32_t rate,
                                                                 std::uint16_t channels, std::uint32_t buffer_us,
                                                                 AudioPlaybackStart start) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = rate;
  spec.channels = static_cast<std::uint8_t>(channels);
  if (!pa_sample_spec_valid(&spec)) return make_error(kAudioPlaybackError, "invalid sample format");
  // A short buffer keeps what is heard close to what was written last; the
  // playing starts once it is full (or, for a held stream, at its start).
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(buffer_us, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  auto stream = std::make_unique<PulsePlayback>(pa_frame_size(&spec));
  VX_TRY(stream->open(std::string(name), spec, attr, start == AudioPlaybackStart::held));
  return std::unique_ptr<AudioPlaybackStream>(std::move(stream));
}

}  // namespace vexlo::platform
