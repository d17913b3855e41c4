#pragma once
// The recorded cursor and its clicks as ASS vector drawings: one preset
// per cursor style (path, colours, border, blur, hotspot), a fading trail
// of three copies behind a moving cursor, and each click as rings and a
// disc. Positions come already projected into output pixels.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/nle/subtitles/ass_writer.h"

namespace vexlo::nle::subtitles {

struct CursorDrawState {
  std::string style = "vexlo";
  double scale = 1.65;
  double angle = 0;        // radians
  double trailLength = 0;  // output pixels
  double vx = 0;
  double vy = 0;
};

struct OutputPoint {
  double x = 0;
  double y = 0;
};

// Failure texts: "Write cursor shadow overlay: ", "Write cursor overlay: ",
// "Write cursor accent overlay: ", each followed by the system's text.
Status write_cursor_drawing(AssWriter& writer, std::int64_t start_us, std::int64_t end_us,
                            const CursorDrawState& cursor, OutputPoint position);
// Nothing for a radius or opacity not above 0. "Write click overlay: " on failure.
Status write_click_shape(AssWriter& writer, std::int64_t start_us, std::int64_t end_us, OutputPoint position,
                         std::string_view colour, double radius, double opacity, double line_width, bool disc);

}  // namespace vexlo::nle::subtitles
