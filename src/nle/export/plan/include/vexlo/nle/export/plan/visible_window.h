#pragma once
// A layer larger than the picture (a zoom's canvas) is cut to the part the
// overlay can show, with a margin, before it is converted and blended: the
// same pixels for a fraction of the work.

#include <cstdint>
#include <optional>
#include <string>

namespace vexlo::nle::export_plan {

struct VisibleWindow {
  std::string crop_filter;  // ",crop=…" to append to the layer's last chain
  std::string x, y;         // the layer's position terms for the cut layer
};

// The layer of `canvas_width` x `canvas_height` is centred on the output of
// `output_width` x `output_height` and moved by the position expressions x
// and y (in `t`). Nothing when the canvas is no larger than the output and
// its margin, or when a position reads anything but time.
std::optional<VisibleWindow> visible_window(std::uint64_t canvas_width, std::uint64_t canvas_height,
                                            std::uint64_t output_width, std::uint64_t output_height,
                                            const std::string& x, const std::string& y);

struct PlacedCut {
  std::string crop_filter;         // "crop=…" of the part the overlay can show
  std::string offset_x, offset_y;  // where the cut starts in the layer (in `t`)
  std::string x, y;                // the cut layer's position terms
  std::uint64_t width = 0, height = 0;  // the cut's size
};

// The same cut of a layer of `width` x `height` whose corner the overlay
// puts at the even integers `left` and `top` (in `t`, from the output's
// corner), for a layer whose own chains place it so.
std::optional<PlacedCut> placed_cut(std::uint64_t width, std::uint64_t height, std::uint64_t output_width,
                                    std::uint64_t output_height, const std::string& left, const std::string& top);

}  // namespace vexlo::nle::export_plan
