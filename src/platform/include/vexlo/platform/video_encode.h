#pragma once
// Writing a video-only H.264 MP4 picture by picture: libx264's constant
// quality under a VBV cap, no B-frames (samples decode in presentation
// order, each keeping its own duration exactly), BT.709 limited range with
// left-sited chroma, parameter sets in the sample description only. Times
// and durations are in 100 ns units, the track's and the movie's time scale.
//
// The caller paints each picture straight into the encoder's own planes.

#include <cstdint>
#include <memory>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// The step that failed; `detail` is the media library's own words for why.
enum class H264WriteStep : std::uint8_t {
  CreateWriter,
  CreateEncoder,  // also: no libx264 in the media libraries
  OpenEncoder,
  CreateTrack,
  DescribeTrack,
  CreateFile,
  WriteHeader,
  CreateFrame,
  PrepareFrame,
  EncodeFrame,
  FinishStream,
  FinishFile,
  CloseFile,
  WriteSample,
};

struct H264WriteFailure {
  H264WriteStep step = H264WriteStep::CreateWriter;
  std::string detail;
};

using H264WriteStatus = Result<void, H264WriteFailure>;

struct H264FileSettings {
  std::uint32_t width = 0, height = 0, fps = 0;
  std::string speed_preset;  // x264's own name ("veryfast", "medium")
  int crf = 23;
  std::int64_t max_bits_per_second = 0;  // the VBV cap; the buffer holds two seconds of it
};

// The next picture's planes: luma, then interleaved Cb Cr at half height.
struct Nv12Planes {
  std::uint8_t* y = nullptr;
  int y_stride = 0;
  std::uint8_t* uv = nullptr;
  int uv_stride = 0;
};

class H264FileEncoder {
 public:
  // `path` is written as MP4 whatever its extension.
  static Result<std::unique_ptr<H264FileEncoder>, H264WriteFailure> create(const std::string& path,
                                                                           const H264FileSettings& settings);
  virtual ~H264FileEncoder() = default;
  // Planes to paint the next picture into, valid until `encode`.
  virtual Result<Nv12Planes, H264WriteFailure> next_picture() = 0;
  // Encodes the painted picture and writes what the encoder gives back.
  virtual H264WriteStatus encode(std::int64_t time, std::int64_t duration) = 0;
  // Drains the encoder, writes the index and closes the file; the encoder is
  // spent afterwards.
  virtual H264WriteStatus finish() = 0;
};

}  // namespace vexlo::platform
