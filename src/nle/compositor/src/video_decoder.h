#pragma once
// The primary clip's frames, decoded with libavcodec and turned into BGRA at
// the source's size. Reading forward is sequential; a jump back or far ahead
// seeks to the key frame before the wanted time. A source opened for its
// alpha (VP9 through libvpx, which reads the WebM alpha layer; ProRes 4444
// natively) keeps it as straight alpha.

#include <cstdint>
#include <memory>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/nle/compositor/frame_compositor.h"

namespace vexlo::nle {

class VideoDecoder {
 public:
  static Result<std::unique_ptr<VideoDecoder>> open(const std::string& path, bool alpha = false);
  virtual ~VideoDecoder() = default;
  // The frame shown at the source time: the last whose start is not after
  // it (the first frame for a time before it).
  virtual Result<const BgraFrame*> frame_at(std::uint64_t source_us) = 0;
  virtual std::uint64_t decoded_frames() const = 0;
};

}  // namespace vexlo::nle
