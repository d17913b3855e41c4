#pragma once
// Text overlays in the editor's preview. The export draws them as lines of
// its subtitle file, burnt over the composed frames by FFmpeg's subtitle
// filter, and the compositor does not draw them; so the preview plans the
// document without them and burns the same lines, through the same filter,
// over each frame the compositor draws at the preview's size.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/platform/frame_filter.h"

namespace vexlo::nle::export_render {

// The document without the clips the subtitle file draws as text overlays
// (an enabled text overlay on an overlay track, laid normally). A clip that
// blends its text, or text on a track of another kind, stays, and the plan
// refuses it as the export's compositor does.
json::Value without_text_overlays(const json::Value& document);

// What the compositor draws of the document beneath its text overlays: the
// document without them, without the text assets no clip left shows and
// without the overlay tracks they leave empty (the first text placed adds
// one). A text placed, changed or taken away leaves it as it was.
json::Value drawn_beneath_text(const json::Value& document);

// The last few text filters a renderer made, each with the lines, fonts and
// size it burns. `open` hands out the one burning the text overlays of
// `document` over frames of width × height (null when it draws none),
// made anew only when none kept burns the same. Making one reads every font again (20 to 50 ms), and an
// undo and its redo, or an edit of anything but the text, want the very
// lines a filter was made for a moment before. A filter is handed to one
// open document at a time: the renderer closes the one before first.
class PreviewTextFilters {
 public:
  Result<std::shared_ptr<platform::BgraFrameFilter>> open(const json::Value& document, std::string_view sequence_id,
                                                          std::uint32_t width, std::uint32_t height);
  // Filters made, not found kept (for tests).
  std::uint64_t made() const { return made_; }

 private:
  std::deque<std::pair<std::string, std::shared_ptr<platform::BgraFrameFilter>>> kept_;
  std::uint64_t made_ = 0;
};

}  // namespace vexlo::nle::export_render
