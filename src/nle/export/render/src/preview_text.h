#pragma once
// Text overlays in the editor's preview. The export draws them as lines of
// its subtitle file, burnt over the composed frames by FFmpeg's subtitle
// filter, and the compositor does not draw them; so the preview plans the
// document without them and burns the same lines, through the same filter,
// over each frame the compositor draws at the preview's size.

#include <cstdint>
#include <memory>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/platform/frame_filter.h"

namespace vexlo::nle::export_render {

// The document without the clips the subtitle file draws as text overlays
// (an enabled text overlay on an overlay track, laid normally). A clip that
// blends its text, or text on a track of another kind, stays, and the plan
// refuses it as the export's compositor does.
json::Value without_text_overlays(const json::Value& document);

// The text overlays' lines of `document` burnt over frames of width ×
// height; none when the document draws no text overlay.
Result<std::unique_ptr<platform::BgraFrameFilter>> open_preview_text(const json::Value& document,
                                                                     std::string_view sequence_id,
                                                                     std::uint32_t width, std::uint32_t height);

}  // namespace vexlo::nle::export_render
