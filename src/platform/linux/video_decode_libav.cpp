// Video files decoded with libavformat and libavcodec, pictures painted by
// libswscale.
#include "vexlo/platform/video_decode.h"
#include "libav_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vexlo::platform {

// A DecodedPicture is an AVFrame under another name, so the header names no
// type of the library.
class DecodedFrameAccess {
 public:
  static AVFrame* frame(const DecodedFrame& f) { return reinterpret_cast<AVFrame*>(f.picture_); }
  static void adopt(DecodedFrame& f, AVFrame* frame) { f.picture_ = reinterpret_cast<DecodedPicture*>(frame); }
  static void set_times(DecodedFrame& f, std::optional<std::int64_t> time, std::optional<std::int64_t> end) {
    f.time_ = time;
    f.end_ = end;
  }
};

using Access = DecodedFrameAccess;

// av_frame_free accepts null, so a frame that was never read into needs no check.
DecodedFrame::~DecodedFrame() {
  AVFrame* frame = Access::frame(*this);
  av_frame_free(&frame);
}

DecodedFrame::DecodedFrame(DecodedFrame&& other) noexcept { swap(other); }

DecodedFrame& DecodedFrame::operator=(DecodedFrame&& other) noexcept {
  // The picture moves over; the other keeps its allocation, emptied, for
  // the next read.
  swap(other);
  other.clear();
  return *this;
}

// Drops the picture's buffers but keeps the AVFrame itself, so the next read needs no new
// allocation.
void DecodedFrame::clear() {
  if (AVFrame* frame = Access::frame(*this)) av_frame_unref(frame);
  time_.reset();
  end_.reset();
}

void DecodedFrame::swap(DecodedFrame& other) noexcept {
  std::swap(picture_, other.picture_);
  std::swap(time_, other.time_);
  std::swap(end_, other.end_);
}

// An allocated AVFrame without buffers counts as empty too: that is its state after clear.
bool DecodedFrame::empty() const {
  const AVFrame* frame = Access::frame(*this);
  return frame == nullptr || frame->buf[0] == nullptr;
}

int DecodedFrame::width() const { return empty() ? 0 : Access::frame(*this)->width; }
int DecodedFrame::height() const { return empty() ? 0 : Access::frame(*this)->height; }

// The clone refers to the same pixel buffers, so no pixels are copied and neither side should
// write to them. A failed allocation gives an empty frame, just as an empty source does.
DecodedFrame DecodedFrame::share() const {
  DecodedFrame copy;
  if (empty()) return copy;
  AVFrame* shared = av_frame_clone(Access::frame(*this));
  if (shared == nullptr) return copy;
  Access::adopt(copy, shared);
  copy.time_ = time_;
  copy.end_ = end_;
  return copy;
}

namespace {

Error failure(VideoDecodeStep step, int code) { return video_decode_failure(step, libav_error_text(code)); }

// Frame times round up and seek targets round down, so seeking to a frame's reported start does
// not land before that frame. With time base 1/30000 and 1000 ticks a second, timestamp 1001 is
// 33.37 and is reported as 34; 34 goes back as 1020, still at or after 1001. Rounded down to 33 it
// would go back as 990, before the frame. PASS_MINMAX leaves the extreme values as they are.
constexpr auto kUp = static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX);
constexpr auto kDown = static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX);

bool asks_to_turn(const AVStream& stream) {
  const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix == nullptr) return false;
  const double turn = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  // A matrix that has no rotation angle gives NaN and counts as turned; the small tolerance lets
  // an upright one through despite floating point.
  return std::isnan(turn) || std::abs(turn) > 1e-9;
}

// QuickTime and MP4 files: the containers whose tracks can carry a clean
// aperture box.
bool is_movie_file(const AVFormatContext& format) {
  // FFmpeg names this demuxer by a list that starts with "mov,"; the comma keeps out any other
  // name that merely begins with mov.
  return format.iformat != nullptr && std::string_view(format.iformat->name).substr(0, 4) == "mov,";
}

