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

// The step that failed.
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

// The writer's refusals: a code of the H264_WRITE_ family for the step that
// failed, the media library's own words for why as the message, and the
// step itself as the detail, for the callers that word each step.
constexpr const char* h264_write_code(H264WriteStep step) {
  switch (step) {
    case H264WriteStep::CreateWriter: return "H264_WRITE_CREATE_WRITER";
    case H264WriteStep::CreateEncoder: return "H264_WRITE_CREATE_ENCODER";
    case H264WriteStep::OpenEncoder: return "H264_WRITE_OPEN_ENCODER";
    case H264WriteStep::CreateTrack: return "H264_WRITE_CREATE_TRACK";
    case H264WriteStep::DescribeTrack: return "H264_WRITE_DESCRIBE_TRACK";
    case H264WriteStep::CreateFile: return "H264_WRITE_CREATE_FILE";
    case H264WriteStep::WriteHeader: return "H264_WRITE_WRITE_HEADER";
    case H264WriteStep::CreateFrame: return "H264_WRITE_CREATE_FRAME";
    case H264WriteStep::PrepareFrame: return "H264_WRITE_PREPARE_FRAME";
    case H264WriteStep::EncodeFrame: return "H264_WRITE_ENCODE_FRAME";
    case H264WriteStep::FinishStream: return "H264_WRITE_FINISH_STREAM";
    case H264WriteStep::FinishFile: return "H264_WRITE_FINISH_FILE";
    case H264WriteStep::CloseFile: return "H264_WRITE_CLOSE_FILE";
    case H264WriteStep::WriteSample: return "H264_WRITE_WRITE_SAMPLE";
  }
  return "H264_WRITE_CREATE_WRITER";
}

inline Error h264_write_failure(H264WriteStep step, std::string detail) {
  return make_error(h264_write_code(step), std::move(detail), step);
}

// The step a writer refusal names; CreateWriter for another error.
inline H264WriteStep h264_write_step(const Error& error) {
  const H264WriteStep* step = detail_of<H264WriteStep>(error);
  return step ? *step : H264WriteStep::CreateWriter;
}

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
  static Result<std::unique_ptr<H264FileEncoder>> create(const std::string& path, const H264FileSettings& settings);
  virtual ~H264FileEncoder() = default;
  // Planes to paint the next picture into, valid until `encode`.
  virtual Result<Nv12Planes> next_picture() = 0;
  // Encodes the painted picture and writes what the encoder gives back.
  virtual Status encode(std::int64_t time, std::int64_t duration) = 0;
  // Drains the encoder, writes the index and closes the file; the encoder is
  // spent afterwards.
  virtual Status finish() = 0;
};

}  // namespace vexlo::platform
