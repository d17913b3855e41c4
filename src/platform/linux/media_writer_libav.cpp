// The recording writer on FFmpeg's libraries: libx264 / libx265 / libsvtav1
// for the picture, the native AAC encoder for sound, the MP4 muxer writing
// fragments through the caller's descriptor.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "libav_text.h"
#include "vexlo/platform/media_writer.h"

namespace vexlo::platform {
namespace {

// Video times are counted in this unit, 10,000,000 to the second, so a frame at 30 fps lasts about
// 333,333 ticks.
constexpr AVRational kTick{1, 10'000'000};  // 100 ns
constexpr int kIoBuffer = 1 << 16;

std::string av_text(int code) { return libav_error_text(code) + " (" + std::to_string(code) + ")"; }

// A full disk and an exhausted quota share one error code, so the caller can tell them from other
// failures. An empty `what` leaves just libav's text and number.
Error writer_error(const std::string& what, int code) {
  const bool full = code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT);
  return make_error(full ? kMediaWriterDiskFull : kMediaWriterError,
                    what.empty() ? av_text(code) : what + ": " + av_text(code));
}

// The file behind the muxer, and where it last ended on a whole fragment.
struct FileSink {
  // Borrowed from the caller; this code never closes it.
  int fd = -1;
  // The file offset to cut back to when a write fails; it stays 0 until a first mark has been
  // seen.
  std::int64_t whole_end = 0;
  AVIODataMarkerType last_type = AVIO_DATA_MARKER_UNKNOWN;
};

int write_all(int fd, const std::uint8_t* buf, int size) {
  int done = 0;
  while (done < size) {
    // A short write goes on from buf + done, and a signal that interrupts the call just repeats
    // it. The result is the full size or a negative libav code.
    const ssize_t n = ::write(fd, buf + done, static_cast<std::size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(n);
  }
  return size;
}

// The muxer marks where each fragment (and the trailer) begins, and the
// header's end, so the bytes before such a mark are whole fragments. A
// write that fails (a full disk) cuts the torn fragment off again: the file
// ends on its last whole fragment and plays to there without a damaged
// picture. Nothing is written after a failure.
int write_typed(void* opaque, std::uint8_t* buf, int size, AVIODataMarkerType type, std::int64_t) {
  auto* sink = static_cast<FileSink*>(opaque);
  // The last case catches the header's end: the first block of another type after header blocks
  // starts where the header stops. This must be worked out before last_type is overwritten below.
  const bool begins_whole = type == AVIO_DATA_MARKER_SYNC_POINT || type == AVIO_DATA_MARKER_BOUNDARY_POINT ||
                            type == AVIO_DATA_MARKER_TRAILER ||
                            (sink->last_type == AVIO_DATA_MARKER_HEADER && type != AVIO_DATA_MARKER_HEADER);
  sink->last_type = type;
  if (begins_whole) {
    // Taken before the write, so it is the offset where the new fragment starts. If that fragment
    // starts at 5,000,000 and a write in it fails, the file is cut back to 5,000,000 bytes.
    const off_t here = ::lseek(sink->fd, 0, SEEK_CUR);
    if (here >= 0) sink->whole_end = here;
  }
  const int rc = write_all(sink->fd, buf, size);
  // ftruncate does not move the file position, so it is set back too; otherwise it would lie
  // beyond the new end.
  if (rc < 0 && ::ftruncate(sink->fd, sink->whole_end) == 0) (void)::lseek(sink->fd, sink->whole_end, SEEK_SET);
  return rc;
}

int write_fd(void* opaque, std::uint8_t* buf, int size) {
  return write_all(static_cast<FileSink*>(opaque)->fd, buf, size);
}

std::int64_t seek_fd(void* opaque, std::int64_t offset, int whence) {
  const int fd = static_cast<FileSink*>(opaque)->fd;
  // libav asks for the file's size here, not for a move, so the position is saved, the end
  // measured and the position put back.
  if (whence == AVSEEK_SIZE) {
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, here, SEEK_SET);
    return end;
  }
  // AVSEEK_FORCE is libav's own flag and means nothing to lseek, so it is masked out.
  const off_t r = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return r < 0 ? AVERROR(errno) : r;
}

// Names other than "av1" and "hevc" fall through to H.264.
const char* encoder_name(const std::string& codec) {
  if (codec == "av1") return "libsvtav1";
  if (codec == "hevc") return "libx265";
  return "libx264";
}

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Calls come in the order open, writes, finalize. Pictures go straight to their encoder, sound is
// first gathered into encoder-sized blocks, and both leave through encode() into the one muxer.
// Destruction without finalize frees everything but writes no trailer and flushes no encoder.
class LibavWriter final : public MediaFileWriter {
 public:
  explicit LibavWriter(int fd) { sink_.fd = fd; }
  ~LibavWriter() override {
    if (format_) {
      // avformat_free_context leaves a caller-made pb alone, so it is freed first. The buffer is
      // reached through pb because libavio may have replaced the one allocated in open().
      if (format_->pb) {
        av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
      }
      avformat_free_context(format_);
    }
  }

