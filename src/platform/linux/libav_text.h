#pragma once
// The text libav gives for one of its error codes.

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace vexlo::platform {

inline std::string libav_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace vexlo::platform