// open_file finds the stream, start opens its decoder, and then read pulls frames, calling feed
// whenever the decoder wants input. seek clears the end flags, so reading can go on after the end.
class LibavFileDecoder final : public VideoFileDecoder {
 public:
  explicit LibavFileDecoder(const VideoDecodeOptions& options)
      : options_(options), unit_{1, static_cast<int>(options.ticks_per_second)} {}

  // Each of these calls accepts null, so an object whose open_file or start failed halfway is
  // released the same way.
  ~LibavFileDecoder() override {
    sws_freeContext(sws_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  Status open_file(const std::string& path) {
    int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (rc < 0) return failure(VideoDecodeStep::Open, rc);
    if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) return failure(VideoDecodeStep::Probe, rc);
    // Passing decoder_ makes the search settle on a stream that has a decoder, and start uses the
    // one found here.
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder_, 0);
    if (stream_ < 0) return failure(VideoDecodeStep::FindStream, stream_);
    // Lets the demuxer skip the other streams' data; feed still checks the stream index of each
    // packet.
    if (options_.video_only)
      for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    const AVStream& st = *format_->streams[stream_];
    time_base_ = st.time_base;
    info_.width = st.codecpar->width;
    info_.height = st.codecpar->height;
    info_.rotated = asks_to_turn(st);
    info_.movie_file = is_movie_file(*format_);
    // The container's own id of the track, not its index in the streams array.
    info_.track_id = st.id;
    return {};
  }

  const VideoStreamInfo& stream() const override { return info_; }

  Status start() override {
    if (codec_ != nullptr) return video_decode_failure(VideoDecodeStep::OpenDecoder, "the decoder is already open");
    const AVCodec* codec = decoder_;
    // FFmpeg's own VP9 decoder drops the alpha layer WebM carries beside
    // each frame; libvpx's decodes it.
    if (options_.alpha && codec != nullptr && codec->id == AV_CODEC_ID_VP9)
      if (const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9")) codec = vpx;
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) return failure(VideoDecodeStep::CreateDecoder, AVERROR(ENOMEM));
    int rc = avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
    if (rc < 0) return failure(VideoDecodeStep::SetUpDecoder, rc);
    // 0 leaves the number of threads to libavcodec, and negative values are treated as 0.
    codec_->thread_count = std::max(0, options_.threads);
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Trades picture accuracy for speed: no deblocking, and shortcuts outside the standard are
    // allowed.
    if (options_.fast) {
      codec_->skip_loop_filter = AVDISCARD_ALL;
      codec_->flags2 |= AV_CODEC_FLAG2_FAST;
    }
    if ((rc = avcodec_open2(codec_, codec, nullptr)) < 0) return failure(VideoDecodeStep::OpenDecoder, rc);
    // Allocated last, so a packet_ that is not null means the decoder is open. read and seek test
    // exactly that.
    packet_ = av_packet_alloc();
    if (packet_ == nullptr) return failure(VideoDecodeStep::AllocateFrames, AVERROR(ENOMEM));
    return {};
  }