  // The order matters: the muxer and its output come first, then the streams, then the header,
  // which needs the streams' parameters. On an early return the destructor frees whatever was
  // already made.
  Status open(const std::optional<VideoEncodeConfig>& video, const std::optional<AudioEncodeConfig>& audio,
              const std::function<void(const std::string&)>& log_line) {
    int rc = avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr);
    if (rc < 0 || !format_) return writer_error("", rc);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
    format_->pb = avio_alloc_context(buffer, kIoBuffer, 1, &sink_, nullptr, &write_fd, &seek_fd);
    if (!format_->pb) {
      av_free(buffer);
      return writer_error("", AVERROR(ENOMEM));
    }
    // This callback also receives the marker type of the bytes, without which write_typed could
    // not tell where fragments begin.
    format_->pb->write_data_type = &write_typed;
    packet_.reset(av_packet_alloc());
    if (video) VX_TRY(open_video(*video, log_line));
    if (audio) VX_TRY(open_audio(*audio));
    AVDictionary* options = nullptr;
    // A fragment per key frame and the index up front: a file cut off at
    // any point plays up to its last whole fragment.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    // The muxer may change the streams' time bases here, which is why encode() rescales each
    // packet instead of relying on the values set earlier.
    rc = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (rc < 0) return writer_error("", rc);
    header_written_ = true;
    return ok_status();
  }

  Status write_video(std::shared_ptr<const Nv12Frame> frame, std::int64_t time, std::int64_t duration) override {
    if (!video_) return ok_status();
    // The encoder will read the planes in place, so a short buffer would be read past its end. A
    // 1920x1080 picture needs 1920 * 1080 * 3 / 2 = 3,110,400 bytes.
    if (!frame || frame->width != static_cast<std::uint32_t>(video_->width) ||
        frame->height != static_cast<std::uint32_t>(video_->height) ||
        frame->data.size() < std::size_t{frame->width} * frame->height * 3 / 2)
      return make_error(kMediaWriterError, "write video sample: the frame does not have the stream's size");
    std::unique_ptr<AVFrame, FrameDeleter> picture(av_frame_alloc());
    if (!picture) return writer_error("write video sample", AVERROR(ENOMEM));
    VX_TRY(share_picture(*picture, std::move(frame)));
    picture->pts = time;
    // A zero or negative duration becomes one tick.
    picture->pkt_duration = std::max<std::int64_t>(duration, 1);
    return encode(video_.get(), video_stream_, picture.get(), "write video sample");
  }

