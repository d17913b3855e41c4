// The camera on FFmpeg's libraries: the V4L2 device (or the stand-in's
// MJPEG pipe) as an input, libavcodec to decode, libswscale to convert,
// libvpx to encode and the WebM muxer in live mode over a write callback.
// One thread reads, decodes and (while recording) encodes every picture.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavdevice/version.h>
#include <libavutil/macros.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "late_library.h"
#include "libav_text.h"
#include "camera_backends.h"
#include "vexlo/platform/process.h"

namespace vexlo::platform {
namespace {

// Turns a camera input into decoded pictures that feed a preview and, on request, a WebM
// recording. `open_input` opens the device or pipe and starts a session, whose reader thread
// passes decoded pictures to `take`: it encodes them while a recording runs, then keeps the newest
// for `picture`. `WebmStream` gathers the muxer's bytes in memory and hands them to the sink in
// pieces. Callers and the reader share state under three mutexes; `failure_lock_` may be taken
// while `record_lock_` is held, so the reverse order would risk a deadlock, and `picture_lock_` is
// taken alone.
constexpr int kIoBuffer = 1 << 16;
constexpr auto kPieceInterval = std::chrono::milliseconds(250);

Error camera_error(const std::string& what, int code) { return make_error(kCameraError, what + ": " + libav_error_text(code)); }
Error camera_error(std::string what) { return make_error(kCameraError, std::move(what)); }

// CPU time of the calling thread, so a difference between two readings means something only when
// both come from the same thread.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

std::string rate_text(double rate) {
  const double whole = std::round(rate);
  if (std::fabs(rate - whole) < 0.001) return std::to_string(static_cast<int>(whole));
  // 29.97 and its kin as the exact fractions devices report.
  return std::to_string(static_cast<int>(std::round(rate * 1001))) + "/1001";
}

// The encoder and muxer of one WebM stream.
class WebmStream {
 public:
  ~WebmStream() { release(); }

