#pragma once
// Still images the compositor draws (image overlays), decoded once when the
// render loop first needs them.

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle::export_render {

// BGRA8; with `premultiply` each colour channel becomes (c * a + 127) / 255,
// without it an image with any translucent pixel is refused.
Result<BgraFrame> load_still_image(const StaticImageSource& source, bool premultiply);

// RGBA to BGRA with each colour channel as (c * a + 127) / 255.
BgraFrame premultiplied_bgra(const capture::RgbaImage& image);

}  // namespace vexlo::nle::export_render