  Status write_audio(std::span<const float> interleaved, std::uint64_t frame_position) override {
    if (!audio_ || interleaved.empty()) return ok_status();
    if (interleaved.size() >= (std::size_t{1} << 30))
      return make_error(kMediaWriterError, "audio sample buffer is too large");
    const std::size_t ch = static_cast<std::size_t>(audio_->ch_layout.nb_channels);
    // The position counts sample frames, not floats, and is read only while nothing waits. After
    // 1500 frames at position 0, one block of 1024 goes out and 476 wait from 1024; the next
    // call's samples are taken to follow on from those.
    if (pending_.empty()) pending_start_ = static_cast<std::int64_t>(frame_position);
    // An incomplete frame at the end is dropped, so pending_ holds whole frames only: with two
    // channels, 2049 floats add 2048. drain_audio relies on this to empty the buffer.
    pending_.insert(pending_.end(), interleaved.begin(), interleaved.end() - static_cast<std::ptrdiff_t>(interleaved.size() % ch));
    return drain_audio(false);
  }

  Status finalize() override {
    if (finalized_) return make_error(kMediaWriterError, "sink writer already released");
    // Set before the work, so a finalize that failed cannot be repeated.
    finalized_ = true;
    if (audio_) {
      // The short last block must reach the encoder before the null frame, since an encoder takes
      // no more input once flushing has begun. The trailer comes last, after both encoders have
      // given up their packets.
      VX_TRY(drain_audio(true));
      VX_TRY(encode(audio_.get(), audio_stream_, nullptr, "write audio sample"));
    }
    if (video_) VX_TRY(encode(video_.get(), video_stream_, nullptr, "write video sample"));
    const int rc = av_write_trailer(format_);
    if (rc < 0) return writer_error("finalize", rc);
    avio_flush(format_->pb);
    // Output is buffered, so a failed write may show up only in the context's error field.
    if (format_->pb->error < 0) return writer_error("finalize", format_->pb->error);
    return ok_status();
  }

 private:
  void configure_video(AVCodecContext* c, const VideoEncodeConfig& config) {
    c->width = static_cast<int>(config.width);
    c->height = static_cast<int>(config.height);
    c->time_base = kTick;
    c->framerate = AVRational{static_cast<int>(config.fps), 1};
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->gop_size = static_cast<int>(config.fps);  // a key frame, and so a fragment, every second
    // Without B-frames, packets come out in the order the pictures went in.
    c->max_b_frames = 0;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->sample_aspect_ratio = AVRational{1, 1};
    // MP4 keeps the codec's parameter sets in the file header, so the encoder must supply them
    // apart from the packets.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  int open_encoder(const AVCodec* codec, const VideoEncodeConfig& config, std::optional<int> crf) {
    // A fresh context each time: the reset frees the one a rejected quality attempt left behind,
    // and none of its settings carry over to the bitrate attempt.
    video_.reset(avcodec_alloc_context3(codec));
    configure_video(video_.get(), config);
    AVDictionary* options = nullptr;
    // These option values belong to x264 and x265; libsvtav1 keeps its own defaults.
    if (std::strcmp(codec->name, "libx264") == 0 || std::strcmp(codec->name, "libx265") == 0) {
      av_dict_set(&options, "preset", "veryfast", 0);
      if (config.lowLatency) av_dict_set(&options, "tune", "zerolatency", 0);
    }
    if (crf) {
      av_dict_set_int(&options, "crf", *crf, 0);
    } else {
      // The bitrate as an average, held by a one-second buffer.
      video_->bit_rate = config.bitrate;
      video_->rc_max_rate = config.bitrate;
      video_->rc_buffer_size = static_cast<int>(config.bitrate);
    }
    const int rc = avcodec_open2(video_.get(), codec, &options);
    // Options the encoder did not recognise are left in the dictionary and dropped here; they do
    // not make the open fail.
    av_dict_free(&options);
    return rc;
  }

