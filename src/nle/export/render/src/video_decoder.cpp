#include "video_decoder.h"

#include <algorithm>
#include <string>

#include "decode_position.h"
#include "source_aperture.h"
#include "vexlo/platform/video_decode.h"

namespace vexlo::nle::export_render {

namespace {

using platform::DecodedFrame;
using platform::VideoDecodeStep;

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

Error decode_refusal(std::string message) { return make_error("D3D11_EXPORT_DECODE", std::move(message)); }

// The library's words behind what the decoder was doing at the time.
Error decode_error(const Error& failure, const std::string& path) {
  const auto step = [&](const std::string& text) { return decode_refusal(text + ": " + failure.message); };
  switch (platform::video_decode_step(failure)) {
    case VideoDecodeStep::Open: return step("open compositor source " + path);
    case VideoDecodeStep::Probe: return step("probe D3D11 source");
    case VideoDecodeStep::FindStream: return step("find compositor source video stream");
    case VideoDecodeStep::CreateDecoder:
    case VideoDecodeStep::SetUpDecoder: return step("create compositor source decoder");
    case VideoDecodeStep::OpenDecoder: return step("open compositor source decoder");
    case VideoDecodeStep::AllocateFrames: return step("create compositor source frames");
    case VideoDecodeStep::Seek: return step("seek D3D11 source");
    case VideoDecodeStep::Read: return step("read compositor source");
    case VideoDecodeStep::Truncated: return decode_refusal("Compositor source returned a truncated frame");
    case VideoDecodeStep::Convert: return step("convert compositor source frame");
    case VideoDecodeStep::Decode: break;
  }
  return step("decode D3D11 source");
}

Status decode_status(const Status& status) {
  if (!status.ok()) return decode_error(status.error(), {});
  return {};
}

class FileDecoder final : public VideoDecoder {
 public:
  explicit FileDecoder(const DecoderRole& role) : role_(role) {}

  Status open_file(const std::string& path, bool alpha, std::uint32_t width, std::uint32_t height) {
    platform::VideoDecodeOptions options;
    options.ticks_per_second = 10'000'000;
    options.alpha = alpha;
    // A scrubbing picture, refined from the source once the playhead
    // rests: the loop filter is left out, which decodes a jump's run of
    // pictures markedly faster.
    options.fast = role_.light;
    options.corrupt_packet_ends = true;
    auto opened = platform::VideoFileDecoder::open(path, options);
    if (!opened.ok()) return decode_error(opened.error(), path);
    decoder_ = std::move(opened).value();
    const platform::VideoStreamInfo& st = decoder_->stream();
    width_ = width;
    height_ = height;
    if (width_ != 0 && height_ != 0) {
      if (!role_.light) VX_TRY(check_size(st.width, st.height));
      // The picture is drawn as stored: a stream that asks to be turned is
      // refused before any frame rather than shown on its side.
      if (st.rotated) return decode_refusal(role_.rotated);
      if (!alpha && role_.aperture != nullptr && st.movie_file &&
          source_has_clean_aperture(path, std::uint32_t(st.track_id)))
        return decode_refusal(role_.aperture);
    }
    VX_TRY(decode_status(decoder_->start()));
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
      current_.swap(next_);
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
      current_.swap(next_);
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

  static std::int64_t time_of(const DecodedFrame& frame) { return frame.time().value_or(0); }

  std::int64_t relative(const DecodedFrame& frame) const { return saturating_sub(time_of(frame), base_); }

  Status seek(std::int64_t absolute_100ns) {
    VX_TRY(decode_status(decoder_->seek(absolute_100ns)));
    ++seeks_;
    last_seek_ = absolute_100ns;
    return {};
  }

  // The next decoded frame into `into`; false at the end of the stream. A
  // file cut short inside its last frame hands that frame out short: the
  // whole frames before it still come out, then the error.
  Result<bool> read_frame(DecodedFrame& into) {
    auto read = decoder_->read(into);
    if (!read.ok()) return decode_error(read.error(), {});
    if (*read) ++decoded_;
    return *read;
  }

  Status convert(const DecodedFrame& frame) {
    const int w = frame.width(), h = frame.height();
    const bool scaled = role_.light && !role_.own_size && width_ != 0 && height_ != 0;
    if (width_ != 0 && height_ != 0 && !role_.light) VX_TRY(check_size(w, h));
    const int out_w = scaled ? int(width_) : w, out_h = scaled ? int(height_) : h;
    // The recording's own matrix and range, so full-range sRGB codes come out.
    picture_.pixels.resize(std::size_t(out_w) * out_h * 4);
    VX_TRY(decode_status(
        decoder_->paint(frame, platform::PackedPixels::Bgra, out_w, out_h, picture_.pixels.data())));
    picture_.width = static_cast<std::uint32_t>(out_w);
    picture_.height = static_cast<std::uint32_t>(out_h);
    converted_ = true;
    return {};
  }

  const DecoderRole role_;
  std::unique_ptr<platform::VideoFileDecoder> decoder_;
  DecodedFrame current_;  // the frame shown
  DecodedFrame next_;     // the one read ahead, when has_next_
  std::int64_t base_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  bool has_current_ = true, has_next_ = false, converted_ = false;
  std::int64_t last_target_ = -1;  // an auxiliary video's last request
  std::uint64_t decoded_ = 0, seeks_ = 0;
  std::int64_t last_seek_ = -1;
  BgraFrame picture_;
};

}  // namespace

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::open(const std::string& path, bool alpha, std::uint32_t width,
                                                         std::uint32_t height, const DecoderRole& role) {
  auto decoder = std::make_unique<FileDecoder>(role);
  VX_TRY(decoder->open_file(path, alpha, width, height));
  return std::unique_ptr<VideoDecoder>(std::move(decoder));
}

}  // namespace vexlo::nle::export_render
