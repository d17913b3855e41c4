#pragma once
// A render or preview request checked against its template's manifest: the
// parameter values, size, frame rate and duration, giving the canonical
// parameter text, the images to stage and the frame count.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::motion {

inline constexpr std::uint32_t kMaxMotionFrames = 18000;

struct MotionImageAsset {
  std::string media_name;   // "_media/<key>.<ext>"
  std::string source_path;  // the user's file, normalised
};

struct ValidatedMotionRequest {
  std::string params_json;  // compact, keys in ascending byte order
  std::vector<MotionImageAsset> image_assets;
  std::uint32_t fps_numerator = 0, fps_denominator = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t frame_count = 0;
};

// Asked of each image a request names before the file is looked at: a
// page's request may name only a picture its window was given, and one it
// was not is refused alike whether or not it exists. Unset: any file.
using MotionImageCheck = std::function<Status(const std::string& path)>;

Result<ValidatedMotionRequest> validate_motion_request(const json::Value& manifest, const json::Value& params,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                                       std::uint64_t duration_us, const MotionImageCheck& may_read = {});

// round(numerator × duration / (denominator × 10^6)), halves up, computed
// exactly.
unsigned __int128 motion_frame_count(std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                     std::uint64_t duration_us);

}  // namespace vexlo::nle::motion
