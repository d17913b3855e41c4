#include "vexlo/media/scrub_decoder.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

#include "vexlo/platform/video_decode.h"

namespace vexlo::media {
namespace {

using platform::DecodedFrame;
using platform::VideoDecodeStep;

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

// The library's words behind what this decoder was doing at the time.
Error scrub_error(const Error& failure, const std::string& path) {
  const auto open = [&](const std::string& step) {
    return make_error("SCRUB_OPEN_FAILED", step + ": " + failure.message);
  };
  const auto decode = [&](const std::string& step) {
    return make_error("SCRUB_DECODE_FAILED", step + ": " + failure.message);
  };
  switch (platform::video_decode_step(failure)) {
    case VideoDecodeStep::Open: return open("open " + path);
    case VideoDecodeStep::Probe: return open("probe " + path);
    case VideoDecodeStep::FindStream: return open("find a video stream in " + path);
    case VideoDecodeStep::CreateDecoder: return open("create a decoder");
    case VideoDecodeStep::SetUpDecoder: return open("set up the decoder");
    case VideoDecodeStep::OpenDecoder: return open("open the decoder");
    case VideoDecodeStep::AllocateFrames: return open("allocate frames");
    case VideoDecodeStep::Seek: return decode("seek");
    case VideoDecodeStep::Convert: return decode("convert a picture");
    case VideoDecodeStep::Read: return decode("read");
    case VideoDecodeStep::Decode:
    case VideoDecodeStep::Truncated: break;
  }
  return decode("decode");
}

template <class T>
Result<T> scrub_result(Result<T> result) {
  if (!result.ok()) return scrub_error(result.error(), {});
  return std::move(result).value();
}

Status scrub_status(const Status& status) {
  if (!status.ok()) return scrub_error(status.error(), {});
  return {};
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > kEndless - b) return kEndless;
  if (b < 0 && a < kNone - b) return kNone;
  return a + b;
}

struct Kept {
  std::int64_t start = 0;
  std::int64_t end = kNone;  // kNone: the next picture is not known yet
  DecodedFrame frame;
};

class FileScrubDecoder final : public ScrubDecoder {
 public:
  Status open_file(const std::string& path, int threads) {
    platform::VideoDecodeOptions options;
    options.threads = threads;
    options.video_only = true;
    options.pass_invalid_packets = true;
    options.seek_from_start = true;
    auto opened = platform::VideoFileDecoder::open(path, options);
    if (!opened.ok()) return scrub_error(opened.error(), path);
    decoder_ = std::move(opened).value();
    if (auto started = decoder_->start(); !started.ok()) return scrub_error(started.error(), path);
    // The first picture says where the file starts (a time before it shows
    // it) and proves the file decodes at all.
    whole_from_ = kNone;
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
  std::uint32_t stored_width() const override { return decoder_->picture_width(); }

 private:
  std::int64_t start_of(const DecodedFrame& frame) const {
    return frame.time().value_or(last_start_ == kNone ? 0 : last_start_);
  }

  // Where a picture ends when the stream says so: a stream without
  // reordering gives each packet the span up to the next one's start.
  std::int64_t end_of(const DecodedFrame& frame, std::int64_t start) const {
    if (decoder_->reorders()) return kNone;
    const std::optional<std::int64_t> end = frame.end();
    return end && *end > start ? *end : kNone;
  }

  // The decoded picture in frame_ becomes the last one of the run (kept
  // when it lies in the stretch decoded whole).
  void take_as_last() {
    last_start_ = start_of(frame_);
    last_ = std::move(frame_);
    if (last_start_ >= whole_from_) keep(last_start_, last_);
  }

  void keep(std::int64_t start, const DecodedFrame& frame) {
    for (const Kept& k : kept_)
      if (k.start == start) return;
    DecodedFrame shared = frame.share();
    if (shared.empty()) return;
    kept_.push_back({start, kNone, std::move(shared)});
    // The picture farthest from this one goes first.
    while (kept_.size() > kKeptPictures) {
      auto far = std::max_element(kept_.begin(), kept_.end(), [start](const Kept& a, const Kept& b) {
        const auto distance = [start](std::int64_t s) { return s > start ? s - start : start - s; };
        return distance(a.start) < distance(b.start);
      });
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
    VX_TRY(scrub_status(decoder_->seek(std::max<std::int64_t>(at, kNone / 2))));
    ++counters_.seeks;
    last_.clear();
    last_start_ = kNone;
    ended_ = false;
    whole_from_ = saturating_add(target, -kWholeStretchUs);
    decoder_->skip_unreferenced_before(whole_from_ == kNone ? std::nullopt : std::optional(whole_from_));
    // Pictures kept from another stretch have ends that may still be open.
    return {};
  }

  // The next picture out of the decoder into frame_; false at the end.
  Result<bool> next_picture() {
    VX_ASSIGN_OR_RETURN(const bool got, scrub_result(decoder_->read(frame_)));
    if (got) ++counters_.decoded;
    return got;
  }

  Result<ScrubPicture> picture_of(const DecodedFrame& frame, std::int64_t start, std::uint32_t max_width) {
    const int w = frame.width(), h = frame.height();
    if (w <= 0 || h <= 0) return make_error("SCRUB_DECODE_FAILED", "a picture without a size");
    int ow = w, oh = h;
    if (max_width > 0 && static_cast<int>(max_width) < w) {
      ow = static_cast<int>(max_width);
      oh = std::max(1, static_cast<int>((static_cast<std::int64_t>(h) * ow + w / 2) / w));
    }
    ScrubPicture picture;
    picture.width = static_cast<std::uint32_t>(ow);
    picture.height = static_cast<std::uint32_t>(oh);
    picture.start_us = start;
    picture.rgba.resize(static_cast<std::size_t>(ow) * static_cast<std::size_t>(oh) * 4);
    VX_TRY(scrub_status(decoder_->paint(frame, platform::PackedPixels::Rgba, ow, oh, picture.rgba.data())));
    return picture;
  }

  std::unique_ptr<platform::VideoFileDecoder> decoder_;
  DecodedFrame frame_;  // the picture just decoded
  DecodedFrame last_;   // the run's latest picture before frame_
  std::int64_t first_start_ = 0;
  std::int64_t last_start_ = kNone;
  std::int64_t whole_from_ = kNone;
  bool ended_ = false;
  std::deque<Kept> kept_;
  ScrubCounters counters_;
};

}  // namespace

Result<std::unique_ptr<ScrubDecoder>> ScrubDecoder::open(const std::string& path, int threads) {
  auto decoder = std::make_unique<FileScrubDecoder>();
  VX_TRY(decoder->open_file(path, threads));
  return std::unique_ptr<ScrubDecoder>(std::move(decoder));
}

}  // namespace vexlo::media
