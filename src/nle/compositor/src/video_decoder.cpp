#include "video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <string_view>

#include "decode_position.h"
#include "source_aperture.h"

namespace vexlo::nle {

namespace {

constexpr AVRational kHundredNs{1, 10000000};
constexpr std::int64_t kMaskForwardReach = 10000000;  // a second
constexpr std::int64_t kMaskSeekLead = 5000000;       // half a second before the frame
constexpr std::int64_t kLightSeekLead = 1000000;      // a tenth of a second

// An auxiliary video's request in 100-ns units with 5 µs of slack; one past
// the range asks for the last frame.
std::int64_t auxiliary_target_100ns(std::uint64_t source_us) {
  constexpr std::int64_t kLastScaled = 9223372036854775757;
  if (source_us > std::uint64_t(INT64_MAX) / 10 || std::int64_t(source_us) * 10 >= kLastScaled) return INT64_MAX;
  return std::int64_t(source_us) * 10 + 50;
}

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Error decode_error(const std::string& step, int code) {
  return make_error("D3D11_EXPORT_DECODE", step + ": " + av_text(code));
}

// QuickTime and MP4 files: the containers whose tracks can carry a clean
// aperture box.
bool is_movie_file(const AVFormatContext& format) {
  return format.iformat != nullptr && std::string_view(format.iformat->name).substr(0, 4) == "mov,";
}

Error decode_refusal(std::string message) { return make_error("D3D11_EXPORT_DECODE", std::move(message)); }

class LibavDecoder final : public VideoDecoder {
 public:
  ~LibavDecoder() override {
    sws_freeContext(sws_);
    av_frame_free(&current_);
    av_frame_free(&next_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  explicit LibavDecoder(const DecoderRole& role) : role_(role) {}

  Status open_file(const std::string& path, bool alpha, std::uint32_t width, std::uint32_t height) {
    int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (rc < 0) return decode_error("open D3D11 source " + path, rc);
    if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) return decode_error("probe D3D11 source", rc);
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0) return decode_error("find D3D11 source video stream", stream_);
    const AVStream* st = format_->streams[stream_];
    width_ = width;
    height_ = height;
    if (width_ != 0 && height_ != 0) {
      if (!role_.light) VX_TRY(check_size(st->codecpar->width, st->codecpar->height));
      // The picture is drawn as stored: a stream that asks to be turned is
      // refused before any frame rather than shown on its side.
      const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
      if (matrix != nullptr) {
        const double turn = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
        if (std::isnan(turn) || std::abs(turn) > 1e-9)
          return decode_refusal(role_.rotated);
      }
      if (!alpha && role_.aperture != nullptr && is_movie_file(*format_) &&
          source_has_clean_aperture(path, std::uint32_t(st->id)))
        return decode_refusal(role_.aperture);
    }
    // FFmpeg's own VP9 decoder drops the alpha layer WebM carries beside
    // each frame; libvpx's decodes it.
    if (alpha && codec != nullptr && codec->id == AV_CODEC_ID_VP9)
      if (const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9")) codec = vpx;
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) return decode_error("create D3D11 source decoder", AVERROR(ENOMEM));
    avcodec_parameters_to_context(codec_, st->codecpar);
    codec_->thread_count = 0;
    if (role_.light) {
      // A scrubbing picture, refined from the source once the playhead
      // rests: the loop filter is left out, which decodes a jump's run of
      // pictures markedly faster.
      codec_->skip_loop_filter = AVDISCARD_ALL;
      codec_->flags2 |= AV_CODEC_FLAG2_FAST;
    }
    if ((rc = avcodec_open2(codec_, codec, nullptr)) < 0) return decode_error("open D3D11 source decoder", rc);
    current_ = av_frame_alloc();
    next_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (current_ == nullptr || next_ == nullptr || packet_ == nullptr)
      return decode_error("create D3D11 source frames", AVERROR(ENOMEM));
    time_base_ = st->time_base;
    // The first frame sets the base every later time is measured from.
    VX_ASSIGN_OR_RETURN(const bool first, read_frame(current_));
    if (!first) return decode_refusal(role_.no_frame);
    base_ = time_of(current_);
    VX_ASSIGN_OR_RETURN(has_next_, read_frame(next_));
    return {};
  }

