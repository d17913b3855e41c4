// Recording sources through PulseAudio (PipeWire answers it too). Each
// service owns a plain main loop that only its own thread iterates: the
// recording's capture thread polls every few milliseconds anyway, so the
// loop runs there without a second thread or locks.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>

#include "vexlo/platform/audio_endpoints.h"

namespace vexlo::platform {
namespace {

// Lists PulseAudio sinks and sources, resolves the default one and records from a chosen one,
// handing out packets stamped on the monotonic clock. `connect_audio_endpoints` gives a loop and a
// context to a `PulseService`, whose queries start an asynchronous operation and iterate the loop
// until the reply has landed in a local struct or the timeout passes. `open_capture` lists again,
// connects a record stream and wraps it in a `PulseStream`, which borrows the service's loop and
// context and so must be destroyed before the service. Data, state changes and overflow notices
// arrive only while the loop is iterated, which `read_packet` does at its start.
Error server_error(std::string_view what, std::string_view detail) {
  std::string message(what);
  message += ": ";
  message += detail;
  return make_error(kAudioServerError, std::move(message));
}

// Filled by the callbacks in `list`, which add one element to `out`, `monitors` and `formats`
// together, so one index fits all three. `done` is set by the closing call and ends the wait.
struct ListState {
  AudioFlow flow;
  std::vector<AudioEndpointInfo> out;
  std::vector<std::string> monitors;  // the monitor source of each listed sink
  std::vector<AudioStreamFormat> formats;
  bool done = false;
};

AudioStreamFormat format_of(const pa_sample_spec& spec) {
  AudioStreamFormat f;
  f.sample_rate = spec.rate;
  f.channels = spec.channels;
  switch (spec.format) {
    case PA_SAMPLE_S16LE: f.bits_per_sample = 16; break;
    case PA_SAMPLE_S24LE: f.bits_per_sample = 24; break;
    case PA_SAMPLE_S32LE: f.bits_per_sample = 32; break;
    // A device in a packed 16, 24 or 32-bit little-endian format keeps its encoding.
    default:  // every other encoding is asked for as float; the server converts
      f.bits_per_sample = 32;
      f.is_float = true;
  }
  // Bytes per frame over all channels: stereo at 24 bits gives 2 * (24 / 8) = 6. `read_packet`
  // divides by this to count frames.
  f.block_align = static_cast<std::uint16_t>(f.channels * (f.bits_per_sample / 8));
  return f;
}

// The inverse of `format_of` for the formats that one produces; an integer depth other than 16 or
// 24 becomes 32-bit.
pa_sample_spec spec_of(const AudioStreamFormat& f) {
  pa_sample_spec spec{};
  spec.rate = f.sample_rate;
  spec.channels = static_cast<std::uint8_t>(f.channels);
  spec.format = f.is_float ? PA_SAMPLE_FLOAT32LE
                : f.bits_per_sample == 16 ? PA_SAMPLE_S16LE
                : f.bits_per_sample == 24 ? PA_SAMPLE_S24LE
                                          : PA_SAMPLE_S32LE;
  return spec;
}

// Must stay on the same clock and unit as `audio_clock_now`, or packet times could not be compared
// with it. 2 s and 500 ns give 20,000,005.
std::uint64_t clock_100ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 10'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
}

// Takes over the caller's reference to a stream that is already connected and releases it in
// `stop`. The loop and the context remain the service's.
class PulseStream final : public AudioCaptureStream {
 public:
  PulseStream(pa_mainloop* loop, pa_context* context, pa_stream* stream, AudioStreamFormat format)
      : loop_(loop), context_(context), stream_(stream), format_(format), spec_(spec_of(format)) {
    // The callback keeps a raw pointer to this object, so the object must stay at its address
    // while the stream lives.
    pa_stream_set_overflow_callback(stream_, &PulseStream::on_overflow, this);
  }
  ~PulseStream() override { stop(); }

  const AudioStreamFormat& format() const override { return format_; }

