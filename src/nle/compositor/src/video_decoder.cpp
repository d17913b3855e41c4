#include "video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <optional>

namespace vexlo::nle {

namespace {

constexpr std::uint64_t kSeekAhead = 2000000;  // further ahead than this, seeking beats decoding

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Error decode_error(const std::string& step, int code) {
  return make_error("D3D11_EXPORT_DECODE", step + ": " + av_text(code));
}

class LibavDecoder final : public VideoDecoder {
 public:
  ~LibavDecoder() override {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  Status open_file(const std::string& path, bool alpha) {
    int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (rc < 0) return decode_error("open D3D11 source " + path, rc);
    if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) return decode_error("probe D3D11 source", rc);
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0) return decode_error("find D3D11 source video stream", stream_);
    // FFmpeg's own VP9 decoder drops the alpha layer WebM carries beside
    // each frame; libvpx's decodes it.
    if (alpha && codec != nullptr && codec->id == AV_CODEC_ID_VP9)
      if (const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9")) codec = vpx;
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) return decode_error("create D3D11 source decoder", AVERROR(ENOMEM));
    avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
    codec_->thread_count = 0;
    if ((rc = avcodec_open2(codec_, codec, nullptr)) < 0) return decode_error("open D3D11 source decoder", rc);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) return decode_error("create D3D11 source frames", AVERROR(ENOMEM));
    time_base_ = format_->streams[stream_]->time_base;
    const AVStream* st = format_->streams[stream_];
    start_ = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    return {};
  }

  Result<const BgraFrame*> frame_at(std::uint64_t source_us) override {
    const bool behind = shown_ && source_us < shown_us_;
    const bool far = !shown_ || source_us > shown_us_ + kSeekAhead;
    if (behind || (far && (shown_ || source_us > 0))) VX_TRY(seek(source_us));
    // Decode until the next frame would start after the wanted time.
    while (!eof_) {
      if (pending_ && pending_us_ > source_us && shown_) break;
      if (pending_) {
        VX_TRY(take_pending());
        continue;
      }
      VX_TRY(decode_next());
    }
    if (pending_ && (!shown_ || pending_us_ <= source_us)) VX_TRY(take_pending());
    if (!shown_) return make_error("D3D11_EXPORT_DECODE", "D3D11 source has no frame at " + std::to_string(source_us) + " us");
    return &picture_;
  }

  std::uint64_t decoded_frames() const override { return decoded_; }

 private:
  Status seek(std::uint64_t source_us) {
    const std::int64_t target = av_rescale_q(static_cast<std::int64_t>(source_us), AVRational{1, 1000000}, time_base_) + start_;
    const int rc = av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return decode_error("seek D3D11 source", rc);
    avcodec_flush_buffers(codec_);
    eof_ = false;
    drained_ = false;
    pending_ = false;
    shown_ = false;
    return {};
  }

  // Reads packets until the decoder hands out one frame (kept pending) or ends.
  Status decode_next() {
    for (;;) {
      int rc = avcodec_receive_frame(codec_, frame_);
      if (rc == 0) {
        ++decoded_;
        const std::int64_t ts = frame_->best_effort_timestamp == AV_NOPTS_VALUE ? start_ : frame_->best_effort_timestamp;
        const std::int64_t us = av_rescale_q(ts - start_, time_base_, AVRational{1, 1000000});
        pending_us_ = us < 0 ? 0 : static_cast<std::uint64_t>(us);
        pending_ = true;
        return {};
      }
      if (rc == AVERROR_EOF) {
        eof_ = true;
        return {};
      }
      if (rc != AVERROR(EAGAIN)) return decode_error("decode D3D11 source", rc);
      if (drained_) {
        eof_ = true;
        return {};
      }
      rc = av_read_frame(format_, packet_);
      if (rc == AVERROR_EOF) {
        drained_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (rc < 0) return decode_error("read D3D11 source", rc);
      if (packet_->stream_index == stream_) rc = avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
      if (rc < 0 && rc != AVERROR(EAGAIN)) return decode_error("decode D3D11 source", rc);
    }
  }

  Status take_pending() {
    const int w = frame_->width, h = frame_->height;
    sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(frame_->format), w, h, AV_PIX_FMT_BGRA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return decode_error("convert D3D11 source frame", AVERROR(EINVAL));
    // The recording's own matrix and range, so full-range sRGB codes come out.
    // An untagged recording is read as FFmpeg's own tools read it (BT.601).
    const int space = frame_->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int src_range = frame_->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(sws_, sws_getCoefficients(space), src_range, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                             1 << 16, 1 << 16);
    picture_.width = static_cast<std::uint32_t>(w);
    picture_.height = static_cast<std::uint32_t>(h);
    picture_.pixels.resize(std::size_t(w) * h * 4);
    std::uint8_t* dst[1] = {picture_.pixels.data()};
    const int stride[1] = {w * 4};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, h, dst, stride);
    av_frame_unref(frame_);
    shown_ = true;
    shown_us_ = pending_us_;
    pending_ = false;
    return {};
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  AVRational time_base_{1, 1};
  std::int64_t start_ = 0;
  int stream_ = -1;
  bool eof_ = false, drained_ = false, pending_ = false, shown_ = false;
  std::uint64_t pending_us_ = 0, shown_us_ = 0, decoded_ = 0;
  BgraFrame picture_;
};

}  // namespace

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open(const std::string& path, bool alpha) {
  auto decoder = std::make_unique<LibavDecoder>();
  VX_TRY(decoder->open_file(path, alpha));
  return std::unique_ptr<VideoDecoder>(std::move(decoder));
}

}  // namespace vexlo::nle
