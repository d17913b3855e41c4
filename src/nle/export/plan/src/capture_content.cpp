/*
 * Builds the text of an FFmpeg zoompan filter that moves within a clip's content rectangle, and
 * reads that rectangle from the clip's capture marks. The zoom and centre expressions first have
 * their time variable renamed, then one of two window formulas is chosen, and its result is put
 * into the final filter pattern.
 */
#include "vexlo/nle/export/plan/capture_content.h"

#include "vexlo/nle/document/capture_marks.h"

namespace vexlo::nle::export_plan {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Stepping past the inserted text keeps it from being matched again. An empty from would match
    // everywhere, so callers must pass some text.
    at += to.size();
  }
  return text;
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Values are matched by position only. Once they run out, a further {} is copied as it stands,
    // and braces inside an inserted value are not read again.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

CaptureContentRect clip_capture_content_rect(const json::Value& clip) {
  return lenient_capture_marks(clip).content.value_or(CaptureContentRect{0, 0, 1, 1});
}

std::string zoompan_time_expr(std::string_view expr) {
  // zoompan knows in_time but not t. Only these two spellings are renamed: lt(t,2) becomes
  // lt(in_time,2), and (t-1) becomes (in_time-1).
  return replace_all(replace_all(std::string(expr), "lt(t,", "lt(in_time,"), "(t-", "(in_time-");
}

std::string clamped_zoom_window_expr(std::string_view centre, std::string_view extent, std::string_view zoom_centre,
                                     std::string_view input_size) {
  // Keeps the content's place in the picture fixed while its inside zooms. With centre 0.3, extent
  // 0.4 and zoom 2, the zoom centre is held to 0.2..0.4, then 0.3/2 is taken off, so the window
  // starts between 0.05 and 0.25.
  return fill("(st(0,{});st(1,({})/2*(1-1/zoom));clip({},ld(0)-ld(1),ld(0)+ld(1))-ld(0)/zoom)*{}",
              {zoompan_time_expr(centre), zoompan_time_expr(extent), zoompan_time_expr(zoom_centre), input_size});
}

std::string build_content_zoompan_filter(const ContentRectExprs& rect, std::string_view zoom,
                                         std::string_view center_x, std::string_view center_y, std::uint64_t width,
                                         std::uint64_t height, std::string_view fps, std::string_view offset,
                                         bool content_relative) {
  const std::string z = zoompan_time_expr(zoom);
  const std::string cx = zoompan_time_expr(center_x);
  const std::string cy = zoompan_time_expr(center_y);
  std::string x;
  std::string y;
  if (content_relative) {
    constexpr std::string_view kX = "clip((({})-({}))/({})+0.5-1/(2*zoom),0,1-1/zoom)*iw";
    constexpr std::string_view kY = "clip((({})-({}))/({})+0.5-1/(2*zoom),0,1-1/zoom)*ih";
    x = fill(kX, {cx, rect.centerX, rect.width});
    y = fill(kY, {cy, rect.centerY, rect.height});
  } else {
    x = clamped_zoom_window_expr(rect.centerX, rect.width, cx, "iw");
    y = clamped_zoom_window_expr(rect.centerY, rect.height, cy, "ih");
  }
  return fill("zoompan=z='{}':x='{}':y='{}':d=1:s={}x{}:fps={},setpts=PTS-STARTPTS+{}/TB",
              {z, x, y, std::to_string(width), std::to_string(height), fps, offset});
}

}  // namespace vexlo::nle::export_plan
