// Layer geometry and style in output pixels. Lengths authored for a
// 1920 x 1080 canvas scale with the reference factor V, so radius, housing
// and shadows keep their look at any export size.
#include "layer_constants.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "vexlo/nle/export/render/route_admission.h"

namespace vexlo::nle::export_render {

namespace {

// How finely the crop is laid: fractional keeps it exact, rounded gives it a whole pixel count
// around the same centre, and even gives it an even pixel count.
enum class Geometry { fractional, rounded, even };

// The negated test also sends NaN to 0. Both bounds matter because casting a double outside the
// integer's range is undefined.
std::uint64_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295ull;
  return static_cast<std::uint64_t>(v);
}

// Origin and size of the crop in source pixels.
struct CropPixels {
  double x, y, w, h;
};

CropPixels crop_pixels(const Crop& crop, double ws, double hs, Geometry mode) {
  // Insets that add up to 1 or more would leave a zero or negative span; the floor keeps it just
  // above zero.
  const double fx = std::max(1 - crop.left - crop.right, 2.220446049250313e-16);
  const double fy = std::max(1 - crop.top - crop.bottom, 2.220446049250313e-16);
  if (mode == Geometry::fractional) return {crop.left * ws, crop.top * hs, fx * ws, fy * hs};
  if (mode == Geometry::rounded) {
    const auto axis = [](double begin_fraction, double fraction, double size, double& origin, double& length) {
      // With a size of 0 the upper bound would fall below the lower one, which std::clamp does not
      // allow.
      const double whole = std::max(size, 1.0);
      length = std::clamp(std::round(fraction * size), 1.0, whole);
      // Half the rounding error moves into the origin, so the crop keeps its centre. With size
      // 101, begin 0.1 and fraction 0.5, the span 50.5 becomes 51 and the origin moves from 10.1
      // to 9.85.
      origin = std::clamp(begin_fraction * size + (fraction * size - length) / 2, 0.0, std::max(size - length, 0.0));
    };
    CropPixels c{};
    axis(crop.left, fx, ws, c.x, c.w);
    axis(crop.top, fy, hs, c.y, c.h);
    return c;
  }
  const auto axis = [](double begin_fraction, double fraction, double size, double& origin, double& length) {
    const std::uint64_t total = saturate_u32(size);
    // The 1e-6 stops a product such as 191.9999999 from flooring to 191. Clearing the low bit then
    // rounds down to an even pixel, so 13 becomes 12.
    std::uint64_t begin = saturate_u32(std::floor(std::max(begin_fraction * size, 0.0) + 1e-6)) & ~1ull;
    // Leaves two pixels after the origin where the source has them, and keeps begin no greater
    // than total, so the unsigned subtraction below cannot wrap.
    begin = std::min<std::uint64_t>(begin, total >= 2 ? total - 2 : 0);
    std::uint64_t count = saturate_u32(std::floor(std::max(fraction * size, 0.0) + 1e-6));
    count = std::min<std::uint64_t>(count, total - begin) & ~1ull;
    // The count is already even here, so this only lifts 0 to 2.
    if (count < 3) count = 2;
    origin = double(begin);
    length = double(count);
  };
  CropPixels c{};
  axis(crop.left, fx, ws, c.x, c.w);
  axis(crop.top, fy, hs, c.y, c.h);
  return c;
}

// Rounds up to an even number and never below 2: 5.1 gives 6, and 0 gives 2.
double even_ceil(double v) { return std::max(2 * std::ceil(v / 2), 2.0); }

// Truncated toward zero with the lowest bit cleared, saturating.
double even_floor(double v) {
  // NaN and huge values must leave before the cast to int64, which is undefined for them.
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return 9.2e18;
  if (v <= -9.2e18) return -9.2e18;
  const auto whole = static_cast<std::int64_t>(v);
  // Clearing the bit lowers odd negatives: -3.7 truncates to -3 and ends at -4, while 5.9 ends at
  // 4.
  return double(whole & ~std::int64_t{1});
}

Float4 colour_row(const RgbaColor& c) { return {c.red, c.green, c.blue, c.alpha}; }

bool background_enabled(const StyledLayer& layer) { return layer.background && layer.background->enabled; }


// The card's place in output pixels: the scales, the crop, the matrix rows
// (evened unless the geometry is fractional) and the card's size.
struct CardGeometry {
  // Output over canvas for each axis, the smaller of the two, and the factor for lengths authored
  // at 1920 x 1080.
  double sx, sy, s, v;
  Geometry mode;
  CropPixels crop;
  // The rows take a point measured from the crop's centre, in source pixels, to an offset from the
  // output's centre.
  double c00, c01, c10, c11, tx, ty;
  // w and h are the size before snapping; card_w and card_h are the size the mask is built from.
  double w, h, card_w, card_h;
  // The card's size and corner on even pixels, as the graph export lays
  // it. A zoom samples its window unsnapped, so the recording glides, but
  // magnifies inside a card of fixed size: the card still snaps.
  bool even_card;
};

Geometry geometry_mode(const CompositorExportPlan& plan, const StyledLayer& layer, bool exact) {
  const bool primary = layer.assetId == plan.primaryAssetId;
  Geometry mode = Geometry::even;
  // Order matters: a primary layer with both a zoom and an animated crop stays fractional.
  if (exact || (primary && plan.primaryHasZoom) || (layer.webcam && !primary)) mode = Geometry::fractional;
  else if (primary && plan.primaryHasAnimatedCrop) mode = Geometry::rounded;
  return mode;
}

CardGeometry card_geometry(const CompositorExportPlan& plan, const StyledLayer& layer, double ws, double hs, double wo,
                           double ho, bool exact) {
  CardGeometry k{};
  const double sx = wo / std::max<double>(plan.canvasWidth, 1), sy = ho / std::max<double>(plan.canvasHeight, 1);
  k.sx = sx;
  k.sy = sy;
  k.s = std::min(sx, sy);
  // A 3840 x 2160 canvas exported at 1920 x 1080 gives 2 * 0.5 = 1, so authored lengths apply
  // unchanged.
  k.v = std::min(plan.canvasWidth / 1920.0, plan.canvasHeight / 1080.0) * k.s;
  k.mode = geometry_mode(plan, layer, exact);
  const Geometry mode = k.mode;
  // Besides the snapped modes, this admits the zoomed primary recording, whose crop stays
  // fractional. An exact layer fails both halves.
  k.even_card = mode != Geometry::fractional || (!exact && !layer.webcam && layer.assetId == plan.primaryAssetId);

  const CropPixels crop = crop_pixels(layer.crop, ws, hs, mode);
  k.crop = crop;
  const double fx = std::max(1 - layer.crop.left - layer.crop.right, 2.220446049250313e-16);
  const double fy = std::max(1 - layer.crop.top - layer.crop.bottom, 2.220446049250313e-16);
  const auto& m = layer.matrix;
  // Padding is taken from both sides, so 0.1 shrinks the card to 0.8. The lower bound keeps a
  // sliver of card when padding nears or passes one half.
  const double p = background_enabled(layer) ? std::clamp(1 - 2 * layer.background->padding, 0.01, 1.0) : 1.0;
  double c00 = m[0] * p, c01 = m[1] * p, c10 = m[3] * p, c11 = m[4] * p;
  if (k.even_card) {
    // The column's length after output scaling is the width of one source pixel, also for a
    // rotated card, so x is the crop's width in output pixels.
    const double x = crop.w * std::hypot(sx * c00, sy * c10);
    if (x > 0 && std::hypot(c00, c10) > 1e-9) {
      // Stretching both entries of the column by one factor reaches an even width without turning
      // the card: 853.3 becomes 854. This k is a plain number that hides the CardGeometry k until
      // the block ends.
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
  k.c00 = c00 * sx;
  k.c01 = c01 * sx;
  k.c10 = c10 * sy;
  k.c11 = c11 * sy;
  k.tx = sx * m[2];
  k.ty = sy * m[5];

  // Measured from the layer's own matrix and the unrounded crop fraction, not the evened columns
  // above, so the two snaps do not compound.
  k.w = std::hypot(sx * m[0], sy * m[3]) * fx * ws * p;
  k.h = std::hypot(sx * m[1], sy * m[4]) * fy * hs * p;
  k.card_w = std::max(k.w, 2.0);
  k.card_h = std::max(k.h, 2.0);
  if (k.even_card) {
    k.card_w = even_ceil(k.w);
    k.card_h = even_ceil(k.h);
  }
  return k;
}

// In output pixels apart from strength. shadow_rows puts first and second where shadow_alpha reads
// the downward offset and the sigma.
struct WebcamShadow {
  double first = 0, second = 0, margin = 0, strength = 0;
};

WebcamShadow webcam_shadow(const CompositorExportPlan& plan, const StyledLayer& layer, const CardGeometry& k, double wo) {
  WebcamShadow out;
  if (!layer.webcam) return out;
  out.strength = std::clamp(layer.webcam->shadow / 100, 0.0, 1.0);
  double r = std::min(k.w, k.h);
  // A snapped webcam layer sizes its shadow from the layout instead of the card. With an output
  // width of 1920, first 20 and second 1.5, a is 384 and r is min(384, 256) = 256.
  if (k.mode != Geometry::fractional && plan.webcamLayout) {
    const double a = wo * plan.webcamLayout->first / 100;
    r = std::min(a, a / std::max(plan.webcamLayout->second, 0.1));
  }
  out.first = out.strength * r * 0.06;
  out.second = out.strength * r * 0.22;
  // Covers the offset plus two sigmas: r = 101 at full strength gives 6.06 + 44.44 = 50.5, so 51.
  // Without a shadow it is 0 and the card's own corner is snapped.
  out.margin = out.strength > 0 ? std::max(std::ceil(out.first + 2 * out.second), 2.0) : 0;
  return out;
}

// An upright card lands on even pixels, its shadow margin included.
void snap_translation(CardGeometry& k, const StyledLayer& layer, double wo, double ho, double margin) {
  const auto& m = layer.matrix;
  // Rotated or skewed cards keep their fractional position, since their edges do not follow the
  // pixel grid.
  if (k.even_card && std::abs(m[1]) <= 1e-9 && std::abs(m[3]) <= 1e-9) {
    const double cx = wo / 2 + k.tx - k.card_w / 2, cy = ho / 2 + k.ty - k.card_h / 2;
    // The corner of the margin is what lands on an even pixel. With cx 101.3 and margin 51, 50.3
    // goes to 50, so the card shifts by -0.3 and starts at 101.
    k.tx += even_floor(cx - margin + 1e-6) - (cx - margin);
    k.ty += even_floor(cy - margin + 1e-6) - (cy - margin);
  }
}

struct BackgroundFill {
  RgbaColor start, end;
  float angle = 0, amount = 0;
  bool gradient = false;
};

// A disabled background, or a type other than these two, keeps the plan's colour at both ends. A
// colour or gradient that fails to parse ends the build.
Result<BackgroundFill> background_fill(const CompositorExportPlan& plan, const StyledLayer& layer) {
  BackgroundFill f{plan.backgroundColor, plan.backgroundColor};
  if (background_enabled(layer) && layer.background->backgroundType == "color") {
    VX_ASSIGN_OR_RETURN(f.start, parse_scene_color(layer.background->color));
    f.end = f.start;
  } else if (background_enabled(layer) && layer.background->backgroundType == "gradient") {
    const BackgroundParameters& b = *layer.background;
    VX_ASSIGN_OR_RETURN(GradientSpec g, parse_scene_gradient(b.backgroundValue, b.gradientStart, b.gradientEnd,
                                                             b.gradientAngle));
    f.start = g.start;
    f.end = g.end;
    f.angle = g.angle;
    f.amount = 1;
    f.gradient = true;
  }
  return f;
}

// composition_mode ends up in composition.w, where hard_extent_coverage switches to a plain inside
// test from 0.5 up.
struct CompositionPolicy {
  float ordered = 0, composition_mode = 0, mirror = 0, radius = 0;
};

CompositionPolicy composition_policy(const StyledLayer& layer, const CardGeometry& k, bool gradient) {
  CompositionPolicy c;
  if (layer.webcam) {
    c.composition_mode = c.ordered = 1;
    c.mirror = layer.webcam->mirror ? 1.0f : 0.0f;
    // Webcam radii follow the canvas-to-output scale alone, while other cards use the 1920 x 1080
    // reference factor.
    c.radius = static_cast<float>(layer.webcam->radius * k.s);
  } else {
    const bool housing = layer.border && layer.border->enabled;
    c.ordered = (housing || (layer.shadowStyle && layer.shadowStyle->strength > 0)) ? 1.0f : 0.0f;
    // Fractional cards get mode 1 even without housing or shadow, so this can differ from ordered.
    c.composition_mode = k.mode == Geometry::fractional ? 1.0f : c.ordered;
    c.radius = background_enabled(layer) ? static_cast<float>(layer.background->radius * k.v) : 0.0f;
  }
  // Comes after both branches so a gradient overrides their modes; radius and mirror stay as set.
  if (gradient) c.composition_mode = c.ordered = 1;
  return c;
}

struct Housing {
  float width = 0, mode = 0;
  Float4 tint{0.94f, 0.97f, 1.0f, 0.0f};
};

Result<Housing> housing_style(const StyledLayer& layer, double v) {
  Housing out;
  if (layer.border && layer.border->enabled) {
    out.width = static_cast<float>(layer.border->width * v);
    const std::string& st = layer.border->style;
    // An unlisted style falls back to 2. Mode 0 remains for a layer with no enabled border.
    out.mode = st == "dark-glass" ? 3.0f : st == "liquid-glass" ? 4.0f : st == "watercolor" ? 5.0f : 2.0f;
    VX_ASSIGN_OR_RETURN(RgbaColor c, parse_scene_color(layer.border->color));
    out.tint = colour_row(c);
  }
  return out;
}

struct Watercolor {
  Float4 lime{0.72f, 0.98f, 0.31f, 1.0f}, peach{1.0f, 0.55f, 0.40f, 1.0f};
  float phase = 0;
};

Result<Watercolor> watercolor_style(const StyledLayer& layer, std::uint64_t time_us) {
  Watercolor out;
  if (layer.watercolor) {
    VX_ASSIGN_OR_RETURN(RgbaColor a, parse_scene_color(layer.watercolor->firstColor));
    VX_ASSIGN_OR_RETURN(RgbaColor b, parse_scene_color(layer.watercolor->secondColor));
    out.lime = colour_row(a);
    out.peach = colour_row(b);
    // A duration of zero or less becomes 1, so the modulo below never divides by zero.
    const auto period = static_cast<std::uint64_t>(std::max<std::int64_t>(layer.watercolor->durationUs, 1));
    // The phase restarts every period: 2,500,000 us with a period of 2,000,000 gives 0.25.
    out.phase = static_cast<float>(double(time_us % period) / double(period));
  }
  return out;
}

// The near and far shadow rows: the webcam's own, or the style's.
std::pair<Float4, Float4> shadow_rows(const StyledLayer& layer, const WebcamShadow& cam, double v) {
  Float4 near{}, far{};
  if (layer.webcam) {
    // The near row stays zero for a webcam, and its zero strength makes monitor_shadow_alpha
    // return at once.
    far = {0, float(cam.first), float(cam.second), float(cam.strength)};
  } else {
    const double q = layer.shadowStyle ? std::clamp(layer.shadowStyle->strength / 100, 0.0, 1.0) : 0.0;
    // The caps flatten strong settings: strength 10 gives 0.18 near and 0.14 far, while 20 would
    // give 0.36 near and is held at 0.28.
    near = {0, float(7 * v), float(12 * v), float(std::min(1.8 * q, 0.28))};
    far = {0, float(26 * v), float(46 * v), float(std::min(1.4 * q, 0.35))};
  }
  return {near, far};
}

}  // namespace

bool layer_needs_card_kernel(const CompositorExportPlan& plan, const StyledLayer& layer) {
  if (background_enabled(layer)) return true;
  // A shadow style or watercolor counts by being present, even at zero strength, whereas a border
  // must be enabled.
  if ((layer.border && layer.border->enabled) || layer.shadowStyle || layer.watercolor || layer.webcam) return true;
  if (plan.blendModes.count(layer.clipId) != 0) return true;
  return plan.sourceCodec.has_value();  // a source that may carry alpha
}

Result<SceneConstants> build_layer_constants(const CompositorExportPlan& plan, const StyledLayer& layer,
                                             std::uint32_t source_width, std::uint32_t source_height,
                                             std::uint32_t output_width, std::uint32_t output_height,
                                             std::uint64_t time_us, bool exact) {
  const double ws = source_width, hs = source_height, wo = output_width, ho = output_height;
  CardGeometry k = card_geometry(plan, layer, ws, hs, wo, ho, exact);
  const WebcamShadow cam = webcam_shadow(plan, layer, k, wo);
  // Must follow webcam_shadow, which supplies the margin, and precede the reads of tx and ty
  // below.
  snap_translation(k, layer, wo, ho, cam.margin);
  VX_ASSIGN_OR_RETURN(const BackgroundFill fill, background_fill(plan, layer));
  const CompositionPolicy policy = composition_policy(layer, k, fill.gradient);
  VX_ASSIGN_OR_RETURN(const Housing housing, housing_style(layer, k.v));
  VX_ASSIGN_OR_RETURN(const Watercolor watercolor, watercolor_style(layer, time_us));
  const auto [near, far] = shadow_rows(layer, cam, k.v);

  const double o = std::clamp(layer.opacity, 0.0, 1.0);
  const auto blend = plan.blendModes.find(layer.clipId);
  const float blend_code = blend == plan.blendModes.end() ? 0.0f : blend->second;
  // The threshold lets an opacity a rounding error below 1 count as opaque. A blend entry sets the
  // flag whatever its code.
  const float display_referred = (o < 0.999999999 || blend != plan.blendModes.end()) ? 1.0f : 0.0f;

  // The mask lives in the crop's pixel space, so the output size is divided by the column's scale:
  // a card 854 wide at scale 0.5 needs 1708. The floor avoids dividing by zero for a collapsed
  // matrix.
  const double mask_w = k.card_w / std::max(std::hypot(k.c00, k.c10), 1e-9);
  const double mask_h = k.card_h / std::max(std::hypot(k.c01, k.c11), 1e-9);
  const CropPixels& crop = k.crop;

  SceneConstants scene{};
  scene.outputSizeTime = {float(wo), float(ho), float(double(time_us) / 1e6), 4.5f};
  scene.background = colour_row(fill.start);
  scene.backgroundEnd = colour_row(fill.end);
  scene.composition = {0, fill.angle, fill.amount, policy.composition_mode};
  scene.backgroundUv = {0, 0, 1, 1};
  // Centred on zero, so the card rows scale and turn the crop about its middle.
  scene.sourceRect = {float(-crop.w / 2), float(-crop.h / 2), float(crop.w), float(crop.h)};
  scene.cardRow0 = {float(k.c00), float(k.c01), float(k.tx), 0};
  scene.cardRow1 = {float(k.c10), float(k.c11), float(k.ty), 0};
  scene.cropUv = {float(crop.x / std::max(ws, 1.0)), float(crop.y / std::max(hs, 1.0)),
                  float(crop.w / std::max(ws, 1.0)), float(crop.h / std::max(hs, 1.0))};
  scene.maskRect = {float(-mask_w / 2), float(-mask_h / 2), float(mask_w), float(mask_h)};
  // Radius and housing width are in output pixels; build_cover_axes divides the radius by the
  // scale before using it in card space.
  scene.style = {policy.radius, housing.width, housing.mode, watercolor.phase};
  scene.shadowNear = near;
  scene.shadowFar = far;
  scene.glassTint = housing.tint;
  scene.watercolorLime = watercolor.lime;
  scene.watercolorPeach = watercolor.peach;
  scene.renderPolicy = {policy.ordered, policy.mirror, 0, float(k.s)};
  // Stores transparency rather than opacity, so 0.75 is passed as 0.25 and a fully opaque layer as
  // 0.
  scene.layerPolicy = {display_referred, 0, float(1 - o), blend_code};
  return scene;
}

}  // namespace vexlo::nle::export_render
