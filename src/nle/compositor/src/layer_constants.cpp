// Layer geometry and style in output pixels. Lengths authored for a
// 1920 x 1080 canvas scale with the reference factor V, so radius, housing
// and shadows keep their look at any export size.
#include "layer_constants.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/compositor/route_admission.h"

namespace vexlo::nle {

namespace {

// Decides how far sizes are snapped. Fractional keeps crop and card as computed, rounded makes the
// crop length a whole texel count, and even makes crop origin and length even. The last two also
// stretch the card to an even output size.
enum class Geometry { fractional, rounded, even };

// The negated test sends NaN to 0 along with negatives. Both limits come before the cast because
// converting an out-of-range double to an integer is undefined.
std::uint64_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295ull;
  return static_cast<std::uint64_t>(v);
}

struct CropPixels {
  double x, y, w, h;
};

CropPixels crop_pixels(const Crop& crop, double ws, double hs, Geometry mode) {
  // The tiny floor keeps the remaining fraction above zero when the two crop sides add up to 1 or
  // more.
  const double fx = std::max(1 - crop.left - crop.right, 2.220446049250313e-16);
  const double fy = std::max(1 - crop.top - crop.bottom, 2.220446049250313e-16);
  if (mode == Geometry::fractional) return {crop.left * ws, crop.top * hs, fx * ws, fy * hs};
  if (mode == Geometry::rounded) {
    // Rounds the length, then shifts the origin by half the change so the crop keeps its centre.
    // With size 1000, begin 0.1 and fraction 0.2505, 250.5 becomes 251 and the origin moves from
    // 100 to 99.75. The clamp can move the centre at the source's edges.
    const auto axis = [](double begin_fraction, double fraction, double size, double& origin, double& length) {
      const double whole = std::max(size, 1.0);
      length = std::clamp(std::round(fraction * size), 1.0, whole);
      origin = std::clamp(begin_fraction * size + (fraction * size - length) / 2, 0.0, std::max(size - length, 0.0));
    };
    CropPixels c{};
    axis(crop.left, fx, ws, c.x, c.w);
    axis(crop.top, fy, hs, c.y, c.h);
    return c;
  }
  const auto axis = [](double begin_fraction, double fraction, double size, double& origin, double& length) {
    const std::uint64_t total = saturate_u32(size);
    // The 1e-6 rescues products that land just under a whole number. With size 1919, begin 0.1
    // gives 191.9, then 191, then 190; a fraction of 0.5 gives 959.5, then 959, then 958.
    std::uint64_t begin = saturate_u32(std::floor(std::max(begin_fraction * size, 0.0) + 1e-6)) & ~1ull;
    begin = std::min<std::uint64_t>(begin, total >= 2 ? total - 2 : 0);
    std::uint64_t count = saturate_u32(std::floor(std::max(fraction * size, 0.0) + 1e-6));
    count = std::min<std::uint64_t>(count, total - begin) & ~1ull;
    if (count < 3) count = 2;
    origin = double(begin);
    length = double(count);
  };
  CropPixels c{};
  axis(crop.left, fx, ws, c.x, c.w);
  axis(crop.top, fy, hs, c.y, c.h);
  return c;
}

// Rounds up to the next even number, at least 2: 5 gives 6, 6 stays 6 and 6.01 gives 8.
double even_ceil(double v) { return std::max(2 * std::ceil(v / 2), 2.0); }

// Truncated toward zero with the lowest bit cleared, saturating.
double even_floor(double v) {
  // NaN and huge values must leave before the cast, which is undefined for them. Clearing the bit
  // moves odd negatives down, so 3.7 gives 2 but -3.7 gives -4.
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return 9.2e18;
  if (v <= -9.2e18) return -9.2e18;
  const auto whole = static_cast<std::int64_t>(v);
  return double(whole & ~std::int64_t{1});
}

Float4 colour_row(const RgbaColor& c) { return {c.red, c.green, c.blue, c.alpha}; }

bool background_enabled(const StyledLayer& layer) { return layer.background && layer.background->enabled; }

}  // namespace