  // True means a picture is in the frame, false the end of the stream, which repeats until a seek.
  // The caller's AVFrame is allocated on first use and reused after that.
  Result<bool> read(DecodedFrame& into) override {
    if (packet_ == nullptr) return video_decode_failure(VideoDecodeStep::Decode, "the decoder is not open");
    if (ended_) return false;
    if (Access::frame(into) == nullptr) {
      AVFrame* frame = av_frame_alloc();
      if (frame == nullptr) return failure(VideoDecodeStep::AllocateFrames, AVERROR(ENOMEM));
      Access::adopt(into, frame);
    }
    AVFrame* frame = Access::frame(into);
    // Every receive below empties the frame first.
    Access::set_times(into, std::nullopt, std::nullopt);
    for (;;) {
      int rc = avcodec_receive_frame(codec_, frame);
      if (rc == 0) {
        Access::set_times(into, start_of(*frame), end_of(*frame));
        return true;
      }
      if (rc == AVERROR_EOF) {
        // Pictures from before the damaged packet have all been given out by now; only then does
        // the error take the place of a normal end. ended_ stays false, so further reads report it
        // again.
        if (truncated_) return video_decode_failure(VideoDecodeStep::Truncated, {});
        ended_ = true;
        return false;
      }
      // EAGAIN is no error: the decoder wants another packet before it can give a picture, as
      // happens with reordering and frame threads.
      if (rc != AVERROR(EAGAIN)) return failure(VideoDecodeStep::Decode, rc);
      VX_ASSIGN_OR_RETURN(const bool fed, feed());
      if (!fed) {
        ended_ = true;
        return false;
      }
    }
  }

  Status seek(std::int64_t time) override {
    if (packet_ == nullptr) return video_decode_failure(VideoDecodeStep::Seek, "the decoder is not open");
    const std::int64_t ts = av_rescale_q_rnd(time, unit_, time_base_, kDown);
    // Lands on a key frame at or before the time, so the next reads can give earlier pictures that
    // the caller has to pass over.
    int rc = av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0 && options_.seek_from_start) {
      // Before the first key frame: from the start.
      rc = avformat_seek_file(format_, stream_, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
      // Last resort for files that cannot be searched by time: back to byte 0.
      if (rc < 0) rc = avformat_seek_file(format_, -1, 0, 0, 0, AVSEEK_FLAG_BYTE);
    }
    if (rc < 0) return failure(VideoDecodeStep::Seek, rc);
    // Pictures still inside the decoder belong to the old position and would otherwise come out
    // first. skip_before_ is left as it was.
    avcodec_flush_buffers(codec_);
    drained_ = ended_ = truncated_ = false;
    return {};
  }

  void skip_unreferenced_before(std::optional<std::int64_t> time) override { skip_before_ = time; }
  bool reorders() const override { return codec_ != nullptr && codec_->has_b_frames != 0; }
  std::uint32_t picture_width() const override {
    return codec_ == nullptr ? 0 : static_cast<std::uint32_t>(std::max(0, codec_->width));
  }

  // out must hold width * height * 4 bytes, with no padding between rows. The picture is scaled
  // when its own size differs.
  Status paint(const DecodedFrame& picture, PackedPixels format, int width, int height,
               std::uint8_t* out) override {
    const AVFrame* frame = Access::frame(picture);
    if (frame == nullptr) return failure(VideoDecodeStep::Convert, AVERROR(EINVAL));
    // The context is reused while sizes and formats stay the same and replaced when they change.
    sws_ = sws_getCachedContext(sws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                height, format == PackedPixels::Rgba ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return failure(VideoDecodeStep::Convert, AVERROR(EINVAL));
    // Without a BT.709 tag the library's default matrix applies, and without a full-range tag the
    // source counts as limited range. Colour tags are not among the things the cached context is
    // matched by, so they are set again for each picture.
    const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int src_range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // The output is full range; brightness 0 and contrast and saturation of 1.0, in 16.16 fixed
    // point, leave the picture unadjusted.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(space), src_range, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                             1 << 16, 1 << 16);
    std::uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int stride[4] = {width * 4, 0, 0, 0};
    sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, stride);
    return {};
  }

 private:
  static std::int64_t stamp(const AVFrame& frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  }

  std::optional<std::int64_t> start_of(const AVFrame& frame) const {
    const std::int64_t ts = stamp(frame);
    if (ts == AV_NOPTS_VALUE) return std::nullopt;
    return av_rescale_q_rnd(ts, time_base_, unit_, kUp);
  }

