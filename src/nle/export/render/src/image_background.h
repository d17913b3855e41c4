#pragma once
// A frame standing on a still picture: the primary clip's background effect
// names an image asset of the project or one of the presentation presets
// installed beside the program.

#include <optional>

#include "frame_scene.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::export_render {

// None when the clip has no enabled image background.
Result<std::optional<StaticImageSource>> resolve_static_image_background(const json::Value& document,
                                                                         const json::Value& clip);
// The owned asset's record with its stored size and fingerprint.
Result<StaticImageSource> resolve_owned_image_background(const json::Value& document, const std::string& asset_id,
                                                         double blur);

// The part of a tw x th texture that covers a width x height raster, centred
// (u, v, width, height in texture UV).
Float4 cover_crop(double tw, double th, double width, double height);

}  // namespace vexlo::nle::export_render