// A shadowStyle counts here by its presence, even at strength 0, while background and border must
// also be enabled.
bool layer_needs_card_kernel(const D3d11ExportPlan& plan, const StyledLayer& layer) {
  if (background_enabled(layer)) return true;
  if ((layer.border && layer.border->enabled) || layer.shadowStyle || layer.watercolor || layer.webcam) return true;
  if (plan.blendModes.count(layer.clipId) != 0) return true;
  return plan.sourceCodec.has_value();  // a source that may carry alpha
}

// Picks the geometry, snaps the transform, places the card, then packs style and colours for the
// kernel. The order matters: the position snap needs the final card size and the webcam shadow
// margin. A colour or gradient that fails to parse ends the build with its error.
Result<SceneConstants> build_layer_constants(const D3d11ExportPlan& plan, const StyledLayer& layer,
                                             std::uint32_t source_width, std::uint32_t source_height,
                                             std::uint32_t output_width, std::uint32_t output_height,
                                             std::uint64_t time_us, bool exact) {
  const double ws = source_width, hs = source_height, wo = output_width, ho = output_height;
  const double sx = wo / std::max<double>(plan.canvasWidth, 1), sy = ho / std::max<double>(plan.canvasHeight, 1);
  const double s = std::min(sx, sy);
  // A 3840 x 2160 canvas exported at 1920 x 1080 gives 2 * 0.5 = 1, so an authored length of 12
  // stays 12 pixels; exported at full size it becomes 24.
  const double v = std::min(plan.canvasWidth / 1920.0, plan.canvasHeight / 1080.0) * s;
  const bool primary = layer.assetId == plan.primaryAssetId;
  Geometry mode = Geometry::even;
  // Fractional is tested first, so a primary layer with both zoom and animated crop is not
  // rounded. Snapped sizes would change in two-pixel steps as a zoom runs.
  if (exact || (primary && plan.primaryHasZoom) || (layer.webcam && !primary)) mode = Geometry::fractional;
  else if (primary && plan.primaryHasAnimatedCrop) mode = Geometry::rounded;

  const CropPixels crop = crop_pixels(layer.crop, ws, hs, mode);
  const double fx = std::max(1 - layer.crop.left - layer.crop.right, 2.220446049250313e-16);
  const double fy = std::max(1 - layer.crop.top - layer.crop.bottom, 2.220446049250313e-16);
  const auto& m = layer.matrix;
  // Padding 0.1 shrinks the card to 0.8 of its size. Only the matrix's linear part takes this
  // factor, so the card's offset stays put.
  const double p = background_enabled(layer) ? std::clamp(1 - 2 * layer.background->padding, 0.01, 1.0) : 1.0;
  double c00 = m[0] * p, c01 = m[1] * p, c10 = m[3] * p, c11 = m[4] * p;
  if (mode != Geometry::fractional) {
    // The length of a transform column times the crop size is the card's output extent. An extent
    // of 641.3 is stretched to 642 by k = 642 / 641.3. Both components take the same k, which
    // keeps the column's output direction; near-zero columns are left alone to avoid dividing by
    // zero.
    const double x = crop.w * std::hypot(sx * c00, sy * c10);
    if (x > 0 && std::hypot(c00, c10) > 1e-9) {
      const double k = even_ceil(x) / x;
      c00 *= k;
      c10 *= k;
    }
    const double y = crop.h * std::hypot(sx * c01, sy * c11);
    if (y > 0 && std::hypot(c01, c11) > 1e-9) {
      const double k = even_ceil(y) / y;
      c01 *= k;
      c11 *= k;
    }
  }
  c00 *= sx;
  c01 *= sx;
  c10 *= sy;
  c11 *= sy;
  double tx = sx * m[2], ty = sy * m[5];

  const double w = std::hypot(sx * m[0], sy * m[3]) * fx * ws * p;
  const double h = std::hypot(sx * m[1], sy * m[4]) * fy * hs * p;
  double card_w = std::max(w, 2.0), card_h = std::max(h, 2.0);
  if (mode != Geometry::fractional) {
    card_w = even_ceil(w);
    card_h = even_ceil(h);
  }

  double shadow_first = 0, shadow_second = 0, margin = 0, webcam_strength = 0;
  if (layer.webcam) {
    webcam_strength = std::clamp(layer.webcam->shadow / 100, 0.0, 1.0);
    double r = std::min(w, h);
    // The layout's first value is a percentage of output width and its second divides that into
    // the other side. At width 1920, 20 and 1.6 give 384 and 240, so r is 240.
    if (mode != Geometry::fractional && plan.webcamLayout) {
      const double a = wo * plan.webcamLayout->first / 100;
      r = std::min(a, a / std::max(plan.webcamLayout->second, 0.1));
    }
    // Strength 50 and r = 400 give 12 and 44, hence a margin of 12 + 2 * 44 = 100 pixels.
    shadow_first = webcam_strength * r * 0.06;
    shadow_second = webcam_strength * r * 0.22;
    margin = webcam_strength > 0 ? std::max(std::ceil(shadow_first + 2 * shadow_second), 2.0) : 0;
  }

  // Only a card without rotation or shear has edges that can sit on the pixel grid. With output
  // width 1920, tx 10.5, card width 642 and no margin, the left edge at 649.5 moves to 648 and tx
  // becomes 9.
  if (mode != Geometry::fractional && std::abs(m[1]) <= 1e-9 && std::abs(m[3]) <= 1e-9) {
    const double cx = wo / 2 + tx - card_w / 2, cy = ho / 2 + ty - card_h / 2;
    tx += even_floor(cx - margin + 1e-6) - (cx - margin);
    ty += even_floor(cy - margin + 1e-6) - (cy - margin);
  }

  SceneConstants scene{};
  RgbaColor start = plan.backgroundColor, end = plan.backgroundColor;
  float angle = 0, amount = 0;
  bool gradient = false;
  if (background_enabled(layer) && layer.background->backgroundType == "color") {
    VX_ASSIGN_OR_RETURN(start, parse_scene_color(layer.background->color));
    end = start;
  } else if (background_enabled(layer) && layer.background->backgroundType == "gradient") {
    const BackgroundParameters& b = *layer.background;
    VX_ASSIGN_OR_RETURN(GradientSpec g, parse_scene_gradient(b.backgroundValue, b.gradientStart, b.gradientEnd,
                                                             b.gradientAngle));
    start = g.start;
    end = g.end;
    angle = g.angle;
    // The kernel multiplies its gradient position by this amount, so at 0 the end colour has no
    // effect.
    amount = 1;
    gradient = true;
  }

  float ordered = 0, composition_mode = 0, mirror = 0, radius = 0;
  if (layer.webcam) {
    composition_mode = ordered = 1;
    mirror = layer.webcam->mirror ? 1.0f : 0.0f;
    radius = static_cast<float>(layer.webcam->radius * s);
  } else {
    const bool housing = layer.border && layer.border->enabled;
    ordered = (housing || (layer.shadowStyle && layer.shadowStyle->strength > 0)) ? 1.0f : 0.0f;
    // Fractional geometry without housing or shadow still takes the kernel's authored path, but
    // this value switches that path from Lanczos to bilinear-based sampling and to a hard extent
    // test.
    composition_mode = mode == Geometry::fractional ? 1.0f : ordered;
    radius = background_enabled(layer) ? static_cast<float>(layer.background->radius * v) : 0.0f;
  }
  if (gradient) composition_mode = ordered = 1;

  float housing_width = 0, housing_mode = 0;
  Float4 tint{0.94f, 0.97f, 1.0f, 0.0f};
  if (layer.border && layer.border->enabled) {
    housing_width = static_cast<float>(layer.border->width * v);
    const std::string& st = layer.border->style;
    // An unknown style falls back to 2. The kernel draws no housing below 2, so a disabled border
    // keeps 0.
    housing_mode = st == "dark-glass" ? 3.0f : st == "liquid-glass" ? 4.0f : st == "watercolor" ? 5.0f : 2.0f;
    VX_ASSIGN_OR_RETURN(RgbaColor c, parse_scene_color(layer.border->color));
    tint = colour_row(c);
  }

  Float4 lime{0.72f, 0.98f, 0.31f, 1.0f}, peach{1.0f, 0.55f, 0.40f, 1.0f};
  float phase = 0;
  if (layer.watercolor) {
    VX_ASSIGN_OR_RETURN(RgbaColor a, parse_scene_color(layer.watercolor->firstColor));
    VX_ASSIGN_OR_RETURN(RgbaColor b, parse_scene_color(layer.watercolor->secondColor));
    lime = colour_row(a);
    peach = colour_row(b);
    // The floor of 1 prevents a modulo by zero. At 2.5 s with a 2 s period the phase is 0.25.
    const auto period = static_cast<std::uint64_t>(std::max<std::int64_t>(layer.watercolor->durationUs, 1));
    phase = static_cast<float>(double(time_us % period) / double(period));
  }

  Float4 near{}, far{};
  if (layer.webcam) {
    far = {0, float(shadow_first), float(shadow_second), float(webcam_strength)};
  } else {
    const double q = layer.shadowStyle ? std::clamp(layer.shadowStyle->strength / 100, 0.0, 1.0) : 0.0;
    // Each row holds x offset, y offset, blur and alpha. Strength 10 gives alphas 0.18 and 0.14;
    // the caps of 0.28 and 0.35 hold from about strength 16 and 25. A webcam leaves the near row
    // at zero, which the kernel skips.
    near = {0, float(7 * v), float(12 * v), float(std::min(1.8 * q, 0.28))};
    far = {0, float(26 * v), float(46 * v), float(std::min(1.4 * q, 0.35))};
  }

  const double o = std::clamp(layer.opacity, 0.0, 1.0);
  const auto blend = plan.blendModes.find(layer.clipId);
  const float blend_code = blend == plan.blendModes.end() ? 0.0f : blend->second;
  // Makes the authored path mix source and backdrop in sRGB instead of linear light. An entry in
  // the blend map is enough, whatever its code.
  const float display_referred = (o < 0.999999999 || blend != plan.blendModes.end()) ? 1.0f : 0.0f;

  // The kernel measures the mask in card-local units, so the output size is divided by the column
  // length that will scale it back.
  const double mask_w = card_w / std::max(std::hypot(c00, c10), 1e-9);
  const double mask_h = card_h / std::max(std::hypot(c01, c11), 1e-9);

  // The last value is the superellipse exponent the kernel uses for corners.
  scene.outputSizeTime = {float(wo), float(ho), float(double(time_us) / 1e6), 4.5f};
  scene.background = colour_row(start);
  scene.backgroundEnd = colour_row(end);
  scene.composition = {0, angle, amount, composition_mode};
  scene.backgroundUv = {0, 0, 1, 1};
  // Centred on the local origin, because the kernel places that origin at the output centre plus
  // tx and ty.
  scene.sourceRect = {float(-crop.w / 2), float(-crop.h / 2), float(crop.w), float(crop.h)};
  scene.cardRow0 = {float(c00), float(c01), float(tx), 0};
  scene.cardRow1 = {float(c10), float(c11), float(ty), 0};
  scene.cropUv = {float(crop.x / std::max(ws, 1.0)), float(crop.y / std::max(hs, 1.0)),
                  float(crop.w / std::max(ws, 1.0)), float(crop.h / std::max(hs, 1.0))};
  scene.maskRect = {float(-mask_w / 2), float(-mask_h / 2), float(mask_w), float(mask_h)};
  scene.style = {radius, housing_width, housing_mode, phase};
  scene.shadowNear = near;
  scene.shadowFar = far;
  scene.glassTint = tint;
  scene.watercolorLime = lime;
  scene.watercolorPeach = peach;
  scene.renderPolicy = {ordered, mirror, 0, float(s)};
  scene.layerPolicy = {display_referred, 0, float(1 - o), blend_code};
  return scene;
}

}  // namespace vexlo::nle