  std::optional<std::int64_t> end_of(const AVFrame& frame) const {
#if LIBAVUTIL_VERSION_MAJOR >= 58
    const std::int64_t duration = frame.duration;
#else
    const std::int64_t duration = frame.pkt_duration;
#endif
    const std::int64_t ts = stamp(frame);
    if (duration <= 0 || ts == AV_NOPTS_VALUE) return std::nullopt;
    // The sum is converted, not the duration alone, so a frame ends exactly where the next one
    // starts. At 1/30000 and 1000 ticks a second, the frame at 1001 lasting 1001 runs from 34 to
    // 67, and the one at 2002 starts at 67; adding a rounded duration would give 34 + 34 = 68.
    return av_rescale_q_rnd(ts + duration, time_base_, unit_, kUp);
  }

  // One packet of the stream to the decoder (or, at the end of the file,
  // the signal to give out what it holds); false once that was given.
  Result<bool> feed() {
    if (drained_) return false;
    int rc = av_read_frame(format_, packet_);
    if (rc == AVERROR_EOF) {
      drained_ = true;
      // A null packet puts the decoder into draining: it gives out the pictures it still holds and
      // then reports the end.
      avcodec_send_packet(codec_, nullptr);
      return true;
    }
    if (rc < 0) return failure(VideoDecodeStep::Read, rc);
    if (packet_->stream_index == stream_) {
      if (options_.corrupt_packet_ends && (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0) {
        av_packet_unref(packet_);
        // Nothing after a damaged packet is read. Both flags are needed: drained_ stops the
        // feeding, truncated_ makes read end in an error.
        truncated_ = drained_ = true;
        avcodec_send_packet(codec_, nullptr);
        return true;
      }
      // Set anew for each packet, so the first one that reaches past the limit is decoded in full
      // again.
      codec_->skip_frame = skippable(*packet_) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      rc = avcodec_send_packet(codec_, packet_);
    }
    av_packet_unref(packet_);
    // A packet of another stream arrives here with rc from a successful read and counts as fed;
    // read simply asks again. With pass_invalid_packets a packet the decoder rejects as invalid
    // data is passed over.
    if (rc < 0 && rc != AVERROR(EAGAIN) && !(options_.pass_invalid_packets && rc == AVERROR_INVALIDDATA))
      return failure(VideoDecodeStep::Decode, rc);
    return true;
  }

  // True when the packet's picture ends at or before the limit. With a limit of 100, an end of
  // 99.2 rounds up to 100 and may be skipped, while 100.1 becomes 101 and may not. Without a
  // timestamp or duration the packet is decoded normally.
  bool skippable(const AVPacket& packet) const {
    if (!skip_before_ || packet.pts == AV_NOPTS_VALUE || packet.duration <= 0) return false;
    return av_rescale_q_rnd(packet.pts + packet.duration, time_base_, unit_, kUp) <= *skip_before_;
  }

  const VideoDecodeOptions options_;
  const AVRational unit_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  const AVCodec* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  AVRational time_base_{1, 1};
  int stream_ = -1;
  VideoStreamInfo info_;
  std::optional<std::int64_t> skip_before_;
  // drained_: the decoder was told that no more packets come. ended_: read has reported the end.
  // truncated_: the end came from a damaged packet. seek resets all three.
  bool drained_ = false, ended_ = false, truncated_ = false;
};

}  // namespace

Result<std::unique_ptr<VideoFileDecoder>> VideoFileDecoder::open(const std::string& path,
                                                                 const VideoDecodeOptions& options) {
  // The unit's denominator is an int in AVRational, so the value must fit before the constructor
  // casts it: 10,000,000 passes, 3,000,000,000 is refused.
  if (options.ticks_per_second <= 0 || options.ticks_per_second > INT32_MAX)
    return video_decode_failure(VideoDecodeStep::Open, "the time unit is out of range");
  auto decoder = std::make_unique<LibavFileDecoder>(options);
  VX_TRY(decoder->open_file(path));
  return std::unique_ptr<VideoFileDecoder>(std::move(decoder));
}

}  // namespace vexlo::platform
