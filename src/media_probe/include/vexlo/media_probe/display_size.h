#pragma once
// The size at which a probed video stream is shown: the coded width scaled
// by the sample aspect ratio, width and height exchanged for a quarter turn.

#include <cstdint>
#include <optional>
#include <utility>

#include "vexlo/core/json.h"

namespace vexlo::media_probe {

struct DisplaySize {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool operator==(const DisplaySize&) const = default;
};

// One element of FFprobe's "streams" array. Never fails: a missing or
// malformed width or height comes back absent (and nothing is applied), a
// malformed aspect ratio counts as 1 and a malformed rotation as 0.
DisplaySize display_size_from_ffprobe_stream(const json::Value& stream);

}  // namespace vexlo::media_probe
