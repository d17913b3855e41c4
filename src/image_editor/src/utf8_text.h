#pragma once
// Text as the editor takes it in its files and names: well-formed UTF-8
// without a NUL byte; a NUL anywhere makes the whole of it "not UTF-8".

#include <string_view>

#include "vexlo/core/text.h"

namespace vexlo::image_editor {

inline bool is_nul_free_utf8(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && is_valid_utf8(bytes);
}

}  // namespace vexlo::image_editor
