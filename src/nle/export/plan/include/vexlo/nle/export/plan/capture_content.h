#pragma once
// The content rectangle export planning puts on a clip, and the zoompan
// filter that zooms a side-by-side clip while keeping the window on its
// visible content; with the capture telemetry the plan reads beside the
// timeline (capture_telemetry.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/capture_telemetry/capture_telemetry.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle::export_plan {

// The clip's _captureContent, or the whole canvas when it is missing or
// incomplete.
CaptureContentRect clip_capture_content_rect(const json::Value& clip);

// `t` in a keyframe expression as zoompan knows it: "lt(t," and "(t-" become
// "lt(in_time," and "(in_time-"; nothing else changes.
std::string zoompan_time_expr(std::string_view expr);

// Left (top) edge of the zoom window in input pixels, the zoom centre held
// within the content's centre +- half its extent x (1 - 1/zoom).
std::string clamped_zoom_window_expr(std::string_view centre, std::string_view extent, std::string_view zoom_centre,
                                     std::string_view input_size);

// Centre x, centre y, width and height of the visible content as fractions
// of the frame, each an expression text.
struct ContentRectExprs {
  std::string centerX;
  std::string centerY;
  std::string width;
  std::string height;
};

std::string build_content_zoompan_filter(const ContentRectExprs& rect, std::string_view zoom,
                                         std::string_view center_x, std::string_view center_y, std::uint64_t width,
                                         std::uint64_t height, std::string_view fps, std::string_view offset,
                                         bool content_relative);

}  // namespace vexlo::nle::export_plan