  Result<std::optional<AudioPacket>> read_packet() override {
    // Handles all events already pending without blocking. This comes first so that the state, the
    // readable size and the overflow flag below are current.
    while (pa_mainloop_iterate(loop_, 0, nullptr) > 0) {
    }
    if (!stream_) return server_error("read PulseAudio packet", "the stream has ended");
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state != PA_STREAM_READY)
      return server_error("read PulseAudio packet", state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED
                                                        ? pa_strerror(pa_context_errno(context_))
                                                        : "the stream is not ready");
    const std::size_t readable = pa_stream_readable_size(stream_);
    // An empty optional tells the caller to poll again; it is not an error.
    if (readable == 0 || readable == static_cast<std::size_t>(-1)) return std::optional<AudioPacket>();
    const std::uint64_t now = clock_100ns();
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0)
      return server_error("read PulseAudio packet", pa_strerror(pa_context_errno(context_)));
    // With zero bytes there is no fragment to release, so this path must not reach
    // `pa_stream_drop`.
    if (bytes == 0) return std::optional<AudioPacket>();
    AudioPacket packet;
    packet.frames = static_cast<std::uint32_t>(bytes / format_.block_align);
    // The hole still has a length, so its frames count towards the position while `bytes` stays
    // empty.
    packet.silent = data == nullptr;  // a hole in the server's buffer
    if (data) packet.bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
    // The newest byte we hold was captured the source's and the transport's
    // latency before it arrived, which is at most one poll ago; the first
    // byte of this packet lies everything we hold before that.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing) {
      packet.timestamp_error = true;
    } else {
      // `readable` covers this packet and what is queued behind it. At 48 kHz stereo float, 3840
      // bytes are 10,000 µs; with a source latency of 5,000 µs, `back` is 150,000 units, or 15 ms.
      // A result before the clock's zero is held at 0.
      const std::uint64_t back = (pa_bytes_to_usec(readable, &spec_) + timing->source_usec) * 10;
      packet.time_100ns = back > now ? 0 : now - back;
    }
    // Needs a start estimate from an earlier packet. With a stamp one second past `anchor_` at 48
    // kHz, `by_clock` is 48,000; a position of 43,200 then jumps there, leaving a gap of 4,800
    // frames.
    if (overflowed_ && !packet.timestamp_error && anchor_) {
      // Sound the server dropped: place the device position where the
      // clock says the device is.
      const std::uint64_t by_clock =
          (packet.time_100ns - std::min(packet.time_100ns, *anchor_)) * format_.sample_rate / 10'000'000u;
      // The maximum keeps the device position from ever running backwards when the clock's
      // estimate is lower.
      position_ = std::max(position_, by_clock);
    }
    overflowed_ = false;
    packet.device_position = position_;
    // Must run before the position advances, because `smooth` takes `position_` as the first frame
    // of this packet.
    if (!packet.timestamp_error) packet.time_100ns = smooth(packet.time_100ns, packet.frames);
    position_ += packet.frames;
    // The fragment's memory belongs to the library and is valid until this call, so the bytes had
    // to be copied before it.
    if (pa_stream_drop(stream_) < 0)
      return make_error(kAudioReleaseError,
                        std::string("release PulseAudio packet: ") + pa_strerror(pa_context_errno(context_)));
    return std::optional<AudioPacket>(std::move(packet));
  }

  // May be called again: the null pointer makes later calls, including the destructor's, return
  // true without touching the stream. The reference is released even if disconnecting fails.
  bool stop() override {
    if (!stream_) return true;
    const bool ok = pa_stream_disconnect(stream_) == 0;
    pa_stream_unref(stream_);
    stream_ = nullptr;
    return ok;
  }

 private:
  // A read sees data up to one poll after it arrived, so single stamps run
  // late by that much, and a busy moment makes a stamp early or late by
  // more. The device's start on our clock (stamp minus position) is taken
  // as the lowest of the last half second: late reads do not count, an odd
  // early one is forgotten after half a second, and a device clock that
  // drifts against ours is followed.
  std::uint64_t smooth(std::uint64_t stamp, std::uint32_t) {
    // At least 1, so a rate of zero cannot divide by zero.
    const std::uint64_t rate = std::max<std::uint32_t>(format_.sample_rate, 1);
    const std::uint64_t offset = position_ * 10'000'000u / rate;
    // At 48 kHz, position 24,000 gives an offset of 5,000,000. A stamp of 105,030,000 then means a
    // start of 100,030,000; if the window still holds 100,000,000, the packet is stamped
    // 105,000,000 and its 3 ms of lateness disappear.
    const std::uint64_t raw = stamp - std::min(stamp, offset);
    while (!starts_.empty() && starts_.back().second >= raw) starts_.pop_back();
    // Earlier entries with an equal or higher start were removed, as this newer one outlasts them.
    // The rest rise from front to back, so the front is the window's minimum. The entry added here
    // is at the current position, so trimming old ones can't empty the queue.
    starts_.emplace_back(position_, raw);
    while (starts_.front().first + rate / 2 < position_) starts_.pop_front();
    anchor_ = starts_.front().second;
    return *anchor_ + offset;
  }

  // Runs inside `pa_mainloop_iterate`, thus on the iterating thread, which is why a plain bool is
  // enough.
  static void on_overflow(pa_stream*, void* self) { static_cast<PulseStream*>(self)->overflowed_ = true; }

  pa_mainloop* loop_;
  pa_context* context_;
  pa_stream* stream_;
  AudioStreamFormat format_;
  pa_sample_spec spec_;
  // Frames from the stream's start to the next packet, including the dropped ones that the
  // overflow correction adds.
  std::uint64_t position_ = 0;
  std::optional<std::uint64_t> anchor_;  // the device's start on our clock
  std::deque<std::pair<std::uint64_t, std::uint64_t>> starts_;  // (position, start), rising starts
  bool overflowed_ = false;
};

