#pragma once
// One chain of FFmpeg's own filters run over BGRA pictures in place, picture
// by picture, as an export's filter graph runs it: a picture drawn in
// process gets exactly what the export's graph draws over its frames (the
// subtitle filter's text, for one).

#include <cstdint>
#include <memory>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::platform {

inline constexpr const char* kFrameFilterCode = "PLATFORM_FRAME_FILTER";

class BgraFrameFilter {
 public:
  // `chain` in FFmpeg's graph syntax, one input and one output, keeping the
  // picture's size and its BGRA pixels (as a drawing over it does).
  static Result<std::unique_ptr<BgraFrameFilter>> create(std::string_view chain, std::uint32_t width,
                                                         std::uint32_t height);
  virtual ~BgraFrameFilter() = default;
  // `pixels` is width * 4 bytes a row, the picture at `time_us`; times
  // may come in any order (a preview seeks back as well as on).
  virtual Status apply(std::uint8_t* pixels, std::uint64_t time_us) = 0;
};

}  // namespace vexlo::platform