  // Sets up encoder, muxer and output in that order, since the stream copies its parameters from
  // the opened encoder and the header needs the stream. An early return leaves the half-built
  // parts to the destructor. The muxer's output keeps a pointer to this object, so it must stay at
  // one address.
  Status open(std::uint32_t width, std::uint32_t height, double rate, std::uint32_t bitrate_kbps, CameraSession::Sink sink) {
    sink_ = std::move(sink);
    const AVCodec* codec = avcodec_find_encoder_by_name("libvpx-vp9");
    stats_.codec = "vp9";
    if (!codec) {
      codec = avcodec_find_encoder_by_name("libvpx");
      stats_.codec = "vp8";
    }
    if (!codec) return camera_error("no VP9 or VP8 encoder");
    enc_ = avcodec_alloc_context3(codec);
    enc_->width = static_cast<int>(width);
    enc_->height = static_cast<int>(height);
    enc_->pix_fmt = AV_PIX_FMT_YUV420P;
    // Milliseconds, so the elapsed time computed in `encode` serves as a timestamp without
    // conversion.
    enc_->time_base = AVRational{1, 1000};
    enc_->framerate = av_d2q(rate, 100000);
    enc_->bit_rate = static_cast<std::int64_t>(bitrate_kbps) * 1000;
    // A key frame at least about every two seconds: 60 pictures at 30 per second. Very low rates
    // would round to 0, so 1 is the floor.
    enc_->gop_size = static_cast<int>(std::max(1.0, std::round(rate * 2)));
    enc_->thread_count = 4;
    av_opt_set(enc_->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(enc_->priv_data, "cpu-used", 8, 0);
    // No lookahead: the encoder does not hold pictures back to plan ahead, which keeps the delay
    // of a live recording low.
    av_opt_set_int(enc_->priv_data, "lag-in-frames", 0, 0);
    if (stats_.codec == "vp9") {
      av_opt_set_int(enc_->priv_data, "row-mt", 1, 0);
      av_opt_set_int(enc_->priv_data, "tile-columns", 2, 0);
    }
    if (int r = avcodec_open2(enc_, codec, nullptr); r < 0) return camera_error("camera encoder", r);

    if (int r = avformat_alloc_output_context2(&mux_, nullptr, "webm", nullptr); r < 0 || !mux_)
      return camera_error("WebM muxer", r);
    AVStream* st = avformat_new_stream(mux_, nullptr);
    if (!st) return camera_error("WebM stream");
    avcodec_parameters_from_context(st->codecpar, enc_);
    st->time_base = enc_->time_base;
    // Written as the track's default duration, so readers know the rate.
    st->avg_frame_rate = enc_->framerate;
    // Allocated with FFmpeg's own allocator because libavformat may free or replace this buffer
    // later.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
    mux_->pb = avio_alloc_context(buffer, kIoBuffer, 1, this, nullptr, &WebmStream::on_write, nullptr);
    if (!mux_->pb) {
      av_free(buffer);
      return camera_error("WebM output");
    }
    // The sink takes bytes in order and cannot go back, so the muxer must not try to seek and
    // patch earlier parts.
    mux_->pb->seekable = 0;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "live", "1", 0);
    // Clusters close after 250 ms, in step with `kPieceInterval`, so that a piece does not have to
    // wait long for its cluster to be finished.
    av_dict_set(&opts, "cluster_time_limit", "250", 0);
    const int r = avformat_write_header(mux_, &opts);
    // The muxer leaves options it did not recognise in the dictionary, so it is freed before the
    // result is checked.
    av_dict_free(&opts);
    if (r < 0) return camera_error("WebM header", r);
    header_written_ = true;
    scaled_.reset(av_frame_alloc());
    scaled_->format = AV_PIX_FMT_YUV420P;
    scaled_->width = enc_->width;
    scaled_->height = enc_->height;
    if (int a = av_frame_get_buffer(scaled_.get(), 0); a < 0) return camera_error("camera frame", a);
    // The clock starts after the setup, so the time spent opening the encoder does not show up as
    // a gap at the start.
    started_ = std::chrono::steady_clock::now();
    last_piece_ = started_;
    // `last_piece_` was set just now, so this normally returns at once and the header goes out
    // with the first later piece.
    return deliver(false);
  }

  // A pause is cut out of the timeline by moving the start forward by its length. Started at 0 s,
  // paused at 10 s and resumed at 15 s, the start becomes 5 s, and a picture arriving at 16 s is
  // stamped 11000 ms. Asking for the state already in force changes nothing, so a repeated pause
  // keeps its first moment.
  void set_paused(bool paused, std::chrono::steady_clock::time_point now) {
    if (paused == paused_since_.has_value()) return;
    if (paused) {
      paused_since_ = now;
    } else {
      started_ += now - *paused_since_;
      paused_since_.reset();
      resumed_ = now;
    }
  }

