#pragma once
// The primary clip's frames, decoded with libavcodec and turned into BGRA at
// the source's size. Times are measured from the first frame decoded; the
// decoder reads forward frame by frame and seeks only as the position rules
// say (decode_position.h). A source opened for its alpha (VP9 through
// libvpx, which reads the WebM alpha layer; ProRes 4444 natively) keeps it as
// straight alpha.

#include <cstdint>
#include <memory>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/nle/compositor/frame_compositor.h"

namespace vexlo::nle {

struct DecoderPosition {
  std::int64_t base_100ns = 0;              // the first decoded frame's time
  std::int64_t current_relative_100ns = 0;  // the frame shown, from the base
  std::uint64_t seeks = 0;
  std::int64_t last_seek_absolute_100ns = -1;
};

// What a decoder's refusals say, by the part of the export it serves: the
// primary clip's, an auxiliary video's (webcam, background) or a person
// matte's mask.
struct DecoderTexts {
  const char* size;       // "{size} {w}x{h} does not match authored {w}x{h}"
  const char* rotated;    // the stream asks to be turned
  const char* no_frame;   // the first read gives nothing
  const char* seek_late;  // a seek landed past the frame; nullptr: the primary's text with both times
};

inline constexpr DecoderTexts kPrimaryDecoderTexts{"negotiated decode size",
                                                   "D3D11 v1 does not implement rotated source metadata",
                                                   "D3D11 source produced no decoded video frame", nullptr};
inline constexpr DecoderTexts kAuxiliaryDecoderTexts{"auxiliary decode size",
                                                     "D3D11 auxiliary route does not implement rotated source metadata",
                                                     "D3D11 auxiliary source produced no video frame", nullptr};
inline constexpr DecoderTexts kMaskDecoderTexts{"auxiliary decode size",
                                                "D3D11 auxiliary route does not implement rotated source metadata",
                                                "D3D11 auxiliary source produced no video frame",
                                                "D3D11 mask seek landed after the requested frame"};

class VideoDecoder {
 public:
  // A width and height other than 0 are the authored size: a stream of
  // another size, or one that asks to be shown rotated, is refused.
  static Result<std::unique_ptr<VideoDecoder>> open(const std::string& path, bool alpha = false,
                                                    std::uint32_t width = 0, std::uint32_t height = 0,
                                                    const DecoderTexts& texts = kPrimaryDecoderTexts);
  virtual ~VideoDecoder() = default;
  // The frame shown at the source time: the last whose relative time is at
  // most 5 µs past it (the first frame for a time before it). At the end of
  // the stream the last frame stays.
  virtual Result<const BgraFrame*> frame_at(std::uint64_t source_us) = 0;
  virtual std::uint64_t decoded_frames() const = 0;
  virtual DecoderPosition position() const = 0;
};

}  // namespace vexlo::nle
