#include "vexlo/media/scrub_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <deque>
#include <limits>

namespace vexlo::media {
namespace {

constexpr AVRational kMicroseconds{1, 1000000};
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kEndless = std::numeric_limits<std::int64_t>::max();
// A picture counts as reached when it starts at most this long after the
// time asked for: the page floors its frame times to the microsecond.
constexpr std::int64_t kSlackUs = 5;
// Decoded whole (and kept) before the time asked for: about fifteen frames
// at 30 a second, enough for stepping back without a seek.
constexpr std::int64_t kWholeStretchUs = 500'000;
// A time this far past the last picture is read on to rather than sought:
// a seek costs a whole group of pictures again.
constexpr std::int64_t kReadOnUs = 1'000'000;
constexpr std::size_t kKeptPictures = 48;
// A seek that lands after the time (a key frame shown later than it is
// decoded) goes back this much further each try.
constexpr std::int64_t kSeekBackUs = 1'000'000;
constexpr int kSeekTries = 64;

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Error open_error(const std::string& step, int code) {
  return make_error("SCRUB_OPEN_FAILED", step + ": " + av_text(code));
}
Error decode_error(const std::string& step, int code) {
  return make_error("SCRUB_DECODE_FAILED", step + ": " + av_text(code));
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > kEndless - b) return kEndless;
  if (b < 0 && a < kNone - b) return kNone;
  return a + b;
}

struct Kept {
  std::int64_t start = 0;
  std::int64_t end = kNone;  // kNone: the next picture is not known yet
  AVFrame* frame = nullptr;
};

class LibavScrubDecoder final : public ScrubDecoder {
 public:
  ~LibavScrubDecoder() override {
    for (Kept& k : kept_) av_frame_free(&k.frame);
    sws_freeContext(sws_);
    av_frame_free(&last_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }

  Status open_file(const std::string& path, int threads) {
    int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (rc < 0) return open_error("open " + path, rc);
    if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) return open_error("probe " + path, rc);
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) return open_error("find a video stream in " + path, stream_);
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* st = format_->streams[stream_];
    time_base_ = st->time_base;
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) return open_error("create a decoder", AVERROR(ENOMEM));
    if ((rc = avcodec_parameters_to_context(codec_, st->codecpar)) < 0) return open_error("set up the decoder", rc);
    codec_->thread_count = std::max(0, threads);
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if ((rc = avcodec_open2(codec_, codec, nullptr)) < 0) return open_error("open the decoder", rc);
    frame_ = av_frame_alloc();
    last_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || last_ == nullptr || packet_ == nullptr) return open_error("allocate frames", AVERROR(ENOMEM));
    // The first picture says where the file starts (a time before it shows
    // it) and proves the file decodes at all.
    whole_from_ = kNone;
    skip_before_ = kNone;
    VX_ASSIGN_OR_RETURN(const bool first, next_picture());
    if (!first) return make_error("SCRUB_OPEN_FAILED", "no picture decodes in " + path);
    first_start_ = start_of(frame_);
    take_as_last();
    return {};
  }

  Result<ScrubPicture> picture_at(std::int64_t time_us, std::uint32_t max_width) override {
    const std::int64_t target = saturating_add(time_us, kSlackUs);
    for (const Kept& k : kept_) {
      const bool inside = k.start <= target && k.end != kNone && target < k.end;
      if (inside || (k.start == first_start_ && target < k.start)) {
        ++counters_.kept_hits;
        return picture_of(k.frame, k.start, max_width);
      }
    }
    const bool read_on = last_start_ != kNone && last_start_ <= target && target - last_start_ <= kReadOnUs;
    if (ended_ && last_start_ != kNone && last_start_ <= target) return picture_of(last_, last_start_, max_width);
    if (!read_on || ended_) VX_TRY(seek(target, target));
    std::int64_t sought = target;
    for (int tries = 0;;) {
      VX_ASSIGN_OR_RETURN(const bool got, next_picture());
      if (!got) {
        ended_ = true;
        if (last_start_ == kNone) return make_error("SCRUB_DECODE_FAILED", "no picture at or before the time");
        end_kept(last_start_, kEndless);
        return picture_of(last_, last_start_, max_width);
      }
      const std::int64_t start = start_of(frame_);
      if (last_start_ == kNone && start > target && start != first_start_) {
        // Landed on a key frame shown after the time: try further back.
        if (++tries > kSeekTries) return make_error("SCRUB_DECODE_FAILED", "no key frame before the time");
        sought = saturating_add(sought, -kSeekBackUs);
        VX_TRY(seek(sought, target));
        continue;
      }
      if (last_start_ != kNone) end_kept(last_start_, start);
      if (start > target) {
        if (last_start_ == kNone) {
          // A time before the first picture shows the first picture.
          Result<ScrubPicture> first = picture_of(frame_, start, max_width);
          take_as_last();
          return first;
        }
        Result<ScrubPicture> shown = picture_of(last_, last_start_, max_width);
        take_as_last();
        return shown;
      }
      // Without reordering a picture lasts until the next one starts, so
      // one whose span holds the time is the answer without decoding on.
      const std::int64_t end = end_of(frame_, start);
      if (end != kNone && target < end) {
        Result<ScrubPicture> shown = picture_of(frame_, start, max_width);
        take_as_last();
        return shown;
      }
      take_as_last();
    }
  }

  ScrubCounters counters() const override { return counters_; }
  std::int64_t first_start_us() const override { return first_start_; }
  std::uint32_t stored_width() const override { return static_cast<std::uint32_t>(std::max(0, codec_->width)); }

 private:
  std::int64_t start_of(const AVFrame* frame) const {
    std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = frame->pts;
    if (ts == AV_NOPTS_VALUE) return last_start_ == kNone ? 0 : last_start_;
    return av_rescale_q_rnd(ts, time_base_, kMicroseconds, static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
  }

  // Where a picture ends when the stream says so: a stream without
  // reordering gives each packet the span up to the next one's start.
  std::int64_t end_of(const AVFrame* frame, std::int64_t start) const {
    if (codec_->has_b_frames != 0) return kNone;
#if LIBAVUTIL_VERSION_MAJOR >= 58
    const std::int64_t duration = frame->duration;
#else
    const std::int64_t duration = frame->pkt_duration;
#endif
    std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = frame->pts;
    if (duration <= 0 || ts == AV_NOPTS_VALUE) return kNone;
    const std::int64_t end = av_rescale_q_rnd(ts + duration, time_base_, kMicroseconds,
                                              static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
    return end > start ? end : kNone;
  }

  // The decoded picture in frame_ becomes the last one of the run (kept
  // when it lies in the stretch decoded whole).
  void take_as_last() {
    last_start_ = start_of(frame_);
    av_frame_unref(last_);
    av_frame_move_ref(last_, frame_);
    if (last_start_ >= whole_from_) keep(last_start_, last_);
  }

  void keep(std::int64_t start, const AVFrame* frame) {
    for (const Kept& k : kept_)
      if (k.start == start) return;
    AVFrame* copy = av_frame_clone(frame);
    if (copy == nullptr) return;
    kept_.push_back({start, kNone, copy});
    // The picture farthest from this one goes first.
    while (kept_.size() > kKeptPictures) {
      auto far = std::max_element(kept_.begin(), kept_.end(), [start](const Kept& a, const Kept& b) {
        const auto distance = [start](std::int64_t s) { return s > start ? s - start : start - s; };
        return distance(a.start) < distance(b.start);
      });
      av_frame_free(&far->frame);
      kept_.erase(far);
    }
  }

  void end_kept(std::int64_t start, std::int64_t end) {
    if (start < whole_from_) return;
    for (Kept& k : kept_)
      if (k.start == start && k.end == kNone) k.end = end;
  }

  // Goes to the key frame at or before `at`; pictures that end before the
  // stretch decoded whole in front of `target` are skipped when nothing
  // refers to them.
  Status seek(std::int64_t at, std::int64_t target) {
    const std::int64_t ts = av_rescale_q_rnd(std::max<std::int64_t>(at, kNone / 2), kMicroseconds, time_base_,
                                             static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    int rc = av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
    // Before the first key frame: from the start.
    if (rc < 0) rc = avformat_seek_file(format_, stream_, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
    if (rc < 0) rc = avformat_seek_file(format_, -1, 0, 0, 0, AVSEEK_FLAG_BYTE);
    if (rc < 0) return decode_error("seek", rc);
    avcodec_flush_buffers(codec_);
    ++counters_.seeks;
    av_frame_unref(last_);
    last_start_ = kNone;
    ended_ = false;
    drained_ = false;
    whole_from_ = saturating_add(target, -kWholeStretchUs);
    skip_before_ = whole_from_;
    // Pictures kept from another stretch have ends that may still be open.
    return {};
  }

  // The next picture out of the decoder into frame_; false at the end.
  Result<bool> next_picture() {
    for (;;) {
      int rc = avcodec_receive_frame(codec_, frame_);
      if (rc == 0) {
        ++counters_.decoded;
        return true;
      }
      if (rc == AVERROR_EOF) return false;
      if (rc != AVERROR(EAGAIN)) return decode_error("decode", rc);
      if (drained_) return false;
      rc = av_read_frame(format_, packet_);
      if (rc == AVERROR_EOF) {
        drained_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (rc < 0) return decode_error("read", rc);
      if (packet_->stream_index == stream_) {
        // A picture nothing refers to, over before the stretch that is
        // decoded whole, cannot be the one asked for nor change it.
        bool skip = false;
        if (packet_->pts != AV_NOPTS_VALUE && packet_->duration > 0 && skip_before_ != kNone) {
          const std::int64_t end = av_rescale_q_rnd(packet_->pts + packet_->duration, time_base_, kMicroseconds,
                                                    static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
          skip = end <= skip_before_;
        }
        codec_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        rc = avcodec_send_packet(codec_, packet_);
      }
      av_packet_unref(packet_);
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return decode_error("decode", rc);
    }
  }

  Result<ScrubPicture> picture_of(const AVFrame* frame, std::int64_t start, std::uint32_t max_width) {
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0) return make_error("SCRUB_DECODE_FAILED", "a picture without a size");
    int ow = w, oh = h;
    if (max_width > 0 && static_cast<int>(max_width) < w) {
      ow = static_cast<int>(max_width);
      oh = std::max(1, static_cast<int>((static_cast<std::int64_t>(h) * ow + w / 2) / w));
    }
    sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(frame->format), ow, oh, AV_PIX_FMT_RGBA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return decode_error("convert a picture", AVERROR(EINVAL));
    // The file's own matrix and range; an untagged file is read as FFmpeg's
    // tools read it (BT.601).
    const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int src_range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(sws_, sws_getCoefficients(space), src_range, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                             1 << 16, 1 << 16);
    ScrubPicture picture;
    picture.width = static_cast<std::uint32_t>(ow);
    picture.height = static_cast<std::uint32_t>(oh);
    picture.start_us = start;
    picture.rgba.resize(static_cast<std::size_t>(ow) * static_cast<std::size_t>(oh) * 4);
    std::uint8_t* dst[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {ow * 4, 0, 0, 0};
    sws_scale(sws_, frame->data, frame->linesize, 0, h, dst, stride);
    return picture;
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;  // the picture just decoded
  AVFrame* last_ = nullptr;   // the run's latest picture before frame_
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  AVRational time_base_{1, 1};
  int stream_ = -1;
  std::int64_t first_start_ = 0;
  std::int64_t last_start_ = kNone;
  std::int64_t whole_from_ = kNone;
  std::int64_t skip_before_ = kNone;
  bool ended_ = false, drained_ = false;
  std::deque<Kept> kept_;
  ScrubCounters counters_;
};

}  // namespace

Result<std::unique_ptr<ScrubDecoder>> ScrubDecoder::open(const std::string& path, int threads) {
  auto decoder = std::make_unique<LibavScrubDecoder>();
  VX_TRY(decoder->open_file(path, threads));
  return std::unique_ptr<ScrubDecoder>(std::move(decoder));
}

}  // namespace vexlo::media