// Owns the loop and the context from construction on, even if `connect` fails later.
class PulseService final : public AudioEndpointService {
 public:
  PulseService(pa_mainloop* loop, pa_context* context, std::uint32_t timeout_ms)
      : loop_(loop), context_(context), timeout_ms_(timeout_ms) {}
  // The context works through the loop's API, so the loop is freed last.
  ~PulseService() override {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }

  Result<std::vector<AudioEndpointInfo>> endpoints(AudioFlow flow) override {
    ListState state{flow, {}, {}, {}, false};
    VX_TRY(list(state, "enumerate audio endpoints"));
    return std::move(state.out);
  }

  // The name is looked up in the listing before it is returned. A default source that is a sink's
  // monitor is therefore refused, since `list` leaves monitors out.
  Result<std::string> default_endpoint(AudioFlow flow) override {
    struct Reply {
      AudioFlow flow;
      std::string name;
      bool done = false;
    } reply{flow, {}, false};
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* r = static_cast<Reply*>(user);
          if (info) {
            const char* name = r->flow == AudioFlow::Render ? info->default_sink_name : info->default_source_name;
            // Copied here because the server info is valid only during the callback. A missing
            // name becomes empty and is reported as no default after the wait.
            r->name = name ? name : "";
          }
          r->done = true;
        },
        &reply);
    VX_TRY(wait(op, reply.done, "get default audio endpoint"));
    if (reply.name.empty()) return server_error("get default audio endpoint", "the server has no default");
    VX_TRY(find_endpoint(flow, reply.name));
    return reply.name;
  }

  Status find_endpoint(AudioFlow flow, const std::string& id) override {
    ListState state{flow, {}, {}, {}, false};
    VX_TRY(list(state, "open selected audio endpoint"));
    for (const auto& e : state.out)
      if (e.id == id) return ok_status();
    return server_error("open selected audio endpoint", "no such entity");
  }

  Result<std::unique_ptr<AudioCaptureStream>> open_capture(AudioFlow flow, const std::string& id) override {
    ListState state{flow, {}, {}, {}, false};
    VX_TRY(list(state, "activate audio device"));
    std::size_t at = 0;
    while (at < state.out.size() && state.out[at].id != id) ++at;
    if (at == state.out.size()) return server_error("activate audio device", "no such entity");
    // The device's own rate and channel count are requested.
    const AudioStreamFormat format = state.formats[at];
    const pa_sample_spec spec = spec_of(format);
    pa_stream* stream = pa_stream_new(context_, "Vexlo recording", &spec, nullptr);
    if (!stream) return server_error("initialize PulseAudio capture", pa_strerror(pa_context_errno(context_)));
    // Fragments of about 10 ms and room for 500 ms, as a capture device of
    // the recording is drained every few milliseconds.
    pa_buffer_attr attr{};
    // At 48 kHz stereo float, 8 bytes a frame, this is 192,000 bytes, and the fragment size below
    // is 3,840.
    attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(500'000, &spec));
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
    // These three concern playback; -1 leaves them to the server.
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // The automatic timing updates feed the latency that `read_packet` subtracts. The last flag
    // keeps the server from moving the stream to another device, whose sound would not be that of
    // the chosen endpoint.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
    // A sink can't be recorded directly; its monitor source carries what it plays.
    const std::string& device = flow == AudioFlow::Render ? state.monitors[at] : id;
    if (pa_stream_connect_record(stream, device.c_str(), &attr, flags) < 0) {
      pa_stream_unref(stream);
      return server_error("initialize PulseAudio capture", pa_strerror(pa_context_errno(context_)));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    for (;;) {
      const pa_stream_state_t s = pa_stream_get_state(stream);
      if (s == PA_STREAM_READY) break;
      if (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED || std::chrono::steady_clock::now() > deadline) {
        const std::string why = s == PA_STREAM_READY || s == PA_STREAM_CREATING || s == PA_STREAM_UNCONNECTED
                                    ? "the sound server did not answer in time"
                                    : pa_strerror(pa_context_errno(context_));
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        return server_error("start PulseAudio capture", why);
      }
      // The stream's state changes only through events handled here, so sleeping alone would never
      // see it become ready.
      pa_mainloop_iterate(loop_, 0, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unique_ptr<AudioCaptureStream>(std::make_unique<PulseStream>(loop_, context_, stream, format));
  }

  Status connect() {
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
      return server_error("connect to PulseAudio", pa_strerror(pa_context_errno(context_)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_READY) return ok_status();
      if (!PA_CONTEXT_IS_GOOD(s)) return server_error("connect to PulseAudio", pa_strerror(pa_context_errno(context_)));
      if (std::chrono::steady_clock::now() > deadline)
        return server_error("connect to PulseAudio", "the sound server did not answer in time");
      // Sleeps only when nothing was handled, so a run of events during the handshake is not
      // slowed down.
      if (pa_mainloop_iterate(loop_, 0, nullptr) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  // The callbacks are plain C functions without captures, so they reach `state` through the user
  // pointer. It must outlive the operation, which `wait` ensures by finishing or cancelling it
  // before returning.
  Status list(ListState& state, std::string_view what) {
    pa_operation* op = nullptr;
    if (state.flow == AudioFlow::Render) {
      op = pa_context_get_sink_info_list(
          context_,
          [](pa_context*, const pa_sink_info* info, int eol, void* user) {
            auto* s = static_cast<ListState*>(user);
            if (eol) {
              s->done = true;
              return;
            }
            if (!info) return;
            // A missing or empty description falls back to the name, so the label shown is not
            // blank.
            s->out.push_back({info->name, info->description && *info->description ? info->description : info->name});
            s->monitors.emplace_back(info->monitor_source_name ? info->monitor_source_name : "");
            s->formats.push_back(format_of(info->sample_spec));
          },
          &state);
    } else {
      op = pa_context_get_source_info_list(
          context_,
          [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* s = static_cast<ListState*>(user);
            if (eol) {
              s->done = true;
              return;
            }
            // A valid sink index marks a monitor source. It is skipped because its sink is already
            // offered under the render flow.
            if (!info || info->monitor_of_sink != PA_INVALID_INDEX) return;
            s->out.push_back({info->name, info->description && *info->description ? info->description : info->name});
            // An empty entry keeps this vector in step with the other two.
            s->monitors.emplace_back();
            s->formats.push_back(format_of(info->sample_spec));
          },
          &state);
    }
    return wait(op, state.done, what);
  }

  // `done` refers to the flag the callback sets, so it changes while the loop is iterated. Takes
  // over the reference to `op` and releases it on every path where `op` is not null.
  Status wait(pa_operation* op, const bool& done, std::string_view what) {
    if (!op) return server_error(what, pa_strerror(pa_context_errno(context_)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    while (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (std::chrono::steady_clock::now() > deadline) {
        // Cancelling stops a late reply from writing into the caller's local struct after it has
        // gone out of scope.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return server_error(what, "the sound server did not answer in time");
      }
      if (pa_mainloop_iterate(loop_, 0, nullptr) == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const bool finished = done;
    pa_operation_unref(op);
    // The operation can end without its callback, for instance when the connection is lost; the
    // flag tells that apart from a reply.
    if (!finished) return server_error(what, pa_strerror(pa_context_errno(context_)));
    return ok_status();
  }

  pa_mainloop* loop_;
  pa_context* context_;
  std::uint32_t timeout_ms_;
};

}  // namespace

Result<std::unique_ptr<AudioEndpointService>> connect_audio_endpoints(std::uint32_t timeout_ms) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return server_error("connect to PulseAudio", "cannot create a main loop");
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vexlo");
  if (!context) {
    // No service owns the loop yet, so it is freed by hand here.
    pa_mainloop_free(loop);
    return server_error("connect to PulseAudio", "cannot create a context");
  }
  auto service = std::make_unique<PulseService>(loop, context, timeout_ms);
  // On failure the early return destroys `service`, which releases the context and the loop.
  VX_TRY(service->connect());
  return std::unique_ptr<AudioEndpointService>(std::move(service));
}

// Gives a time that packet stamps can be measured against, and unlike `clock_100ns` reports a
// failed clock query.
Result<std::uint64_t> audio_clock_now() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
    return make_error(kAudioServerError, std::string("query performance counter for audio epoch: ") + std::strerror(errno));
  return static_cast<std::uint64_t>(ts.tv_sec) * 10'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
}

}  // namespace vexlo::platform
