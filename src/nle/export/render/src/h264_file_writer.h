#pragma once
// The video-only MP4 of the worker: libx264 through libavcodec, the MP4
// muxer of libavformat, time base 1/10,000,000 so sample times and
// durations are the loop's 100 ns values exactly.

#include <cstdint>
#include <memory>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle::export_render {

struct H264Preset {
  const char* preset;
  int crf;
  std::int64_t vbvBitsPerSecond;
};

// "fast", "balanced" and "quality", compared exactly; none for other names.
const H264Preset* find_h264_preset(std::string_view quality);

class H264FileWriter {
 public:
  // `path` is written as MP4 whatever its extension.
  static Result<std::unique_ptr<H264FileWriter>> create(const std::string& path, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t fps, const H264Preset& preset);
  virtual ~H264FileWriter() = default;
  // Converts to NV12 (BT.709 limited range, left-sited chroma) and encodes.
  virtual Status write(const BgraFrame& frame, std::int64_t time100, std::int64_t duration100) = 0;
  // Drains the encoder and writes the index; the writer is spent afterwards.
  virtual Status finalize() = 0;
};

// The worker's standard error carries only its own lines: the media
// libraries' log stays off, their failures come back as results.
void quiet_media_logging();

// BGRA (full-range sRGB codes) to NV12, BT.709 limited range, chroma
// co-sited with the even luma columns and centred between rows. Odd sizes
// repeat the last column or row.
void bgra_to_nv12(const BgraFrame& frame, std::uint8_t* y, int y_stride, std::uint8_t* uv, int uv_stride);

}  // namespace vexlo::nle::export_render