  // Encodes one decoded picture stamped with the time it arrived.
  Status encode(const AVFrame* picture, std::chrono::steady_clock::time_point arrived) {
    // A picture taken before a resume belongs to the pause.
    if (paused_since_ || arrived < resumed_) return {};
    // The measured span covers scaling, encoding and muxing on this thread, but not the sink's
    // work in `deliver`.
    const double cpu = thread_cpu_seconds();
    // Reuses the converter while size and pixel format stay the same and builds a new one when the
    // decoded picture changes.
    sws_ = sws_getCachedContext(sws_, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                enc_->width, enc_->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return camera_error("camera conversion");
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a buffer of its own before it is overwritten.
    if (int r = av_frame_make_writable(scaled_.get()); r < 0) return camera_error("camera frame", r);
    sws_scale(sws_, picture->data, picture->linesize, 0, picture->height, scaled_->data, scaled_->linesize);
    std::int64_t pts = std::chrono::duration_cast<std::chrono::milliseconds>(arrived - started_).count();
    // Timestamps must rise strictly. Two pictures in millisecond 40 become 40 and 41. A picture
    // that arrived 3 ms before the start, while the reader waited for the recording to open, gives
    // -3, and with `last_pts_` at -1 it becomes 0.
    if (pts <= last_pts_) pts = last_pts_ + 1;
    last_pts_ = pts;
    scaled_->pts = pts;
    Status sent = send(scaled_.get());
    stats_.encode_cpu_seconds += thread_cpu_seconds() - cpu;
    if (!sent.ok()) return sent;
    stats_.frames += 1;
    return deliver(false);
  }

  // Ends the stream in a fixed order: drain the encoder, write the trailer, then deliver the
  // remaining bytes. The trailer would otherwise precede the last packets. The encoder accepts no
  // pictures after this, so it is called once, on a stream already taken out of the session.
  Result<CameraRecordingStats> finish() {
    VX_TRY(send(nullptr));
    if (int r = av_write_trailer(mux_); r < 0) return camera_error("WebM trailer", r);
    header_written_ = false;
    VX_TRY(deliver(true));
    return stats_;
  }

 private:
  // Called by libavformat with the object passed as `opaque`. Returning the full size reports
  // success; errors of the sink surface later, in `deliver`.
  static int on_write(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<WebmStream*>(opaque);
    self->pending_.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(size));
    return size;
  }

  // Feeds one picture and writes out the packets that are ready, which may be none or several. A
  // null frame starts the drain, after which the loop runs until the encoder reports its end.
  Status send(AVFrame* frame) {
    if (int r = avcodec_send_frame(enc_, frame); r < 0) return camera_error("camera encoder", r);
    AVPacket* pkt = av_packet_alloc();
    Status out;
    for (;;) {
      const int r = avcodec_receive_packet(enc_, pkt);
      // EAGAIN means that the encoder wants another picture, EOF that the drain is complete;
      // neither is an error.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) {
        out = camera_error("camera encoder", r);
        break;
      }
      // Writing the header may have changed the stream's time base, so it is read from the muxer
      // instead of being assumed to be milliseconds.
      av_packet_rescale_ts(pkt, enc_->time_base, mux_->streams[0]->time_base);
      pkt->stream_index = 0;
      if (int w = av_write_frame(mux_, pkt); w < 0) {
        out = camera_error("WebM packet", w);
        break;
      }
    }
    av_packet_free(&pkt);
    return out;
  }

  // Hands what the muxer wrote to the sink: every 250 ms, and at the end.
  Status deliver(bool last) {
    const auto now = std::chrono::steady_clock::now();
    // The interval is checked only when a picture was encoded, so during a pause nothing is handed
    // over until pictures resume or `finish` runs.
    if (!last && now - last_piece_ < kPieceInterval) return {};
    // Bytes can still sit in the output's own buffer; flushing moves them through `on_write` into
    // `pending_` before it is examined.
    avio_flush(mux_->pb);
    last_piece_ = now;
    if (pending_.empty()) return {};
    std::string piece;
    // The swap empties `pending_` before the sink runs, so a failing sink does not get the same
    // bytes again.
    piece.swap(pending_);
    stats_.bytes += piece.size();
    return sink_(piece);
  }

  void release() {
    if (mux_) {
      if (mux_->pb) {
        // Freed through the context, not through the pointer allocated in `open`, because
        // libavformat may have replaced the buffer. Freeing the context does not free the buffer.
        av_freep(&mux_->pb->buffer);
        avio_context_free(&mux_->pb);
      }
      avformat_free_context(mux_);
      mux_ = nullptr;
    }
    avcodec_free_context(&enc_);
    sws_freeContext(sws_);
    sws_ = nullptr;
  }

