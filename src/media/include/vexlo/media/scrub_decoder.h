#pragma once
// Still pictures of a video file for scrubbing: the picture shown at a time,
// decoded with libavcodec and handed out as RGBA. A seek decodes from the key
// frame before the time and skips, on the way, the pictures nothing refers to
// (they can never change the picture asked for); the last stretch before the
// time is decoded whole and kept, so stepping back a frame or two, or forward
// on from the last picture, costs no seek.
//
// Times are the file's presentation times (its edit list applied) in
// microseconds, as a media player in the page counts them. One decoder is
// used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::media {

struct ScrubPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t start_us = 0;  // when the picture starts being shown
  std::vector<std::uint8_t> rgba;
};

struct ScrubCounters {
  std::uint64_t decoded = 0;  // pictures out of the decoder
  std::uint64_t seeks = 0;
  std::uint64_t kept_hits = 0;  // answers from the kept pictures alone
};

class ScrubDecoder {
 public:
  // Codes: SCRUB_OPEN_FAILED (no readable video stream), SCRUB_DECODE_FAILED.
  // `threads` 0 lets the decoder choose; one suits a file of short groups,
  // where a thread pipeline only delays the few pictures decoded.
  static Result<std::unique_ptr<ScrubDecoder>> open(const std::string& path, int threads = 0);
  virtual ~ScrubDecoder() = default;

  // The picture shown at `time_us`: the last whose start is at most 5 µs
  // past it (the first picture for a time before it, the last one for a time
  // past the end), scaled down to at most `max_width` pixels wide keeping
  // its aspect (0 keeps the stored size).
  virtual Result<ScrubPicture> picture_at(std::int64_t time_us, std::uint32_t max_width) = 0;
  virtual ScrubCounters counters() const = 0;
  // When the first picture starts.
  virtual std::int64_t first_start_us() const = 0;
  virtual std::uint32_t stored_width() const = 0;
};

}  // namespace vexlo::media
