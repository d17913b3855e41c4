#pragma once
// The person matte of the recording: the mask video whose luma becomes the
// footage's alpha, with its feather (a blur), choke (a threshold) and
// invert settings.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle::export_render {

struct PersonMatte {
  std::string maskAssetId;
  double feather = 0;  // 0 to 64
  double choke = 0;    // 0 to 0.95
  bool invert = false;
};

Result<std::optional<PersonMatte>> read_person_matte_effect(const json::Value& clip);
// The matte with its mask file and size: the mask asset as the document's
// typed view holds it, its file as the Compatible route resolves it.
Result<std::optional<PersonMattePlan>> plan_person_matte(const json::Value& document, const Document& view,
                                                         const json::Value& clip);

// The layer's alpha multiplied by the mask's luma (resampled over the whole
// layer), blurred with `sigma` and thresholded.
BgraFrame apply_person_matte(const BgraFrame& source, const BgraFrame& mask, bool invert, float sigma,
                             float threshold);

}  // namespace vexlo::nle::export_render
