#pragma once
// A frame rate as the document and the media probes both give it: a ratio,
// so 30000/1001 stays exact. Beneath both, so that the probes need not stand
// on the editor's document.
#include <cstdint>

#include "vexlo/core/json.h"

namespace vexlo {

struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};

// {"numerator": .., "denominator": ..}, both required: the document's form.
inline Status read_json(const json::Node& node, FrameRate& out) {
  json::RecordReader reader("FrameRate");
  reader.required("numerator", out.numerator).required("denominator", out.denominator);
  return reader.read(node);
}

}  // namespace vexlo
