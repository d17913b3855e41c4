/*
 * Turns a cursor state or a click into Dialogue lines for the AssWriter. For a cursor, the preset,
 * scale, angle and times are worked out once into a CursorCall; each trail copy and then the
 * cursor itself is written from it, differing only in position, opacity and blur. The first failed
 * write ends the call, and lines handed over earlier stay with the writer.
 */
#include "vexlo/nle/subtitles/cursor_drawing.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/subtitles/cursor_presets.h"

namespace vexlo::nle::subtitles {
namespace {

constexpr std::string_view kClickPath =
    "m 0 -10 b 6 -10 10 -6 10 0 b 10 6 6 10 0 10 b -6 10 -10 6 -10 0 b -10 -6 -6 -10 0 -10";

constexpr double kDegreesPerRadian = 57.29577951308232;

std::uint8_t alpha_byte(double opacity) {
  return static_cast<std::uint8_t>(std::clamp(std::round((1 - opacity) * 255), 0.0, 255.0));
}

// Keeps the original message behind the prefix but replaces the error's code with the subtitle
// one.
Status written(Status status, std::string_view prefix) {
  if (status.ok()) return status;
  return make_error(kTelemetryAssCode, std::string(prefix) + status.error().message);
}

// What all copies drawn by one call share. The preset pointer refers to a constant with static
// storage, so it cannot dangle.
struct CursorCall {
  AssWriter* writer;
  std::string times;  // "start,end"
  const CursorPreset* preset;
  bool vexlo;
  // Output pixels per path unit. It must match the percentage in `scale`, or the hotspot offset no
  // longer fits the size drawn.
  double k;
  std::string scale;     // "\fscx S\fscy S"
  std::string rotation;  // "\frz R"
  // Radians, clockwise on the picture; `rotation` holds the same turn with the opposite sign, in
  // degrees.
  double angle;
};

Status write_cursor_shape(const CursorCall& c, OutputPoint p, double opacity, double extra_blur) {
  const double o = std::clamp(opacity, 0.0, 1.0);
  const std::string alpha = hex_byte(alpha_byte(o));
  const double cs = std::cos(c.angle), sn = std::sin(c.angle);
  // \pos places the path's origin, not its hotspot, so the hotspot is scaled, turned and
  // subtracted. For the house arrow with k 0.99, angle 0 and the pointer at (100, 100), the origin
  // lands at (92.872, 95.248). Without an \org tag the turn is about \pos, which this formula
  // relies on.
  const double qx = p.x - c.k * (c.preset->hotX * cs - c.preset->hotY * sn);
  const double qy = p.y - c.k * (c.preset->hotY * cs + c.preset->hotX * sn);
  const std::string head = "," + c.times + ",Cursor,,0,0,0,,{\\an7\\pos(";
  const std::string transform = ")" + c.scale + c.rotation + "\\alpha&H";
  // Layers set the stacking: shadow on 1, body on 2, accent on 3. The shadow's opacity is
  // multiplied by the copy's own, so it fades along with the trail.
  if (c.vexlo) {
    const std::string shadow_alpha = hex_byte(alpha_byte(kCursorShadowOpacity * o));
    VX_TRY(written(c.writer->write("Dialogue: 1" + head + fixed3(qx + kCursorShadowOffsetX) + "," +
                                   fixed3(qy + kCursorShadowOffsetY) + transform + shadow_alpha + "&\\blur" +
                                   fixed3(kCursorShadowBlur + extra_blur) + "\\1c&H" +
                                   std::string(kCursorShadowColour) + "&\\bord0\\shad0\\p1}" +
                                   std::string(c.preset->path) + "{\\p0}\n"),
                   "Write cursor shadow overlay: "));
  }
  VX_TRY(written(c.writer->write("Dialogue: 2" + head + fixed3(qx) + "," + fixed3(qy) + transform + alpha + "&\\blur" +
                                 fixed3(c.preset->blur + extra_blur) + "\\1c&H" + std::string(c.preset->fill) +
                                 "&\\3c&H" + std::string(c.preset->outline) + "&\\bord" + fixed1(c.preset->border) +
                                 "\\shad0\\p1}" + std::string(c.preset->path) + "{\\p0}\n"),
                 "Write cursor overlay: "));
  // Uses the body's position, alpha and blur, so the accent stays in register with the body and
  // fades with it.
  if (c.vexlo) {
    VX_TRY(written(c.writer->write("Dialogue: 3" + head + fixed3(qx) + "," + fixed3(qy) + transform + alpha +
                                   "&\\blur" + fixed3(extra_blur + c.preset->blur) +
                                   "\\1c&H" + std::string(kCursorAccentColour) + "&\\bord0\\shad0\\p1}" +
                                   std::string(kCursorAccentPath) + "{\\p0}\n"),
                   "Write cursor accent overlay: "));
  }
  return {};
}

std::string time_pair(std::int64_t start, std::int64_t end) {
  return format_ass_time(std::max<std::int64_t>(start, 0)) + "," + format_ass_time(std::max<std::int64_t>(end, 0));
}

}  // namespace

namespace {

// With the hotspot at 0, 0, scale and angle leave \pos exactly on the pointer.
constexpr CursorPreset kDot{"FFFFFF", "202326", 2.0, 0, 0, 0,
                            "m -8 -8 b -3 -8 8 -3 8 0 b 8 5 5 8 0 8 b -5 8 -8 5 -8 0 b -8 -5 -5 -8 0 -8"};
// The hotspot repeats the first point of the path, here (6, 3), as it does in the presets below.
// Moving that point means changing both.
constexpr CursorPreset kSleek{"090B0E", "FFFFFF", 1.7, 0, 6, 3,
                              "m 6 3 b 4 3 3 4 4 5 l 9 32 b 9 34 11 34 12 33 l 17 26 l 25 23 b 27 22 27 20 25 19"};
constexpr CursorPreset kSystem{"202326", "FFFFFF", 2.0, 0, 3, 2, "m 3 2 l 4 34 l 12 26 l 17 38 l 24 35 l 18 24 l 31 23"};
constexpr CursorPreset kOutline{"F6F6F2", "202326", 2.2, 0, 8, 4, "m 8 4 l 8 31 l 14 25 l 20 37 l 25 34 l 20 23 l 30 22"};
// Its own blur adds to the one passed in: a trail copy gets 1.2 + 1.2 = 2.4.
constexpr CursorPreset kCrosshair{
    "090B0E", "FFFFFF", 2.4, 1.2, 6, 5,
    "m 6 5 b 5 4 4 5 4 7 l 8 27 b 9 29 11 30 12 28 l 17 22 l 24 19 b 26 19 26 16 25 16"};
constexpr CursorPreset kArrow{
    "F7FAFB", "5D6156", 1.6, 0, 7.2, 4.8,
    "m 7.2 4.8 b 5.5 3.4 3.4 4.7 3.7 6.9 l 6.6 30.7 b 6.9 33.1 9.8 34 11.5 32.3 l 15.8 28 l 20.9 36 b 22.1 37.9 24.6 "
    "38.5 26.5 37.3 l 28.9 35.8 b 30.8 34.6 31.4 32.1 30.2 30.2 l 25.1 22.2 l 31.9 21.4 b 34.2 21.1 35.1 18.3 33.3 16.8 "
    "l 7.2 4.8"};

}  // namespace

// The match is exact and case-sensitive. An unknown name gets the arrow's path but not its shadow
// or accent, because cursor_style_has_shadow tests the name rather than the preset.
const CursorPreset& cursor_preset(std::string_view style) {
  if (style == "dot") return kDot;
  if (style == "sleek") return kSleek;
  if (style == "system") return kSystem;
  if (style == "outline") return kOutline;
  if (style == "crosshair") return kCrosshair;
  return kArrow;
}

Status write_cursor_drawing(AssWriter& writer, std::int64_t start_us, std::int64_t end_us,
                            const CursorDrawState& cursor, OutputPoint position) {
  CursorCall c;
  c.writer = &writer;
  c.times = time_pair(start_us, end_us);
  c.preset = &cursor_preset(cursor.style);
  c.vexlo = cursor_style_has_shadow(cursor.style);
  // Clamped before both uses, so the drawn size and the hotspot offset agree even at the limits.
  // The default scale 1.65 gives 0.99, written as "99.000" percent.
  c.k = std::clamp(cursor.scale * kCursorPathScale, 0.1, 8.0);
  const std::string s = fixed3(c.k * 100);
  c.scale = "\\fscx" + s + "\\fscy" + s;
  // The angle turns the drawing clockwise on the picture, as the
  // compositor turns its raster and as the shape's anchor assumes (its
  // hotspot turned so, it lands on the pointer's place); a positive \frz
  // turns counterclockwise, so the tag takes the angle's opposite. With the
  // angle itself the sway leaned the other way and the hotspot fell off the
  // pointer's place, pixels apart from the preview while the pointer moved
  // fast. (0 - angle, not -angle: no angle writes "-0.000".)
  c.rotation = "\\frz" + fixed3((0.0 - cursor.angle) * kDegreesPerRadian);
  c.angle = cursor.angle;
  const double speed = std::hypot(cursor.vx, cursor.vy);
  const double length = cursor.trailLength;
  // The speed check also protects the divisions by speed below; a resting cursor gets no trail.
  if (speed > 0.01 && length > 0.5) {
    const double d = std::min(length, kCursorMaxTrail);
    // Copies go from the farthest and faintest to the nearest. With a trail of 90 they lie 90, 60
    // and 30 pixels behind, against the velocity, at opacities 0.07, 0.14 and 0.21.
    for (int m = 3; m >= 1; --m) {
      const OutputPoint p{position.x - cursor.vx / speed * d * m / 3, position.y - cursor.vy / speed * d * m / 3};
      VX_TRY(write_cursor_shape(c, p, (4 - m) * 0.07, 1.2));
    }
  }
  // The cursor itself comes last, at full opacity. Its blur grows with the trail length, 16 pixels
  // giving 1.0, and stops at 2.0 from 32 pixels on.
  return write_cursor_shape(c, position, 1, std::clamp(length * 0.0625, 0.0, 2.0));
}

Status write_click_shape(AssWriter& writer, std::int64_t start_us, std::int64_t end_us, OutputPoint position,
                         std::string_view colour, double radius, double opacity, double line_width, bool disc) {
  // Written as negated comparisons so that NaN is turned away too.
  if (!(radius > 0) || !(opacity > 0)) return {};
  const std::string a = hex_byte(alpha_byte(std::min(opacity, 1.0)));
  // The click path reaches 10 units from its centre, so a radius of 24 pixels becomes 240 percent.
  // The upper limit is reached at radius 240.
  const std::string s = fixed3(std::clamp(radius / 10 * 100, 1.0, 2400.0));
  // One path serves both looks: a disc shows the fill and hides the outline, a ring does the
  // reverse. A ring's border is at least 1, so a thin line width still shows.
  const std::string primary = disc ? a : "FF";
  const std::string outline = disc ? "FF" : a;
  const double border = disc ? 0 : std::max(line_width, 1.0);
  // Inserted as it is, so the caller passes six ASS digits, the form ass_colour returns.
  const std::string c(colour);
  return written(writer.write("Dialogue: 1," + time_pair(start_us, end_us) + ",Click,,0,0,0,,{\\an7\\pos(" +
                              fixed3(position.x) + "," + fixed3(position.y) + ")\\fscx" + s + "\\fscy" + s +
                              "\\1a&H" + primary + "&\\3a&H" + outline + "&\\1c&H" + c + "&\\3c&H" + c + "&\\bord" +
                              fixed1(border) + "\\shad0\\p1}" + std::string(kClickPath) + "{\\p0}\n"),
                 "Write click overlay: ");
}

}  // namespace vexlo::nle::subtitles