  CameraSession::Sink sink_;
  AVCodecContext* enc_ = nullptr;
  AVFormatContext* mux_ = nullptr;
  SwsContext* sws_ = nullptr;
  FramePtr scaled_;
  bool header_written_ = false;
  std::string pending_;
  // The stream's clock: the start moved on by every pause.
  std::chrono::steady_clock::time_point started_, last_piece_;
  std::optional<std::chrono::steady_clock::time_point> paused_since_;
  std::chrono::steady_clock::time_point resumed_;
  // Starts below zero so that the first picture may carry timestamp 0.
  std::int64_t last_pts_ = -1;
  CameraRecordingStats stats_;
};

// Owns the input, the decoder and the reader thread. The reader and FFmpeg's callback hold its
// address, so it lives behind a pointer and is not moved after `start`.
class LibavCameraSession final : public CameraSession {
 public:
  LibavCameraSession(AVFormatContext* input, CameraFormat format, ChildProcess child, fs::UniqueFd pipe)
      : in_(input), format_(format), child_(std::move(child)), pipe_(std::move(pipe)) {}

  // The thread must be joined before the decoder and input are freed, because it uses both without
  // a lock. A recording still open is discarded without a trailer; `stop_recording` is what
  // completes it.
  ~LibavCameraSession() override {
    stop_ = true;
    // The stand-in's producer ends, so a read waiting on it returns.
    if (child_.valid()) (void)child_.kill_group();
    if (reader_.joinable()) reader_.join();
    avcodec_free_context(&dec_);
    avformat_close_input(&in_);
    sws_freeContext(preview_sws_);
  }

  Status start() {
    // FFmpeg takes a plain function pointer, so the lambda captures nothing and receives the
    // session through `opaque`. A nonzero result asks for a blocking operation to be abandoned.
    in_->interrupt_callback.callback = [](void* opaque) { return static_cast<LibavCameraSession*>(opaque)->stop_ ? 1 : 0; };
    in_->interrupt_callback.opaque = this;
    if (int r = avformat_find_stream_info(in_, nullptr); r < 0) return camera_error("camera stream", r);
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(in_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return camera_error("camera stream", stream_);
    dec_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec_, in_->streams[stream_]->codecpar);
    dec_->thread_count = 2;
    if (int r = avcodec_open2(dec_, codec, nullptr); r < 0) return camera_error("camera decoder", r);
    // Started last: the loop reads `dec_` and `stream_` without a lock, so both must be final by
    // now.
    reader_ = std::thread([this] { read_loop(); });
    return {};
  }

  // The sink is later called on the reader thread with `record_lock_` held, so it must not call
  // the recording methods of this session: the mutex is not recursive and the call would deadlock.
  Status start_recording(std::uint32_t bitrate_kbps, Sink sink) override {
    std::lock_guard l(record_lock_);
    if (recording_) return camera_error("the camera is already recording");
    if (auto f = failure()) return *f;
    auto stream = std::make_unique<WebmStream>();
    // The stream is installed only once it has opened, so an error here leaves the session not
    // recording. Camera pictures of another size are scaled to the session's format.
    VX_TRY(stream->open(format_.width, format_.height, format_.frame_rate, bitrate_kbps, std::move(sink)));
    recording_ = std::move(stream);
    return {};
  }

  Result<CameraRecordingStats> stop_recording() override {
    std::lock_guard l(record_lock_);
    if (!recording_) return camera_error("the camera is not recording");
    // Taken out before the failure check, so the session stops recording on either path. After a
    // failed encode or sink call that error is returned and no trailer is written.
    auto stream = std::move(recording_);
    if (record_failure_) return *record_failure_;
    return stream->finish();
  }

  Status set_recording_paused(bool paused) override {
    std::lock_guard l(record_lock_);
    if (!recording_) return camera_error("the camera is not recording");
    recording_->set_paused(paused, std::chrono::steady_clock::now());
    return {};
  }

