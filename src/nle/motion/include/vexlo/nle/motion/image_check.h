#pragma once
// The check of a picture that the user chose for a template's image
// parameter: a safe absolute path to a plain PNG, JPEG or WebP file of an
// allowed kind and size whose first bytes carry that kind's signature.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::motion {

inline constexpr std::uint64_t kDefaultImageLimit = 26214400;

struct AcceptedMotionImage {
  std::string path;  // normalised absolute path
  std::string kind;  // "png", "jpg" or "webp"
};

// None for the empty value. Errors begin "MOTION_INVALID_PARAMS: {key} ".
// `constraints` may hold `accept` (extensions) and `maxBytes`.
Result<std::optional<AcceptedMotionImage>> check_motion_image_file(std::string_view key, std::string_view value,
                                                                   const json::Value& constraints);

}  // namespace vexlo::nle::motion