  // The encoder reads the picture where it lies instead of a copy: the
  // frame's buffer holds a share of it until the encoder lets go, so the
  // bytes go back for reuse only then.
  Status share_picture(AVFrame& picture, std::shared_ptr<const Nv12Frame> frame) const {
    picture.format = AV_PIX_FMT_NV12;
    picture.width = video_->width;
    picture.height = video_->height;
    picture.color_range = AVCOL_RANGE_MPEG;
    picture.colorspace = AVCOL_SPC_BT709;
    // Bound before the move below empties `frame`; the object itself stays alive through `share`.
    const Nv12Frame& bytes = *frame;
    auto* share = new std::shared_ptr<const Nv12Frame>(std::move(frame));
    picture.buf[0] = av_buffer_create(
        const_cast<std::uint8_t*>(bytes.data.data()), bytes.data.size(),
        [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<const Nv12Frame>*>(opaque); }, share,
        AV_BUFFER_FLAG_READONLY);
    // The free callback does not run when no buffer was made, so the share is deleted by hand.
    if (!picture.buf[0]) {
      delete share;
      return writer_error("write video sample", AVERROR(ENOMEM));
    }
    picture.data[0] = const_cast<std::uint8_t*>(bytes.y());
    picture.data[1] = const_cast<std::uint8_t*>(bytes.uv());
    // NV12's second plane has half as many samples across, but each is a U and V pair, so its rows
    // are as many bytes long as the first plane's.
    picture.linesize[0] = picture.linesize[1] = video_->width;
    return ok_status();
  }