  Result<const BgraFrame*> frame_at(std::uint64_t source_us) override {
    switch (role_.policy) {
      case DecoderPolicy::Auxiliary: return auxiliary_frame_at(source_us);
      case DecoderPolicy::Mask: return mask_frame_at(source_us);
      case DecoderPolicy::Primary: break;
    }
    const std::int64_t s = static_cast<std::int64_t>(std::min<std::uint64_t>(source_us, INT64_MAX));
    const std::int64_t target = decode_target_100ns(s);
    const DecodeMove move = plan_decode_move(s, relative(current_), base_);
    if (move.seek) {
      // A proxy is read for speed: it seeks just before the frame, to the key
      // frame the index gives, rather than half a second early.
      VX_TRY(seek(role_.light ? saturating_add(base_, std::max<std::int64_t>(target - kLightSeekLead, 0))
                              : move.absolute_100ns));
      VX_ASSIGN_OR_RETURN(const bool landed, read_frame(current_));
      if (!landed) return decode_refusal("D3D11 seek produced no video frame");
      converted_ = false;
      VX_ASSIGN_OR_RETURN(has_next_, read_frame(next_));
      if (relative(current_) > target)
        return decode_refusal("D3D11 seek landed after requested frame: requested=" + std::to_string(target) +
                              ", decoded=" + std::to_string(relative(current_)));
    }
    while (has_next_ && relative(next_) <= target) {
      std::swap(current_, next_);
      converted_ = false;
      VX_ASSIGN_OR_RETURN(has_next_, read_frame(next_));
    }
    if (!converted_) VX_TRY(convert(current_));
    return &picture_;
  }

  std::uint64_t decoded_frames() const override { return decoded_; }

  // The latest frame at or before the time: forward by reading, however
  // far; backward by seeking to the frame itself.
  Result<const BgraFrame*> auxiliary_frame_at(std::uint64_t source_us) {
    const std::int64_t target = auxiliary_target_100ns(source_us);
    if (target < last_target_) {
      VX_TRY(seek(saturating_add(base_, target)));
      VX_ASSIGN_OR_RETURN(has_current_, read_frame(current_));
      VX_ASSIGN_OR_RETURN(has_next_, read_frame(next_));
      converted_ = false;
    }
    last_target_ = target;
    while (has_next_ && relative(next_) <= target) {
      std::swap(current_, next_);
      has_current_ = true;
      converted_ = false;
      VX_ASSIGN_OR_RETURN(has_next_, read_frame(next_));
    }
    if (!has_current_) return decode_refusal("D3D11 auxiliary decoder has no current frame");
    if (!converted_) VX_TRY(convert(current_));
    return &picture_;
  }

  // More than a second ahead, the mask seeks half a second early and reads
  // forward; a seek that lands past the frame is refused.
  Result<const BgraFrame*> mask_frame_at(std::uint64_t source_us) {
    const std::int64_t b = source_us > std::uint64_t(INT64_MAX) / 10 ? INT64_MAX : std::int64_t(source_us) * 10;
    const std::int64_t gap = has_current_ ? saturating_sub(b, relative(current_)) : b;
    const bool sought = gap > kMaskForwardReach;
    if (sought) {
      VX_TRY(seek(saturating_add(base_, std::max<std::int64_t>(b - kMaskSeekLead, 0))));
      VX_ASSIGN_OR_RETURN(has_current_, read_frame(current_));
      VX_ASSIGN_OR_RETURN(has_next_, read_frame(next_));
      converted_ = false;
      last_target_ = -1;
    }
    VX_ASSIGN_OR_RETURN(const BgraFrame* picture, auxiliary_frame_at(source_us));
    if (sought && relative(current_) > saturating_add(b, 50))
      return decode_refusal("D3D11 mask seek landed after the requested frame");
    return picture;
  }

  DecoderPosition position() const override { return {base_, relative(current_), seeks_, last_seek_}; }

 private:
  Status check_size(int w, int h) const {
    if (std::uint32_t(w) == width_ && std::uint32_t(h) == height_) return {};
    return decode_refusal(std::string(role_.size) + " " + std::to_string(w) + "x" + std::to_string(h) +
                          " does not match authored " + std::to_string(width_) + "x" + std::to_string(height_));
  }

