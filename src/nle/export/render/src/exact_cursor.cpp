/*
 * Works out where the pointer, its motion trail and the click rings of one frame land in output
 * pixels, then writes them into the scene constants. build_exact_cursor evaluates the telemetry at
 * the layer's source time and maps positions through crop centre, padding and matrix;
 * apply_exact_cursor copies the result into fixed rows. An empty overlay is a success, so a caller
 * must tell it apart from an error and has nothing to apply.
 */
#include "exact_cursor.h"

#include <algorithm>
#include <cmath>

#include "cursor_raster.h"
#include "vexlo/nle/subtitles/cursor_presets.h"

namespace vexlo::nle::export_render {

void click_colour(std::string_view text, float& red, float& green, float& blue) {
  std::uint32_t value = 0x71AD91;
  if (text.size() >= 2 && text[0] == '#') {
    std::string_view digits = text.substr(1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    std::uint64_t parsed = 0;
    // Eight digits fill 32 bits, so a valid number cannot overflow. Short forms are not expanded:
    // "#f00" is 000F00, a dark green, and "#12345678" keeps 345678.
    bool ok = !digits.empty() && digits.size() <= 8;
    for (char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) ok = false;
      parsed = parsed * 16 + std::uint64_t(std::max(d, 0));
    }
    if (ok) value = static_cast<std::uint32_t>(parsed & 0xFFFFFF);
  }
  red = float((value >> 16) & 0xFF) / 255.0f;
  green = float((value >> 8) & 0xFF) / 255.0f;
  blue = float(value & 0xFF) / 255.0f;
}

Result<std::optional<ExactCursorOverlay>> build_exact_cursor(const TelemetryData& telemetry, const StyledLayer& layer,
                                                             const CursorClickParameters& cursor,
                                                             std::uint32_t source_width, std::uint32_t source_height,
                                                             std::uint32_t output_width, std::uint32_t output_height,
                                                             double sx, double sy) {
  // The smaller output scale sizes the raster, trail and rings, so they keep their proportions
  // when sx and sy differ. Positions use both scales.
  const double s = std::min(sx, sy);
  if (!cursor_raster_contract_holds(cursor.style, cursor.scale, s, cursor.motionBlur))
    return make_error("D3D11_EXPORT_RENDER", "cursor primitive has no exact native raster ABI");
  const ParameterMap cursor_map{{"showCursor", cursor.showCursor}, {"style", cursor.style},
                                {"scale", cursor.scale},           {"smoothing", cursor.smoothing},
                                {"motionBlur", cursor.motionBlur}, {"sway", cursor.sway},
                                {"swayAmount", cursor.swayAmount}};
  // Pointer and click settings both use the key "style", which is why they go in separate maps.
  const ParameterMap click_map{{"clicksEnabled", cursor.clicksEnabled}, {"style", cursor.clickStyle},
                               {"color", cursor.color},                 {"bounce", cursor.bounce},
                               {"speed", cursor.speed},                 {"magnify", cursor.magnify}};
  const auto pose = evaluate_cursor_effect(telemetry, layer.sourceTimeUs, cursor_map, click_map, source_width,
                                           source_height);
  // Returning here drops the rings as well, so a hidden pointer shows no clicks.
  if (!pose || !pose->visible) return std::optional<ExactCursorOverlay>{};
  const Crop& c = layer.crop;
  // A pointer beyond the recording is first moved to its edge, then tested against the crop. At x
  // = 1.2 it becomes 1: drawn with no right crop, dropped with a right crop of 0.1.
  const double x = std::clamp(pose->position.first, 0.0, 1.0), y = std::clamp(pose->position.second, 0.0, 1.0);
  if (!(c.left + c.right < 1 && c.top + c.bottom < 1) || x < c.left || x > 1 - c.right || y < c.top || y > 1 - c.bottom)
    return std::optional<ExactCursorOverlay>{};
  const double cx = (c.left + 1 - c.right) / 2, cy = (c.top + 1 - c.bottom) / 2;
  const auto& m = layer.matrix;
  // Padding applies on both sides, so 0.1 leaves 0.8 of the size. The lower bound keeps a padding
  // of 0.5 or more from collapsing or mirroring the card.
  const double p = layer.background && layer.background->enabled
                       ? std::clamp(1 - 2 * layer.background->padding, 0.01, 1.0)
                       : 1.0;
  // Measures from the centre of the crop window in source pixels. Padding shrinks that offset but
  // not the matrix's translation. With an identity matrix, no crop, scale 1 and padding 0.1, x =
  // 0.75 of a 1920 source is 480 × 0.8 = 384 pixels right of the output's centre.
  const auto place = [&](double fx, double fy, float& ox, float& oy) {
    const double dx = (fx - cx) * source_width, dy = (fy - cy) * source_height;
    ox = static_cast<float>(output_width / 2.0 + sx * (m[2] + p * (m[0] * dx + m[1] * dy)));
    oy = static_cast<float>(output_height / 2.0 + sy * (m[5] + p * (m[3] * dx + m[4] * dy)));
  };
  ExactCursorOverlay o;
  place(x, y, o.hotspotX, o.hotspotY);
  VX_ASSIGN_OR_RETURN(CursorRaster raster, cursor_raster_metadata(cursor.style));
  // Dividing by the authored scale removes the size already in the raster: pose scale 2 on a
  // raster authored at 4 draws at half size.
  const double k = std::max(pose->scale / raster.authoredScale, 0.0) * s;
  o.rectX = static_cast<float>(raster.rectX * k);
  o.rectY = static_cast<float>(raster.rectY * k);
  o.rectWidth = static_cast<float>(raster.rectWidth * k);
  o.rectHeight = static_cast<float>(raster.rectHeight * k);
  o.opacity = static_cast<float>(std::clamp(layer.opacity, 0.0, 1.0));
  o.rotation = static_cast<float>(pose->rotation);
  if (pose->motionBlur > 0.5) {
    const double vx = pose->velocity.first, vy = pose->velocity.second, speed = std::hypot(vx, vy);
    // The trail points against the motion. At a speed of 0.01 or less the direction is zero, which
    // avoids dividing by zero and leaves the copies under the pointer.
    const double dx = speed > 0.01 ? -vx / speed : 0.0, dy = speed > 0.01 ? -vy / speed : 0.0;
    // As long as the subtitle file's trail, which the Compatible export and
    // the preview's graph draw: unbounded, a fast flick's copies lay
    // further behind here than there.
    const double length = std::min(pose->motionBlur, subtitles::kCursorMaxTrail);
    const double full_x = dx * length * s, full_y = dy * length * s;
    static constexpr double kOpacity[3] = {0.21, 0.14, 0.07};
    // A length of 30 at scale 1 puts the copies 10, 20 and 30 pixels behind, fainter with
    // distance.
    for (int i = 0; i < 3; ++i)
      o.trails[i] = {float(full_x * (i + 1) / 3), float(full_y * (i + 1) / 3), float(kOpacity[i]), 1};
    o.trailCount = 3;
  }
  for (const ClickRing& ring : pose->rings) {
    ExactClickRing r{};
    place(ring.x, ring.y, r.x, r.y);
    r.primaryRadius = float(ring.primaryRadius * s);
    r.secondaryRadius = float(ring.secondaryRadius * s);
    r.fillRadius = float(ring.fillRadius * s);
    r.strokeWidth = float(ring.strokeWidth * s);
    r.primaryAlpha = float(ring.primaryOpacity);
    r.secondaryAlpha = float(ring.secondaryOpacity);
    r.fillAlpha = float(ring.fillOpacity);
    click_colour(ring.color, r.red, r.green, r.blue);
    o.rings.push_back(r);
  }
  return std::optional<ExactCursorOverlay>{std::move(o)};
}

void apply_exact_cursor(const ExactCursorOverlay& o, float raster_width, SceneConstants& scene) {
  scene.cursorRect = {o.hotspotX + o.rectX, o.hotspotY + o.rectY, o.rectWidth, o.rectHeight};
  scene.cursorPivot = {o.hotspotX, o.hotspotY, 0, 0};
  for (int k = 0; k < 3; ++k) scene.cursorTrail[k] = k < o.trailCount ? o.trails[k] : Float4{};
  // All rows are written, with zeros past the last ring, so nothing from an earlier draw remains.
  // Rings beyond kSceneClickRows are left out.
  for (std::size_t i = 0; i < kSceneClickRows; ++i) {
    if (i < o.rings.size()) {
      const ExactClickRing& r = o.rings[i];
      scene.clickGeometry[i] = {r.x, r.y, r.primaryRadius, r.secondaryRadius};
      // Ring alphas are multiplied by the overlay's opacity, so rings fade with the card: 0.5 on a
      // layer at 0.5 gives 0.25.
      scene.clickStyle[i] = {r.fillRadius, r.primaryAlpha * o.opacity, r.secondaryAlpha * o.opacity,
                             r.fillAlpha * o.opacity};
      scene.clickColor[i] = {r.red, r.green, r.blue, r.strokeWidth};
    } else {
      scene.clickGeometry[i] = scene.clickStyle[i] = scene.clickColor[i] = Float4{};
    }
  }
  scene.cursorStyle = {std::clamp(o.opacity, 0.0f, 1.0f), 1, o.rotation, raster_width};
}

}  // namespace vexlo::nle::export_render