  Status open_video(const VideoEncodeConfig& config, const std::function<void(const std::string&)>& log_line) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name(config.codec));
    if (!codec) return make_error(kMediaWriterError, std::string("no ") + encoder_name(config.codec) + " encoder");
    int rc = 0;
    bool opened = false;
    if (config.quality) {
      // Constant quality: the level 0..100 maps onto the encoder's 51..1.
      const int crf = std::max(1, 51 - static_cast<int>(std::min<std::uint32_t>(*config.quality, 100) * 51 / 100));
      rc = open_encoder(codec, config, crf);
      opened = rc >= 0;
      if (!opened)
        log_line("[video] encoder rejected quality VBR level " + std::to_string(*config.quality) + "; using " +
                 std::to_string(config.bitrate) + " bps bitrate fallback: " + av_text(rc));
    }
    // Reached when no quality was asked for or when the encoder refused it; only a failure here
    // ends the open.
    if (!opened) rc = open_encoder(codec, config, std::nullopt);
    if (rc < 0) return writer_error("", rc);
    VX_TRY(add_stream(video_.get(), video_stream_));
    video_stream_->time_base = kTick;
    return ok_status();
  }

  Status open_audio(const AudioEncodeConfig& config) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return make_error(kMediaWriterError, "no AAC encoder");
    audio_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio_.get();
    c->sample_rate = static_cast<int>(config.sampleRate);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, config.channels);
    c->bit_rate = config.bitrate;
    // One tick per sample frame, so pending_start_ serves directly as the pts.
    c->time_base = AVRational{1, static_cast<int>(config.sampleRate)};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return writer_error("", rc);
    VX_TRY(add_stream(c, audio_stream_));
    audio_stream_->time_base = c->time_base;
    audio_frame_.reset(av_frame_alloc());
    return ok_status();
  }

  // Called after the encoder is open, because the copied parameters include the header data it
  // produces on opening. The stream belongs to format_.
  Status add_stream(AVCodecContext* c, AVStream*& stream) {
    stream = avformat_new_stream(format_, nullptr);
    if (!stream) return writer_error("", AVERROR(ENOMEM));
    const int rc = avcodec_parameters_from_context(stream->codecpar, c);
    if (rc < 0) return writer_error("", rc);
    return ok_status();
  }

  // AAC takes 1024 frames at a time; the rest waits for more, or goes out
  // short at the end.
  Status drain_audio(bool final) {
    const std::size_t ch = static_cast<std::size_t>(audio_->ch_layout.nb_channels);
    const std::size_t size = static_cast<std::size_t>(audio_->frame_size > 0 ? audio_->frame_size : 1024);
    // With 2500 stereo frames waiting and blocks of 1024, two blocks go out and 452 frames stay; a
    // final drain sends those as a short block.
    while (pending_.size() >= size * ch || (final && !pending_.empty())) {
      const std::size_t frames = std::min(size, pending_.size() / ch);
      // The encoder may still hold the last block's samples, so our reference is dropped and new
      // memory is taken. This also clears the fields, so they are all set again.
      av_frame_unref(audio_frame_.get());
      audio_frame_->format = AV_SAMPLE_FMT_FLTP;
      audio_frame_->sample_rate = audio_->sample_rate;
      audio_frame_->nb_samples = static_cast<int>(frames);
      av_channel_layout_copy(&audio_frame_->ch_layout, &audio_->ch_layout);
      int rc = av_frame_get_buffer(audio_frame_.get(), 0);
      if (rc < 0) return writer_error("create audio media buffer", rc);
      for (std::size_t c = 0; c < ch; ++c) {
        // The input interleaves its channels, while the encoder wants a plane for each: sample i
        // of channel c sits at i * ch + c.
        auto* plane = reinterpret_cast<float*>(audio_frame_->data[c]);
        for (std::size_t i = 0; i < frames; ++i) plane[i] = pending_[i * ch + c];
      }
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames * ch));
      audio_frame_->pts = pending_start_;
      pending_start_ += static_cast<std::int64_t>(frames);
      VX_TRY(encode(audio_.get(), audio_stream_, audio_frame_.get(), "write audio sample"));
    }
    return ok_status();
  }

  // Sends one frame, then takes packets until the encoder has none ready. A null frame starts the
  // flush, and being told that the encoder is already flushed is no error.
  Status encode(AVCodecContext* c, AVStream* stream, AVFrame* frame, const char* what) {
    int rc = avcodec_send_frame(c, frame);
    if (rc < 0 && !(frame == nullptr && rc == AVERROR_EOF)) return writer_error(what, rc);
    for (;;) {
      rc = avcodec_receive_packet(c, packet_.get());
      // EAGAIN means the encoder wants more input, so one frame may yield no packet yet; EOF means
      // the flush is complete.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return ok_status();
      if (rc < 0) return writer_error(what, rc);
      av_packet_rescale_ts(packet_.get(), c->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves it blank, so the same packet_ serves the
      // next round and both streams.
      rc = av_interleaved_write_frame(format_, packet_.get());
      if (rc < 0) return writer_error(what, rc);
    }
  }

  // The muxer's output context holds this member's address, so the writer must stay where it is
  // once opened.
  FileSink sink_;
  AVFormatContext* format_ = nullptr;
  std::unique_ptr<AVCodecContext, CodecDeleter> video_, audio_;
  std::unique_ptr<AVFrame, FrameDeleter> audio_frame_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  // Interleaved samples not yet sent to the encoder.
  std::vector<float> pending_;
  // The sample-frame position of the first entry in pending_.
  std::int64_t pending_start_ = 0;
  bool header_written_ = false;
  bool finalized_ = false;
};

}  // namespace

// The descriptor must stay open for as long as the writer is in use. The log level set here holds
// for the whole process and replaces one set earlier.
Result<std::unique_ptr<MediaFileWriter>> create_media_file_writer(int fd, const std::optional<VideoEncodeConfig>& video,
                                                                  const std::optional<AudioEncodeConfig>& audio,
                                                                  std::function<void(const std::string&)> log_line) {
  // The encoders' own reports go to the console; errors come back as results.
  av_log_set_level(AV_LOG_ERROR);
  auto writer = std::make_unique<LibavWriter>(fd);
  VX_TRY(writer->open(video, audio, log_line));
  return std::unique_ptr<MediaFileWriter>(std::move(writer));
}

}  // namespace vexlo::platform