  std::int64_t time_of(const AVFrame* frame) const {
    const std::int64_t ts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp;
    return av_rescale_q_rnd(ts, time_base_, kHundredNs, static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
  }

  std::int64_t relative(const AVFrame* frame) const { return saturating_sub(time_of(frame), base_); }

  Status seek(std::int64_t absolute_100ns) {
    const std::int64_t ts = av_rescale_q_rnd(absolute_100ns, kHundredNs, time_base_,
                                             static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    const int rc = av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return decode_error("seek D3D11 source", rc);
    avcodec_flush_buffers(codec_);
    ++seeks_;
    last_seek_ = absolute_100ns;
    drained_ = false;
    ended_ = false;
    truncated_ = false;
    return {};
  }

  // The next decoded frame into `into`; false at the end of the stream.
  Result<bool> read_frame(AVFrame* into) {
    if (ended_) return false;
    for (;;) {
      int rc = avcodec_receive_frame(codec_, into);
      if (rc == 0) {
        ++decoded_;
        return true;
      }
      if (rc == AVERROR_EOF) {
        if (truncated_) return decode_refusal("D3D11 source returned a truncated frame");
        ended_ = true;
        return false;
      }
      if (rc != AVERROR(EAGAIN)) return decode_error("decode D3D11 source", rc);
      rc = av_read_frame(format_, packet_);
      if (rc == AVERROR_EOF) {
        if (drained_) {
          ended_ = true;
          return false;
        }
        drained_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (rc < 0) return decode_error("read D3D11 source", rc);
      if (packet_->stream_index == stream_) {
        // A file cut short inside its last frame hands that frame out short:
        // the whole frames before it still come out, then the error.
        if ((packet_->flags & AV_PKT_FLAG_CORRUPT) != 0) {
          av_packet_unref(packet_);
          truncated_ = drained_ = true;
          avcodec_send_packet(codec_, nullptr);
          continue;
        }
        rc = avcodec_send_packet(codec_, packet_);
      }
      av_packet_unref(packet_);
      if (rc < 0 && rc != AVERROR(EAGAIN)) return decode_error("decode D3D11 source", rc);
    }
  }

  Status convert(const AVFrame* frame) {
    const int w = frame->width, h = frame->height;
    const bool scaled = role_.light && width_ != 0 && height_ != 0;
    if (width_ != 0 && height_ != 0 && !scaled) VX_TRY(check_size(w, h));
    const int out_w = scaled ? int(width_) : w, out_h = scaled ? int(height_) : h;
    sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(frame->format), out_w, out_h, AV_PIX_FMT_BGRA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return decode_error("convert D3D11 source frame", AVERROR(EINVAL));
    // The recording's own matrix and range, so full-range sRGB codes come out.
    // An untagged recording is read as FFmpeg's own tools read it (BT.601).
    const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int src_range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(sws_, sws_getCoefficients(space), src_range, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                             1 << 16, 1 << 16);
    picture_.width = static_cast<std::uint32_t>(out_w);
    picture_.height = static_cast<std::uint32_t>(out_h);
    picture_.pixels.resize(std::size_t(out_w) * out_h * 4);
    std::uint8_t* dst[1] = {picture_.pixels.data()};
    const int stride[1] = {out_w * 4};
    sws_scale(sws_, frame->data, frame->linesize, 0, h, dst, stride);
    converted_ = true;
    return {};
  }

  const DecoderRole role_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* current_ = nullptr;  // the frame shown
  AVFrame* next_ = nullptr;     // the one read ahead, when has_next_
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  AVRational time_base_{1, 1};
  std::int64_t base_ = 0;
  int stream_ = -1;
  std::uint32_t width_ = 0, height_ = 0;
  bool has_current_ = true, has_next_ = false, converted_ = false, drained_ = false, ended_ = false, truncated_ = false;
  std::int64_t last_target_ = -1;  // an auxiliary video's last request
  std::uint64_t decoded_ = 0, seeks_ = 0;
  std::int64_t last_seek_ = -1;
  BgraFrame picture_;
};

}  // namespace

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open(const std::string& path, bool alpha, std::uint32_t width,
                                                         std::uint32_t height, const DecoderRole& role) {
  auto decoder = std::make_unique<LibavDecoder>(role);
  VX_TRY(decoder->open_file(path, alpha, width, height));
  return std::unique_ptr<VideoDecoder>(std::move(decoder));
}

}  // namespace vexlo::nle