  // Scales the newest picture to fit `max_width` without enlarging it. For 1920×1080 and a limit
  // of 640 the width is 640 and the height 1080 × 640 / 1920 = 360, in 921600 bytes of RGBA with
  // no row padding. Empty before the first picture or for a width of 0. The scaling holds
  // `picture_lock_`, so the reader waits for it when storing a new picture.
  std::optional<CameraPicture> picture(std::uint32_t max_width) override {
    std::lock_guard l(picture_lock_);
    if (!latest_ || max_width == 0) return std::nullopt;
    const AVFrame* f = latest_.get();
    std::uint32_t w = std::min<std::uint32_t>(max_width, static_cast<std::uint32_t>(f->width));
    std::uint32_t h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(
                                                     std::llround(static_cast<double>(f->height) * w / f->width)));
    preview_sws_ = sws_getCachedContext(preview_sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                        static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_RGBA, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr);
    if (!preview_sws_) return std::nullopt;
    // The sequence number lets a caller tell a new picture from one it already has.
    CameraPicture out{w, h, sequence_, std::string(static_cast<std::size_t>(w) * h * 4, '\0')};
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(out.rgba.data()), nullptr, nullptr, nullptr};
    int stride[4] = {static_cast<int>(w * 4), 0, 0, 0};
    sws_scale(preview_sws_, f->data, f->linesize, 0, f->height, dst, stride);
    return out;
  }

  std::optional<Error> failure() override {
    std::lock_guard l(failure_lock_);
    return failure_;
  }

  CameraFormat format() const override { return format_; }

 private:
  void fail(Error e) {
    std::lock_guard l(failure_lock_);
    // The first error stays, since later ones are often its consequences. It is not cleared, so
    // `start_recording` refuses from then on.
    if (!failure_) failure_ = std::move(e);
  }

  void read_loop() {
    AVPacket* pkt = av_packet_alloc();
    FramePtr frame(av_frame_alloc());
    while (!stop_) {
      const int r = av_read_frame(in_, pkt);
      if (r < 0) {
        // An error that arrives after `stop_` is set belongs to the shutdown and is not reported
        // as a camera failure.
        if (!stop_) fail(camera_error(r == AVERROR_EOF ? "the camera stopped" : "camera read", r));
        break;
      }
      // Taken before decoding, so neither decoding time nor a wait for `record_lock_` shifts the
      // picture's place in the recording.
      const auto arrived = std::chrono::steady_clock::now();
      // A packet the decoder rejects is dropped and the loop goes on, so one damaged picture does
      // not end the session.
      if (pkt->stream_index == stream_ && avcodec_send_packet(dec_, pkt) >= 0) {
        while (avcodec_receive_frame(dec_, frame.get()) >= 0) take(frame.get(), arrived);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }

  // Encoding comes first because the move below empties `frame`, which also makes it ready for the
  // next decode. After a recording failure encoding is skipped, but the preview keeps updating.
  void take(AVFrame* frame, std::chrono::steady_clock::time_point arrived) {
    {
      std::lock_guard l(record_lock_);
      if (recording_ && !record_failure_) {
        if (Status s = recording_->encode(frame, arrived); !s.ok()) {
          record_failure_ = s.error();
          fail(s.error());
        }
      }
    }
    FramePtr copy(av_frame_alloc());
    av_frame_move_ref(copy.get(), frame);
    std::lock_guard l(picture_lock_);
    latest_ = std::move(copy);
    ++sequence_;
  }

  AVFormatContext* in_;
  CameraFormat format_;
  // Default-constructed for a V4L2 device, which has no producer process.
  ChildProcess child_;
  fs::UniqueFd pipe_;  // the stand-in's pictures; FFmpeg's pipe input leaves it open
  AVCodecContext* dec_ = nullptr;
  int stream_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;

  // Guards `recording_` and `record_failure_`, and with them the encoder, which the reader and the
  // callers both reach.
  std::mutex record_lock_;
  std::unique_ptr<WebmStream> recording_;
  std::optional<Error> record_failure_;

  // Guards `latest_`, `sequence_` and `preview_sws_`.
  std::mutex picture_lock_;
  FramePtr latest_;
  std::uint64_t sequence_ = 0;
  SwsContext* preview_sws_ = nullptr;

  std::mutex failure_lock_;
  std::optional<Error> failure_;
};

// FFmpeg's devices (V4L2 among them) made known to its input lookup, once.
Status register_devices() {
  // Loaded at run time, under the major version of the headers used for the build, so that the
  // library matches the declared function.
  static LateLibrary library("libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR));
  static std::once_flag once;
  static std::string error;
  // Runs once per process. The error text is static too, so a failed load is reported again on
  // later calls without another attempt.
  std::call_once(once, [] {
    decltype(avdevice_register_all)* register_all = nullptr;
    if (library.find("avdevice_register_all", register_all, error)) register_all();
  });
  if (!error.empty()) return camera_error("FFmpeg's device library: " + error);
  return {};
}

// Takes over `opts` and frees it on each path, so a caller must not use the dictionary afterwards.
// The child and the pipe pass to the session, which keeps them as long as it reads.
Result<std::unique_ptr<CameraSession>> open_input(const std::string& url, const char* format_name, AVDictionary* opts,
                                                  const CameraFormat& format, ChildProcess child,
                                                  fs::UniqueFd pipe = {}) {
  if (Status registered = register_devices(); !registered) {
    av_dict_free(&opts);
    return registered.error();
  }
  const AVInputFormat* input_format = av_find_input_format(format_name);
  if (!input_format) {
    av_dict_free(&opts);
    return camera_error(std::string("no ") + format_name + " input");
  }
  AVFormatContext* in = nullptr;
  const int r = avformat_open_input(&in, url.c_str(), input_format, &opts);
  av_dict_free(&opts);
  if (r < 0) return camera_error("camera " + url, r);
  // Built before `start` so that, if starting fails, the session's destructor closes the input and
  // ends the child.
  auto session = std::make_unique<LibavCameraSession>(in, format, std::move(child), std::move(pipe));
  VX_TRY(session->start());
  return std::unique_ptr<CameraSession>(std::move(session));
}

}  // namespace

Result<std::unique_ptr<CameraSession>> open_v4l2_camera(const std::string& device, const CameraFormat& format) {
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "video_size", (std::to_string(format.width) + "x" + std::to_string(format.height)).c_str(), 0);
  av_dict_set(&opts, "framerate", rate_text(format.frame_rate).c_str(), 0);
  // MJPEG keeps high rates within USB bandwidth; a device without it gives YUYV.
  av_dict_set(&opts, "input_format", "mjpeg", 0);
  auto session = open_input(device, "video4linux2", opts, format, ChildProcess());
  if (session.ok()) return session;
  // The first attempt has already freed the dictionary, so a new one is built from null. Any
  // failure of the MJPEG attempt leads here, and the caller then sees the error of this second
  // attempt.
  opts = nullptr;
  av_dict_set(&opts, "video_size", (std::to_string(format.width) + "x" + std::to_string(format.height)).c_str(), 0);
  av_dict_set(&opts, "framerate", rate_text(format.frame_rate).c_str(), 0);
  av_dict_set(&opts, "input_format", "yuyv422", 0);
  return open_input(device, "video4linux2", opts, format, ChildProcess());
}

// Starts a program that writes MJPEG pictures to its standard output and reads them as a camera.
Result<std::unique_ptr<CameraSession>> open_mjpeg_pipe_camera(const std::string& program,
                                                               const std::vector<std::string>& arguments,
                                                               const CameraFormat& format) {
  ChildOptions options;
  options.program = program;
  options.arguments = arguments;
  options.capture_stdout = true;
  options.capture_stderr = false;
  VX_ASSIGN_OR_RETURN(ChildProcess child, ChildProcess::spawn(options));
  fs::UniqueFd out = child.take_stdout();
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "framerate", rate_text(format.frame_rate).c_str(), 0);
  // Built before `out` is moved away: descriptor 7 gives "pipe:7". The session keeps the
  // descriptor open while FFmpeg reads by its number.
  const std::string url = "pipe:" + std::to_string(out.get());
  return open_input(url, "mjpeg", opts, format, std::move(child), std::move(out));
}

}  // namespace vexlo::platform
