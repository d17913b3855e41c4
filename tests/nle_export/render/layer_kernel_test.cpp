// The layer kernels in process, on small synthetic pictures whose expected
// pixels follow from the formulas by hand, and the layer geometry's
// snapping rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "byte_transfer.h"
#include "cursor_raster.h"
#include "exact_cursor.h"
#include "filter_kernels.h"
#include "layer_constants.h"
#include "person_matte.h"
#include "scene_kernel.h"

namespace vexlo::nle {

using vexlo::nle::export_plan::ColorAdjustment;
using vexlo::nle::export_plan::SourceFilter;
using vexlo::nle::export_plan::collect_color_adjustment;
using vexlo::nle::export_plan::collect_source_filters;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::CursorRaster;
using vexlo::nle::export_render::CompositorExportPlan;
using vexlo::nle::export_render::SceneConstants;
using vexlo::nle::export_render::SceneTexture;
using vexlo::nle::export_render::apply_person_matte;
using vexlo::nle::export_render::apply_source_filters;
using vexlo::nle::export_render::blur_static_background;
using vexlo::nle::export_render::build_layer_constants;
using vexlo::nle::export_render::click_colour;
using vexlo::nle::export_render::cursor_raster_contract_holds;
using vexlo::nle::export_render::default_scene;
using vexlo::nle::export_render::draw_gradient_pass;
using vexlo::nle::export_render::draw_layer_pass;
using vexlo::nle::export_render::gaussian_pass;
using vexlo::nle::export_render::kByteFloats;
using vexlo::nle::export_render::linear_to_srgb;
using vexlo::nle::export_render::load_cursor_raster;
using vexlo::nle::export_render::round_to_byte;
using vexlo::nle::export_render::set_authored_covered_runs;
using vexlo::nle::export_render::set_skip_beyond_reach;
using vexlo::nle::export_render::srgb_to_linear;
using vexlo::nle::export_render::texture_of;

namespace {

BgraFrame solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  BgraFrame f{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    f.pixels[i] = b;
    f.pixels[i + 1] = g;
    f.pixels[i + 2] = r;
    f.pixels[i + 3] = a;
  }
  return f;
}

struct Rgb {
  int r, g, b;
};
Rgb at(const BgraFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &f.pixels[(std::size_t(y) * f.width + x) * 4];
  return {p[2], p[1], p[0]};
}

// A card that covers the whole W x H output pixel for pixel, over a flat
// authored backdrop.
SceneConstants full_card(float w, float h, Rgb backdrop) {
  SceneConstants s{};
  s.outputSizeTime = {w, h, 0, 4.5f};
  s.background = s.backgroundEnd = {backdrop.r / 255.0f, backdrop.g / 255.0f, backdrop.b / 255.0f, 1};
  s.backgroundUv = s.cropUv = {0, 0, 1, 1};
  s.sourceRect = s.maskRect = {-w / 2, -h / 2, w, h};
  s.cardRow0 = {1, 0, 0, 0};
  s.cardRow1 = {0, 1, 0, 0};
  s.renderPolicy = {0, 0, 0, 1};
  return s;
}

int code(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

TEST(LayerKernel, TransferTablesStayWellUnderHalfAStep) {
  double worst = 0;
  for (int i = 0; i <= 100000; ++i) {
    const double v = i / 100000.0;
    const double lin = v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    const double enc = v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    worst = std::max({worst, std::abs(srgb_to_linear(float(v)) - lin), std::abs(linear_to_srgb(float(v)) - enc)});
  }
  EXPECT_LT(worst * 255, 0.05);
}

TEST(LayerKernel, BlendModesOnDisplayReferredValues) {
  const Rgb b{200, 60, 120}, src{90, 180, 30};
  const double B[3] = {b.r / 255.0, b.g / 255.0, b.b / 255.0}, S[3] = {src.r / 255.0, src.g / 255.0, src.b / 255.0};
  const double hi = std::max({B[0], B[1], B[2]}), lo = std::min({B[0], B[1], B[2]});
  struct Case {
    float mode;
    std::function<double(double, double)> f;
  };
  const std::vector<Case> cases{
      {0, [](double, double s) { return s; }},
      {1, [](double x, double s) { return std::abs(x - s); }},
      {2, [](double x, double s) { return x + s - 2 * x * s; }},
      {3, [](double x, double s) { return x + s - x * s; }},
      {4, [](double x, double s) { return x * s; }},
      {5, [&](double x, double) { return x + 1 - hi - lo; }},
  };
  const BgraFrame source = solid(8, 8, std::uint8_t(src.r), std::uint8_t(src.g), std::uint8_t(src.b));
  for (const Case& c : cases) {
    SceneConstants s = full_card(8, 8, b);
    s.layerPolicy = {1, 0, 0, c.mode};
    BgraFrame out = solid(8, 8, 0, 0, 0);
    draw_layer_pass(s, texture_of(source), nullptr, nullptr, nullptr, out);
    const Rgb p = at(out, 4, 4);
    EXPECT_NEAR(p.r, code(c.f(B[0], S[0])), 1) << "mode " << c.mode;
    EXPECT_NEAR(p.g, code(c.f(B[1], S[1])), 1) << "mode " << c.mode;
    EXPECT_NEAR(p.b, code(c.f(B[2], S[2])), 1) << "mode " << c.mode;
  }
}

TEST(LayerKernel, OpacityMixesCodeValuesAndTheCardMaskCutsCorners) {
  const BgraFrame source = solid(16, 16, 255, 255, 255);
  SceneConstants s = full_card(16, 16, {0, 0, 0});
  s.layerPolicy = {1, 0, 0.4f, 0};  // opacity 0.6 on display-referred values
  BgraFrame out = solid(16, 16, 0, 0, 0);
  draw_layer_pass(s, texture_of(source), nullptr, nullptr, nullptr, out);
  EXPECT_NEAR(at(out, 8, 8).r, 153, 1);

  // A corner radius of 6: the outermost corner pixel keeps the backdrop; the
  // mask is evaluated half a pixel up and left, so the top row is partly
  // covered and the next one fully.
  s.layerPolicy = {0, 0, 0, 0};
  s.style = {6, 0, 0, 0};
  draw_layer_pass(s, texture_of(source), nullptr, nullptr, nullptr, out);
  EXPECT_EQ(at(out, 0, 0).r, 0);
  EXPECT_EQ(at(out, 8, 8).r, 255);
  EXPECT_NEAR(at(out, 8, 0).r, 188, 1);
  EXPECT_EQ(at(out, 8, 1).r, 255);
  EXPECT_GT(at(out, 1, 2).r, 0);

  // Sequence-base mode hides the source and leaves the backdrop.
  s.composition.w = -1;
  draw_layer_pass(s, texture_of(source), nullptr, nullptr, nullptr, out);
  EXPECT_EQ(at(out, 8, 8).r, 0);
}

TEST(LayerKernel, ThePreviousPictureIsTheBackdropAndPremultipliedStillsAreUndone) {
  // A half-transparent premultiplied white still over a previous picture
  // of (40, 80, 160): straight colour white at alpha 128/255.
  const BgraFrame still = solid(4, 4, 128, 128, 128, 128);
  const BgraFrame previous = solid(4, 4, 40, 80, 160);
  SceneConstants s = full_card(4, 4, {255, 0, 0});
  s.renderPolicy.z = 1;
  s.layerPolicy = {1, 1, 0, 0};
  BgraFrame out = solid(4, 4, 0, 0, 0);
  const SceneTexture prev = texture_of(previous);
  draw_layer_pass(s, texture_of(still), nullptr, nullptr, &prev, out);
  const double a = 128 / 255.0;
  EXPECT_NEAR(at(out, 2, 2).r, code(40 / 255.0 + (1 - 40 / 255.0) * a), 1);
  EXPECT_NEAR(at(out, 2, 2).b, code(160 / 255.0 + (1 - 160 / 255.0) * a), 1);
}

// Every byte value in each channel, in a different order per channel.
BgraFrame every_byte(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  BgraFrame f = solid(w, h, 0, 0, 0, alpha);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        f.pixels[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t((x * (3 + 2 * c) + y * (17 + c) + 41 * c) % 256);
  return f;
}

// A small layer over the previous picture, as an image overlay or a
// webcam is drawn: the pixels beyond the card's reach, left to the previous
// picture's bytes, are the bytes every pixel's formula gives, in both paths,
// for overlays placed and blended in every way the pass draws one, with
// shadows, reaching past the picture's edges, and over a previous picture
// of another size (read with a bilinear weight then).
TEST(LayerKernel, PixelsBeyondALayersReachOverThePreviousPictureAreTheFormulas) {
  struct Case {
    const char* name;
    float centre_x, centre_y, scale;
    float radius, border, housing, blend, opacity, mirror;
    std::uint32_t previous_width;
    float ordered = 0, shadow = 0;
  };
  const Case cases[] = {
      {"plain at its size", 0, 0, 1, 0, 0, 0, 0, 1, 0, 97},
      {"screen blended and scaled up", -11.5f, 7.25f, 1.7f, 0, 0, 0, 3, 1, 0, 97},
      {"rounded, bordered, half transparent", 20, -9, 0.8f, 6, 2, 0, 0, 0.6f, 0, 97},
      {"mirrored in glass housing", 3, 2, 1.2f, 4, 3, 2, 0, 1, 1, 97},
      {"reaching past the left and top edges", -50, -30, 1.3f, 3, 0, 0, 4, 1, 0, 97},
      {"over a wider previous picture", 5, -4, 0.9f, 2, 0, 0, 2, 1, 0, 131},
      {"preview-matched, rounded", 8, 6, 0.7f, 5, 0, 0, 0, 1, 0, 97, 1},
      {"preview-matched with shadows, as a webcam", 25, 12, 1, 6, 0, 0, 0, 1, 0, 97, 1, 1},
      {"preview-matched in housing with shadows", -20, -5, 0.6f, 4, 3, 3, 0, 0.8f, 0, 97, 1, 1},
      {"preview-matched over a narrower previous picture", -3, 4, 1.1f, 3, 0, 0, 3, 1, 0, 71, 1, 1},
  };
  const std::uint32_t w = 97, h = 61;
  const BgraFrame source = every_byte(24, 18, 255);
  for (const Case& c : cases) {
    SceneConstants s = full_card(float(w), float(h), {0, 0, 0});
    s.sourceRect = s.maskRect = {-12, -9, 24, 18};
    s.cardRow0 = {c.scale, 0, c.centre_x, 0};
    s.cardRow1 = {0, c.scale, c.centre_y, 0};
    s.renderPolicy = {0, c.mirror, 1, 1};
    s.style = {c.radius, c.border, c.housing, 0};
    s.glassTint = {0.9f, 0.95f, 1, 0.3f};
    s.layerPolicy = {0, 0, 1 - c.opacity, c.blend};
    s.renderPolicy.x = c.ordered;
    s.shadowNear = {1 * c.shadow, 1.5f * c.shadow, 1.5f, 0.5f * c.shadow};
    s.shadowFar = {3 * c.shadow, 4 * c.shadow, 2.5f, 0.3f * c.shadow};
    const BgraFrame previous = every_byte(c.previous_width, h, 255);
    const SceneTexture prev = texture_of(previous);
    BgraFrame by_formula = solid(w, h, 0, 0, 0), drawn = solid(w, h, 0, 0, 0);
    set_skip_beyond_reach(false);
    draw_layer_pass(s, texture_of(source), nullptr, nullptr, &prev, by_formula);
    set_skip_beyond_reach(true);
    draw_layer_pass(s, texture_of(source), nullptr, nullptr, &prev, drawn);
    EXPECT_EQ(drawn.pixels, by_formula.pixels) << c.name;
    if (c.previous_width != w) continue;
    // The card is drawn, and covers a small part of the picture.
    int changed = 0;
    for (std::size_t i = 0; i < drawn.pixels.size(); i += 4)
      changed += std::memcmp(&drawn.pixels[i], &previous.pixels[i], 4) != 0;
    EXPECT_GT(changed, 100) << c.name;
    EXPECT_LT(changed, int(w * h / 2)) << c.name;
  }
}

// The frame's first layer, a scaled card on its own backdrop: the pixels
// beyond the card's reach, given the backdrop's colour without the card's
// formula, are the bytes the formula gives, on one colour and on a
// gradient, in both paths, with rounded corners, housing, shadows, blends.
TEST(LayerKernel, PixelsBeyondTheFirstLayersReachAreTheFormulas) {
  struct Case {
    const char* name;
    float centre_x, radius, housing, blend, ordered, shadow, gradient;
  };
  const Case cases[] = {
      {"plain on a colour", 0, 0, 0, 0, 0, 0, 0},
      {"rounded, screen blended, on a gradient", -9, 5, 0, 3, 0, 0, 1},
      {"housed with shadows on a colour", 12, 4, 2, 0, 0, 1, 0},
      {"preview-matched with shadows on a colour", 6, 6, 0, 0, 1, 1, 0},
      {"preview-matched in housing on a gradient", -4, 4, 3, 2, 1, 1, 1},
  };
  const std::uint32_t w = 97, h = 61;
  const BgraFrame source = every_byte(48, 30, 255);
  for (const Case& c : cases) {
    SceneConstants s = full_card(float(w), float(h), {30, 90, 200});
    s.backgroundEnd = {0.9f, 0.4f, 0.1f, 1};
    s.composition = {0, 0.7f, c.gradient, 0};
    s.sourceRect = s.maskRect = {-24, -15, 48, 30};
    s.cardRow0 = {0.6f, 0, c.centre_x, 0};
    s.cardRow1 = {0, 0.6f, 3, 0};
    s.style = {c.radius, c.housing > 0 ? 3.0f : 0.0f, c.housing, 0};
    s.glassTint = {0.9f, 0.95f, 1, 0.3f};
    s.layerPolicy = {0, 0, 0, c.blend};
    s.renderPolicy.x = c.ordered;
    s.shadowNear = {1 * c.shadow, 1.5f * c.shadow, 1.5f, 0.5f * c.shadow};
    s.shadowFar = {3 * c.shadow, 4 * c.shadow, 2.5f, 0.3f * c.shadow};
    BgraFrame by_formula = solid(w, h, 0, 0, 0), drawn = solid(w, h, 0, 0, 0);
    set_skip_beyond_reach(false);
    draw_layer_pass(s, texture_of(source), nullptr, nullptr, nullptr, by_formula);
    set_skip_beyond_reach(true);
    draw_layer_pass(s, texture_of(source), nullptr, nullptr, nullptr, drawn);
    EXPECT_EQ(drawn.pixels, by_formula.pixels) << c.name;
  }
}

// The authored path's covered stretches, its tabled transfers and its flat
// backdrop worked out once give the bytes each pixel's whole formula gives:
// a card filtered down on one colour and on a gradient, opaque (where the
// stretches run) and not, rounded, with shadows, at an opacity, blended,
// premultiplied, over the previous picture, with a picture whose sharp
// steps ring past 0 and 1.
TEST(LayerKernel, CoveredStretchesAndTabledBytesAreTheFormulas) {
  struct Case {
    const char* name;
    float radius, shadow, gradient, opacity, blend, premultiplied;
    std::uint8_t alpha;
    bool over_previous = false;
  };
  const Case cases[] = {
      {"opaque on a colour", 0, 0, 0, 0, 0, 0, 255},
      {"opaque, rounded, with shadows on a gradient", 5, 1, 1, 0, 0, 0, 255},
      {"rounded at an opacity on a colour", 4, 0, 0, 0.4f, 0, 0, 255},
      {"screen blended on a colour", 3, 0, 0, 0, 3, 0, 255},
      {"multiplied with shadows on a colour", 0, 1, 0, 0, 4, 0, 255},
      {"translucent and premultiplied on a gradient", 6, 0, 1, 0, 0, 1, 160},
      {"opaque and rounded over the previous picture", 4, 0, 0, 0, 0, 0, 255, true},
      {"translucent at an opacity over the previous picture", 0, 0, 0, 0.3f, 0, 0, 200, true},
  };
  const std::uint32_t w = 97, h = 61;
  const BgraFrame previous = every_byte(w, h, 255);
  const SceneTexture previous_texture = texture_of(previous);
  for (const Case& c : cases) {
    const BgraFrame source = every_byte(96, 60, c.alpha);
    SceneConstants s = full_card(float(w), float(h), {30, 90, 200});
    s.backgroundEnd = {0.9f, 0.4f, 0.1f, 1};
    s.composition = {0, 0.7f, c.gradient, 0};
    s.sourceRect = s.maskRect = {-48, -30, 96, 60};
    s.cardRow0 = {0.6f, 0, 2, 0};
    s.cardRow1 = {0, 0.6f, -1, 0};
    s.style = {c.radius, 0, 0, 0};
    s.layerPolicy = {0, c.premultiplied, c.opacity, c.blend};
    s.shadowNear = {1 * c.shadow, 1.5f * c.shadow, 1.5f, 0.5f * c.shadow};
    s.shadowFar = {3 * c.shadow, 4 * c.shadow, 2.5f, 0.3f * c.shadow};
    s.renderPolicy.z = c.over_previous ? 1.0f : 0.0f;
    const SceneTexture* under = c.over_previous ? &previous_texture : nullptr;
    BgraFrame by_formula = solid(w, h, 0, 0, 0), drawn = solid(w, h, 0, 0, 0);
    set_authored_covered_runs(false);
    draw_layer_pass(s, texture_of(source), nullptr, nullptr, under, by_formula);
    set_authored_covered_runs(true);
    draw_layer_pass(s, texture_of(source), nullptr, nullptr, under, drawn);
    EXPECT_EQ(drawn.pixels, by_formula.pixels) << c.name;
  }
}

// The transfers' byte tables against their formulas: at both ends of every
// slot, around every byte's threshold, at a stride over every float below
// 2, at both ends of [1, 2), and past them (2 and above, below 0, NaN).
TEST(LayerKernel, TransferByteTablesAreTheFormulas) {
  using namespace export_render::scene;
  const ByteTransfer& shown = shown_bytes();
  const ByteTransfer& encoded = encoded_bytes();
  ASSERT_TRUE(shown.usable);
  ASSERT_TRUE(encoded.usable);
  const auto value = [](std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  };
  int wrong = 0;
  const auto check = [&](float v) {
    if (shown_byte(shown, v) != shown_byte_formula(v) || encoded_byte(encoded, v) != encoded_byte_formula(v)) ++wrong;
  };
  for (std::uint32_t slot = 0; slot < ByteTransfer::kSlots; ++slot) {
    check(value(slot << ByteTransfer::kSlotShift));
    check(value((slot << ByteTransfer::kSlotShift) + (1u << ByteTransfer::kSlotShift) - 1));
  }
  for (const ByteTransfer* t : {&shown, &encoded})
    for (int c = 1; c < 256; ++c)
      for (int d = -8; d <= 8; ++d)
        if (std::int64_t(t->threshold[c]) + d >= 0 && t->threshold[c] + d < ByteTransfer::kOneBits)
          check(value(std::uint32_t(std::int64_t(t->threshold[c]) + d)));
  for (std::uint32_t bits = 0; bits < ByteTransfer::kTwoBits; bits += 4099) check(value(bits));
  for (std::uint32_t bits = ByteTransfer::kOneBits; bits < ByteTransfer::kOneBits + 64; ++bits) check(value(bits));
  for (std::uint32_t bits = ByteTransfer::kTwoBits - 64; bits < ByteTransfer::kTwoBits + 64; ++bits) check(value(bits));
  for (const float v : {1.0f, 1.0001f, 1.5f, 7.0f, -0.0f, -0.001f, -2.0f, std::nanf("")}) check(v);
  EXPECT_EQ(wrong, 0);
}

TEST(LayerKernel, GradientRunsAcrossTheOutputAtItsAngle) {
  SceneConstants s = default_scene(64, 4);
  s.background = {1, 0, 0, 1};
  s.backgroundEnd = {0, 0, 1, 1};
  s.composition = {0, 0, 1, 0};
  BgraFrame out = solid(64, 4, 0, 0, 0);
  draw_gradient_pass(s, out);
  // amount = 0.5 + (x + 0.5 - 32) / 64 at angle 0.
  for (std::uint32_t x : {0u, 16u, 31u, 63u}) {
    const double amount = 0.5 + (x + 0.5 - 32) / 64;
    EXPECT_NEAR(at(out, x, 1).r, code(1 - amount), 1) << x;
    EXPECT_NEAR(at(out, x, 1).b, code(amount), 1) << x;
  }
  // A 90 degree gradient on a wide output runs top to bottom.
  s.composition.y = float(M_PI / 2);
  draw_gradient_pass(s, out);
  EXPECT_LT(at(out, 10, 0).b, at(out, 10, 3).b);
  EXPECT_EQ(at(out, 0, 2).b, at(out, 63, 2).b);
}

TEST(LayerKernel, ClickListEndsAtTheFirstEmptyEntry) {
  const BgraFrame source = solid(32, 32, 0, 0, 0);
  SceneConstants s = full_card(32, 32, {0, 0, 0});
  const auto ring = [&](std::size_t i, float radius) {
    s.clickGeometry[i] = {16, 16, radius, 0};
    s.clickStyle[i] = {0, 1, 0, 0};
    s.clickColor[i] = {1, 1, 1, 2};
  };
  ring(1, 8);
  BgraFrame out = solid(32, 32, 0, 0, 0);
  draw_layer_pass(s, texture_of(source), nullptr, nullptr, nullptr, out);
  EXPECT_EQ(at(out, 24, 16).r, 0);  // entry 0 is empty: nothing drawn
  ring(0, 0);                       // radius 0 is skipped, entry 1 draws
  draw_layer_pass(s, texture_of(source), nullptr, nullptr, nullptr, out);
  // The pixel centre (24.5, 16.5) lies |d - 8| off the ring's middle line.
  const double off = std::hypot(8.5, 0.5) - 8, t = (off - 0.25) / 1.5;
  EXPECT_NEAR(at(out, 24, 16).r, code(1 - t * t * (3 - 2 * t)), 1);
  EXPECT_EQ(at(out, 16, 16).r, 0);
}

TEST(LayerKernel, CursorRasterIsAveragedOverItsFootprint) {
  // A 16-pixel checkerboard raster drawn into 4 x 4 output pixels averages
  // 4 x 4 samples: an even grey, where one bilinear lookup would not be.
  BgraFrame raster = solid(16, 16, 0, 0, 0);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      if ((x + y) % 2 == 0) std::fill_n(&raster.pixels[(y * 16 + x) * 4], 3, std::uint8_t(255));
  const BgraFrame source = solid(8, 8, 0, 0, 0);
  SceneConstants s = full_card(8, 8, {0, 0, 0});
  s.cursorRect = {2, 2, 4, 4};
  s.cursorStyle = {1, 1, 0, 16};
  s.cursorPivot = {2, 2, 0, 0};
  BgraFrame out = solid(8, 8, 0, 0, 0);
  const SceneTexture cursor = texture_of(raster);
  draw_layer_pass(s, texture_of(source), nullptr, &cursor, nullptr, out);
  for (std::uint32_t x = 2; x < 6; ++x) EXPECT_NEAR(at(out, x, 3).r, 128, 2) << x;
  EXPECT_EQ(at(out, 0, 0).r, 0);
}

TEST(LayerKernel, StaticBlurPadsTheEdgeWithBlack) {
  const BgraFrame white = solid(32, 8, 255, 255, 255);
  const BgraFrame blurred = blur_static_background(texture_of(white), {0, 0, 1, 1}, 32, 8, 2, true);
  EXPECT_EQ(at(blurred, 16, 4).r, 255);
  EXPECT_LT(at(blurred, 0, 4).r, 255);  // taps beyond the padding add black
  const BgraFrame repeated = blur_static_background(texture_of(white), {0, 0, 1, 1}, 32, 8, 2, false);
  EXPECT_EQ(at(repeated, 0, 4).r, 255);
}

// Vertical stripes, 16 authored pixels each, white and black; `texel`
// authored pixels make one texel (2: the light copy of half the lines).
BgraFrame stripes(std::uint32_t authored, std::uint32_t texel) {
  const std::uint32_t size = authored / texel;
  BgraFrame f = solid(size, size, 0, 0, 0);
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x)
      if ((x * texel / 16) % 2 == 0) std::fill_n(&f.pixels[(std::size_t(y) * size + x) * 4], 3, std::uint8_t(255));
  return f;
}

// A square authored source of stripes `side` pixels wide drawn on the
// output, once from the source and once from its copy at half the size.
struct WholeAndCopy {
  BgraFrame from_whole, from_copy;
};
WholeAndCopy draw_whole_and_half_copy(const SceneConstants& s, std::uint32_t side, std::uint32_t out) {
  const BgraFrame whole = stripes(side, 1), half = stripes(side, 2);
  WholeAndCopy drawn{solid(out, out, 0, 0, 0), solid(out, out, 0, 0, 0)};
  draw_layer_pass(s, texture_of(whole), nullptr, nullptr, nullptr, drawn.from_whole);
  SceneTexture copy = texture_of(half);
  copy.authored_width = copy.authored_height = side;
  draw_layer_pass(s, copy, nullptr, nullptr, nullptr, drawn.from_copy);
  return drawn;
}

// A 128-pixel authored source drawn on a 32-pixel output (a quarter of its
// size), once from the source and once from its copy at half the size: the
// copy's texels are filtered as the card's scale per texel says, so the two
// pictures agree; a footprint left in authored pixels blurs the copy's
// stripe edges.
TEST(LayerKernel, ASmallerCopyOfTheSourceIsFilteredByItsOwnTexels) {
  SceneConstants s = full_card(32, 32, {0, 0, 0});
  s.sourceRect = s.maskRect = {-64, -64, 128, 128};
  s.cardRow0 = {0.25f, 0, 0, 0};
  s.cardRow1 = {0, 0.25f, 0, 0};
  s.renderPolicy = {0, 0, 0, 0.25f};
  for (const float ordered : {0.0f, 1.0f}) {
    s.renderPolicy.x = ordered;
    const auto [from_whole, from_half] = draw_whole_and_half_copy(s, 128, 32);
    // Two pixels of each stripe's edge differ by the filters' own taps; a
    // footprint twice too wide moves them by 20 to 45 codes.
    int difference = 0;
    for (std::uint32_t x = 4; x < 28; ++x) difference += std::abs(at(from_whole, x, 16).r - at(from_half, x, 16).r);
    EXPECT_LE(difference / 24.0, 12) << (ordered ? "preview-matched" : "authored") << " path";
  }
}

// A light copy drawn at four fifths of its size (a 540-line copy in the
// editor's preview) is read with one bilinear sample a pixel, in both
// paths: it still agrees with the whole source filtered by its footprint,
// stripe edges and all, to a few codes a pixel.
TEST(LayerKernel, ALightCopyDrawnAtFourFifthsAgreesWithTheFilteredSource) {
  SceneConstants s = full_card(40, 40, {0, 0, 0});
  s.sourceRect = s.maskRect = {-50, -50, 100, 100};
  s.cardRow0 = {0.4f, 0, 0, 0};
  s.cardRow1 = {0, 0.4f, 0, 0};
  s.renderPolicy = {0, 0, 0, 0.4f};
  for (const float ordered : {0.0f, 1.0f}) {
    s.renderPolicy.x = ordered;
    const auto [from_whole, from_copy] = draw_whole_and_half_copy(s, 100, 40);
    int difference = 0, stripes_seen = 0;
    for (std::uint32_t x = 4; x < 36; ++x) {
      difference += std::abs(at(from_whole, x, 20).r - at(from_copy, x, 20).r);
      stripes_seen += at(from_copy, x, 20).r > 200 ? 1 : 0;
    }
    std::printf("%s path: %.1f codes a pixel\n", ordered ? "preview-matched" : "authored", difference / 32.0);
    EXPECT_LE(difference / 32.0, 6) << (ordered ? "preview-matched" : "authored") << " path";
    EXPECT_GT(stripes_seen, 8) << "the copy's white stripes are gone";
  }
}

StyledLayer plain_layer(const std::string& asset) {
  StyledLayer l;
  l.clipId = "c1";
  l.assetId = asset;
  l.trackKind = "video";
  l.opacity = 1;
  l.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return l;
}

CompositorExportPlan plan_of(std::uint32_t w, std::uint32_t h) {
  CompositorExportPlan p;
  p.canvasWidth = w;
  p.canvasHeight = h;
  p.primaryAssetId = "a1";
  return p;
}

TEST(LayerConstants, EvenCropsAndCardsSnapToTheEvenGrid) {
  const CompositorExportPlan plan = plan_of(1920, 1080);
  StyledLayer layer = plain_layer("a1");
  layer.crop.left = 0.103;
  auto even = build_layer_constants(plan, layer, 1920, 1080, 1920, 1080, 0, false);
  ASSERT_TRUE(even.ok());
  EXPECT_FLOAT_EQ(even->cropUv.x * 1920, 196);
  auto fractional = build_layer_constants(plan, layer, 1920, 1080, 1920, 1080, 0, true);
  ASSERT_TRUE(fractional.ok());
  EXPECT_NEAR(fractional->cropUv.x * 1920, 197.76, 1e-3);

  // A card 500.5 output pixels wide is stretched to 502 outside fractional
  // mode.
  StyledLayer card = plain_layer("a1");
  card.matrix[0] = 500.5 / 1000;
  auto stretched = build_layer_constants(plan, card, 1000, 1000, 1920, 1080, 0, false);
  ASSERT_TRUE(stretched.ok());
  EXPECT_NEAR(stretched->cardRow0.x * 1000, 502, 1e-3);
  auto exact = build_layer_constants(plan, card, 1000, 1000, 1920, 1080, 0, true);
  EXPECT_NEAR(exact->cardRow0.x * 1000, 500.5, 1e-3);
}

TEST(LayerConstants, WebcamShadowAndMargin) {
  CompositorExportPlan plan = plan_of(1920, 1080);
  StyledLayer cam = plain_layer("a1");
  cam.webcam = WebcamParameters{};
  cam.webcam->shadow = 100;
  cam.matrix[0] = cam.matrix[4] = 1;
  auto c = build_layer_constants(plan, cam, 300, 300, 1920, 1080, 0, false);
  ASSERT_TRUE(c.ok());
  EXPECT_FLOAT_EQ(c->shadowFar.y, 18);
  EXPECT_FLOAT_EQ(c->shadowFar.z, 66);
  EXPECT_FLOAT_EQ(c->shadowFar.w, 1);
  EXPECT_FLOAT_EQ(c->shadowNear.w, 0);
  EXPECT_FLOAT_EQ(c->composition.w, 1);
}

TEST(LayerConstants, StyleLengthsFollowTheReferenceCanvas) {
  CompositorExportPlan plan = plan_of(1920, 1080);
  StyledLayer layer = plain_layer("a1");
  layer.background = BackgroundParameters{};
  layer.background->backgroundType = "gradient";
  layer.background->backgroundValue = "gradient:90:#ff0000,#0000ff";
  layer.background->radius = 20;
  layer.border = BorderParameters{"dark-glass", "#101010", 10, true, false};
  layer.shadowStyle = ShadowStyle{"housing", 10};
  auto c = build_layer_constants(plan, layer, 1920, 1080, 960, 540, 0, false);
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_FLOAT_EQ(c->style.x, 10);  // radius 20 at half size
  EXPECT_FLOAT_EQ(c->style.y, 5);
  EXPECT_FLOAT_EQ(c->style.z, 3);
  EXPECT_FLOAT_EQ(c->shadowNear.w, 0.18f);
  EXPECT_FLOAT_EQ(c->shadowFar.y, 13);
  EXPECT_FLOAT_EQ(c->composition.w, 1);   // a gradient keeps the monitor path
  EXPECT_FLOAT_EQ(c->renderPolicy.x, 1);
  EXPECT_NEAR(c->composition.y, M_PI / 2, 1e-6);
  layer.border->color = "hsl(1,2,3)";
  EXPECT_FALSE(build_layer_constants(plan, layer, 1920, 1080, 960, 540, 0, false).ok());
}

TEST(CursorRaster, ContractAndDocuments) {
  struct Case {
    const char* style;
    double scale, output, blur;
    bool holds;
  };
  for (const Case& c : std::vector<Case>{{"sleek", 1, 1, 0.5, true},   {"sleek", 1, 1, 0.51, false},
                                         {"system", 1, 1, 2, true},    {"vexlo", 1, 1, 2, true},
                                         {"crosshair", 1, 1, 1.01, false}, {"vexlo", 0.5, 1, 0, true},
                                         {"vexlo", 10, 1, 0, true},    {"vexlo", 0.49, 1, 0, false},
                                         {"vexlo", 10.01, 1, 0, false}, {"vexlo", 1, 4.01, 0, false},
                                         {"ring", 1, 1, 0, false}})
    EXPECT_EQ(cursor_raster_contract_holds(c.style, c.scale, c.output, c.blur), c.holds)
        << c.style << " " << c.scale << " " << c.output << " " << c.blur;
  struct Doc {
    const char* style;
    double scale;
    std::uint32_t size;
    float x, y, w;
  };
  for (const Doc& d : std::vector<Doc>{{"sleek", 1.45, 204, -13.046f, -10.958f, 50.8f},
                                       {"system", 1.25, 184, -10.25f, -9.5f, 46},
                                       {"crosshair", 2, 576, -55.44f, -53.76f, 144},
                                       {"vexlo", 2.5, 304, -18.8f, -15.2f, 76}}) {
    auto raster = load_cursor_raster(d.style);
    ASSERT_TRUE(raster.ok()) << raster.error().message;
    EXPECT_EQ(raster->width, d.size);
    EXPECT_EQ(raster->height, d.size);
    EXPECT_EQ(raster->authoredScale, d.scale);
    EXPECT_FLOAT_EQ(raster->rectX, d.x);
    EXPECT_FLOAT_EQ(raster->rectY, d.y);
    EXPECT_FLOAT_EQ(raster->rectWidth, d.w);
    EXPECT_EQ(raster->rgba.size(), std::size_t(d.size) * d.size * 4);
    // The hotspot's own pixel is part of the pointer; the far corner is clear.
    const auto hx = std::size_t(-d.x * 4 + 1), hy = std::size_t(-d.y * 4 + 1);
    EXPECT_GT(raster->rgba[(hy * d.size + hx) * 4 + 3], 0) << d.style;
    EXPECT_EQ(raster->rgba[(std::size_t(d.size) * d.size - 1) * 4 + 3], 0) << d.style;
  }
  EXPECT_EQ(load_cursor_raster("ring").error().message, "unsupported exact cursor raster ABI metadata");
}

TEST(CursorRaster, ClickColours) {
  const auto rgb = [](std::string_view text) {
    float r, g, b;
    click_colour(text, r, g, b);
    return std::vector<int>{int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255))};
  };
  EXPECT_EQ(rgb("ff0000"), (std::vector<int>{0x71, 0xAD, 0x91}));
  EXPECT_EQ(rgb("#ff0000"), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(rgb("#+00ff00"), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(rgb("#80112233"), (std::vector<int>{0x11, 0x22, 0x33}));
  EXPECT_EQ(rgb("#123456789"), (std::vector<int>{0x71, 0xAD, 0x91}));
  EXPECT_EQ(rgb("#12x"), (std::vector<int>{0x71, 0xAD, 0x91}));
}

TEST(SourceFilterKernels, BlockAveragesRoundOnTheVerticalPass) {
  BgraFrame src = solid(8, 8, 0, 0, 0);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) src.pixels[(y * 8 + x) * 4 + 2] = std::uint8_t(10 * x + y);
  // Strength 540 on an 8-pixel picture is a block of 4; the right half only.
  const BgraFrame out = apply_source_filters(src, {{"pixelate", 0.5, 0, 0.5, 1, 540}}, std::nullopt);
  EXPECT_EQ(at(out, 1, 1).r, 11);  // left of the rectangle: untouched
  EXPECT_EQ(at(out, 4, 0).r, 56);  // mean of 10x + y over x 4..7, y 0..3: 56.5
  EXPECT_EQ(at(out, 7, 7).r, 60);  // 60.5 over y 4..7
}

TEST(SourceFilterKernels, BlurInsideTheRectangleAndColourAdjustment) {
  BgraFrame src = solid(16, 8, 0, 0, 0);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 6; x < 10; ++x) std::fill_n(&src.pixels[(y * 16 + x) * 4], 3, std::uint8_t(255));
  const BgraFrame out = apply_source_filters(src, {{"blur", 0, 0, 0.5, 1, 1080}}, std::nullopt);
  EXPECT_EQ(at(out, 12, 4).r, 0);  // outside: unblurred
  EXPECT_EQ(at(out, 9, 4).r, 255);
  EXPECT_GT(at(out, 4, 4).r, 0);  // inside: the white spreads left
  EXPECT_LT(at(out, 7, 4).r, 255);

  const BgraFrame colour = solid(2, 2, 200, 100, 50);
  const ColorAdjustment a{0.1, 1.2, 0.5};
  const BgraFrame adjusted = apply_source_filters(colour, {}, a);
  const double r = 200 / 255.0, g = 100 / 255.0, b = 50 / 255.0, l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const auto expect = [&](double c) {
    return int(std::floor(255 * std::clamp((l + (c - l) * 0.5 - 0.5) * 1.2 + 0.5 + 0.1, 0.0, 1.0) + 0.0001));
  };
  EXPECT_NEAR(at(adjusted, 1, 1).r, expect(r), 1);
  EXPECT_NEAR(at(adjusted, 1, 1).g, expect(g), 1);
  EXPECT_NEAR(at(adjusted, 1, 1).b, expect(b), 1);
}

// The filtered picture's bytes are rounded without the library's lround:
// at and around every half between two bytes, at the ends and at a spread
// of values between, each byte is lround's; a NaN is black.
TEST(SourceFilterKernels, RoundingToBytesIsLround) {
  const auto check = [](float v) { ASSERT_EQ(int(round_to_byte(v)), int(std::lround(v))) << v; };
  for (int k = 0; k <= 255; ++k) {
    for (const float centre : {float(k), k + 0.5f}) {
      float below = centre, above = centre;
      for (int step = 0; step < 64; ++step) {
        for (const float v : {above, below})
          if (v >= 0 && v <= 255) check(v);
        above = std::nextafter(above, 256.0f);
        below = std::nextafter(below, -1.0f);
      }
    }
  }
  for (int i = 0; i <= 1'000'000; ++i) check(255.0f * float(i) / 1'000'000.0f);
  EXPECT_EQ(round_to_byte(std::nanf("")), 0);
  EXPECT_EQ(round_to_byte(0.0f), 0);
  EXPECT_EQ(round_to_byte(255.0f), 255);
}

// The table of bytes as floats holds what the division gives at run time.
TEST(SourceFilterKernels, ByteFloatsAreTheDivision) {
  volatile float divisor = 255.0f;
  for (int k = 0; k < 256; ++k) EXPECT_EQ(kByteFloats[std::size_t(k)], float(k) / divisor) << k;
}

// A picture many rows tall filtered in bands gives the bytes of the same
// arithmetic done pixel after pixel on one thread.
TEST(SourceFilterKernels, ATallPictureIsConvertedInBandsAsOnOneThread) {
  BgraFrame src = solid(37, 301, 0, 0, 0);
  for (std::size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = std::uint8_t((i * 2654435761u) >> 13);
  const ColorAdjustment a{0.05, 1.1, 0.8};
  const BgraFrame out = apply_source_filters(src, {}, a);
  ASSERT_EQ(out.pixels.size(), src.pixels.size());
  const auto q = [](float v) { return std::floor(255 * v + 0.0001f) / 255; };
  for (std::size_t p = 0; p < src.pixels.size(); p += 4) {
    float c[4];
    for (int k = 0; k < 4; ++k) c[k] = src.pixels[p + k] / 255.0f;
    const float l = c[2] * 0.2126f + c[1] * 0.7152f + c[0] * 0.0722f;
    for (int k = 0; k < 3; ++k) c[k] = q(std::clamp((l + (c[k] - l) * 0.8f - 0.5f) * 1.1f + 0.5f + 0.05f, 0.0f, 1.0f));
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(int(out.pixels[p + k]), int(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255))) << p << " " << k;
  }
}

// Every red and green byte with blue bytes across their range, and every
// alpha, adjusted: each channel is the formula's value quantised to n / 255
// and rounded back to a byte, for a gentle adjustment and one that clips.
TEST(SourceFilterKernels, EveryColourIsAdjustedAsTheFormulaRoundsIt) {
  std::vector<int> blues;
  for (int b = 0; b < 255; b += 15) blues.push_back(b);
  blues.push_back(255);
  BgraFrame src = solid(256, std::uint32_t(256 * blues.size()), 0, 0, 0);
  for (std::size_t row = 0; row < 256 * blues.size(); ++row)
    for (std::size_t x = 0; x < 256; ++x) {
      std::uint8_t* p = &src.pixels[(row * 256 + x) * 4];
      p[0] = std::uint8_t(blues[row / 256]), p[1] = std::uint8_t(row % 256), p[2] = std::uint8_t(x);
      p[3] = std::uint8_t((row + x * 7) % 256);
    }
  const auto q = [](float v) { return std::floor(255 * v + 0.0001f) / 255; };
  for (const ColorAdjustment& a : {ColorAdjustment{0.05, 1.1, 0.8}, ColorAdjustment{-0.3, 1.9, 1.7}}) {
    const float y = float(a.brightness), z = float(a.contrast), s = float(a.saturation);
    const BgraFrame out = apply_source_filters(src, {}, a);
    ASSERT_EQ(out.pixels.size(), src.pixels.size());
    int differ = 0;
    for (std::size_t p = 0; p < src.pixels.size(); p += 4) {
      float c[4];
      for (int k = 0; k < 4; ++k) c[k] = src.pixels[p + k] / 255.0f;
      const float l = c[2] * 0.2126f + c[1] * 0.7152f + c[0] * 0.0722f;
      for (int k = 0; k < 3; ++k) c[k] = q(std::clamp((l + (c[k] - l) * s - 0.5f) * z + 0.5f + y, 0.0f, 1.0f));
      for (int k = 0; k < 4; ++k) differ += out.pixels[p + k] != round_to_byte(std::clamp(c[k], 0.0f, 1.0f) * 255);
    }
    EXPECT_EQ(differ, 0) << a.brightness << " " << a.contrast << " " << a.saturation;
  }
}

// The blur reads only the rectangle and what its passes reach around it:
// inside, every pixel is the whole picture's Gaussian, rounded to 8 bits;
// outside, nothing changes. Rectangles touching each edge (where a pass
// clamps), within, and one reaching past every side.
TEST(SourceFilterKernels, ABlurredRectangleIsTheWholePicturesGaussianThere) {
  const int w = 61, h = 37;
  BgraFrame src = solid(w, h, 0, 0, 0);
  std::uint32_t seed = 7;
  for (auto& byte : src.pixels) byte = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  std::vector<float> plane(src.pixels.size());
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = src.pixels[i] / 255.0f;
  const double amount = 1080.0 * 2.5 / h;  // sigma 2.5: a reach of 8 pixels
  const std::vector<float> whole = gaussian_pass(gaussian_pass(plane, 4, w, h, 2.5f, false), 4, w, h, 2.5f, true);
  const std::array<std::array<double, 4>, 6> rects{{{0, 0, 0.3, 0.4},
                                                    {0.7, 0.6, 0.3, 0.4},
                                                    {0.4, 0.3, 0.2, 0.3},
                                                    {0, 0.5, 1, 0.2},
                                                    {0.5, 0, 0.1, 1},
                                                    {0, 0, 1, 1}}};
  for (const auto& r : rects) {
    const BgraFrame out = apply_source_filters(src, {{"blur", r[0], r[1], r[2], r[3], amount}}, std::nullopt);
    const int x0 = int(std::floor(r[0] * w)), y0 = int(std::floor(r[1] * h));
    const int x1 = int(std::ceil((r[0] + r[2]) * w)), y1 = int(std::ceil((r[1] + r[3]) * h));
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) {
          const std::size_t i = (std::size_t(y) * w + x) * 4 + k;
          const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
          const int expected = inside ? int(std::lround(std::floor(255 * whole[i] + 0.5f))) : src.pixels[i];
          differ += out.pixels[i] != expected;
        }
    EXPECT_EQ(differ, 0) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
  }
}

// Blurred rectangles and blocks under the colour adjustment: every pixel
// is the filtered picture's byte adjusted as the adjustment alone adjusts
// one (the filters round to bytes), the rows the filters read and those
// they leave alike, with the rectangles at the top, in the middle and at
// the bottom.
TEST(SourceFilterKernels, FilteredRowsAndTheOthersAreAdjustedAlike) {
  BgraFrame src = solid(53, 97, 0, 0, 0);
  for (std::size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = std::uint8_t((i * 2654435761u) >> 11);
  const ColorAdjustment a{-0.04, 1.2, 1.3};
  const std::vector<std::vector<SourceFilter>> cases{{{"blur", 0.1, 0, 0.5, 0.2, 40}},
                                                     {{"blur", 0.3, 0.45, 0.3, 0.1, 25}, {"pixelate", 0, 0.8, 0.6, 0.2, 60}},
                                                     {{"pixelate", 0.2, 0.3, 0.5, 0.3, 70}}};
  for (const auto& filters : cases) {
    const BgraFrame filtered = apply_source_filters(src, filters, std::nullopt);
    const BgraFrame adjusted = apply_source_filters(filtered, {}, a);
    EXPECT_EQ(apply_source_filters(src, filters, a).pixels, adjusted.pixels) << filters.front().mode;
    EXPECT_NE(filtered.pixels, src.pixels) << filters.front().mode;
  }
}

// A Gaussian pass is, pixel by pixel, the weighted sum of its taps in order
// from the far left (or top) with the picture's edge pixels repeated beyond
// it, divided by the weights' total: bit for bit, for one and four channels,
// pictures narrower than the pass's reach, and one pixel.
TEST(SourceFilterKernels, AGaussianPassIsTheOrderedSumOfItsClampedTaps) {
  const auto reference = [](const std::vector<float>& in, int channels, int w, int h, float sigma, bool vertical) {
    const int r = int(std::ceil(3 * sigma));
    float total = 0;
    for (int j = -r; j <= r; ++j) total += std::exp(-float(j * j) / (2 * sigma * sigma));
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) {
          float sum = 0;
          for (int j = -r; j <= r; ++j) {
            const int sx = vertical ? x : std::clamp(x + j, 0, w - 1), sy = vertical ? std::clamp(y + j, 0, h - 1) : y;
            sum += in[(std::size_t(sy) * w + sx) * channels + c] * std::exp(-float(j * j) / (2 * sigma * sigma));
          }
          out[(std::size_t(y) * w + x) * channels + c] = sum / total;
        }
    return out;
  };
  struct Case {
    int channels, w, h;
    float sigma;
  };
  for (const Case& k : {Case{4, 61, 37, 2.5f}, Case{1, 40, 23, 4.0f}, Case{4, 5, 3, 3.0f}, Case{1, 1, 1, 1.5f},
                        Case{4, 17, 90, 0.7f}}) {
    std::vector<float> in(std::size_t(k.w) * k.h * k.channels);
    std::uint32_t seed = 11;
    for (float& v : in) v = float((seed = seed * 1103515245u + 12345u) >> 8) / float(1 << 24);
    for (const bool vertical : {false, true}) {
      const std::vector<float> got = gaussian_pass(in, k.channels, k.w, k.h, k.sigma, vertical),
                               want = reference(in, k.channels, k.w, k.h, k.sigma, vertical);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
          << k.channels << " channels, " << k.w << "x" << k.h << ", sigma " << k.sigma << (vertical ? ", vertical" : "");
    }
  }
}

TEST(PersonMatteKernel, ThresholdInvertAndFeather) {
  const BgraFrame layer = solid(4, 4, 255, 0, 0);
  const auto alpha_for = [&](std::uint8_t luma, bool invert, float sigma, float threshold) {
    const BgraFrame mask = solid(2, 2, luma, luma, luma);
    return int(apply_person_matte(layer, mask, invert, sigma, threshold).pixels[3]);
  };
  EXPECT_EQ(alpha_for(255, false, 0, 0.25f), 255);
  EXPECT_NEAR(alpha_for(64, false, 0, 0.25f), 0, 1);    // luma 0.25 maps to 0
  EXPECT_NEAR(alpha_for(159, false, 0, 0.25f), 127, 2);  // (0.624 - 0.25) / 0.75
  EXPECT_EQ(alpha_for(255, true, 0, 0), 0);             // inverted white: transparent
  EXPECT_EQ(alpha_for(255, false, 2, 0), 255);          // a flat mask stays flat under feather
  EXPECT_EQ(apply_person_matte(layer, solid(2, 2, 0, 0, 0), false, 0, 0).pixels[2], 255);  // colour kept
}

// Every pixel's alpha is the layer's times the mask read bilinearly at the
// pixel's centre (its luma, edges clamped), chosen, feathered and choked,
// rounded as lround rounds: bit for bit, on a mask smaller and one larger
// than the layer by uneven ratios, with and without feather and inverted.
TEST(PersonMatteKernel, EveryPixelIsTheBilinearMaskReading) {
  const auto noise = [](std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    BgraFrame f = solid(w, h, 0, 0, 0);
    for (auto& byte : f.pixels) byte = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return f;
  };
  const BgraFrame layer = noise(67, 41, 3);
  for (const auto& [mask, invert, sigma, threshold] :
       std::vector<std::tuple<BgraFrame, bool, float, float>>{{noise(23, 13, 5), false, 0.0f, 0.2f},
                                                              {noise(23, 13, 5), true, 2.0f, 0.1f},
                                                              {noise(101, 77, 9), false, 1.5f, 0.0f},
                                                              {noise(101, 77, 9), true, 0.0f, 0.0f}}) {
    const int w = int(layer.width), h = int(layer.height);
    const auto luma = [&](int px, int py) {
      px = std::clamp(px, 0, int(mask.width) - 1);
      py = std::clamp(py, 0, int(mask.height) - 1);
      const std::uint8_t* p = &mask.pixels[(std::size_t(py) * mask.width + px) * 4];
      return (p[2] * 0.2126f + p[1] * 0.7152f + p[0] * 0.0722f) / 255.0f;
    };
    const auto choke = [&](float m) { return threshold > 0 ? std::clamp((m - threshold) / (1 - threshold), 0.0f, 1.0f) : m; };
    std::vector<float> m(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
        const float mx = u * float(mask.width) - 0.5f, my = v * float(mask.height) - 0.5f;
        const float fx = std::floor(mx), fy = std::floor(my), ax = mx - fx, ay = my - fy;
        const int x0 = int(fx), y0 = int(fy);
        const float top = luma(x0, y0) + (luma(x0 + 1, y0) - luma(x0, y0)) * ax;
        const float bottom = luma(x0, y0 + 1) + (luma(x0 + 1, y0 + 1) - luma(x0, y0 + 1)) * ax;
        float k = std::clamp(top + (bottom - top) * ay, 0.0f, 1.0f);
        if (invert) k = 1 - k;
        m[std::size_t(y) * w + x] = sigma > 0 ? k : choke(k);
      }
    if (sigma > 0) m = gaussian_pass(gaussian_pass(m, 1, w, h, sigma, false), 1, w, h, sigma, true);
    const BgraFrame out = apply_person_matte(layer, mask, invert, sigma, threshold);
    int differ = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
      const float k = sigma > 0 ? choke(m[i]) : m[i];
      const long expected = std::lround(std::clamp(layer.pixels[i * 4 + 3] / 255.0f * k, 0.0f, 1.0f) * 255);
      differ += out.pixels[i * 4 + 3] != expected;
      for (int c = 0; c < 3; ++c) differ += out.pixels[i * 4 + c] != layer.pixels[i * 4 + c];
    }
    EXPECT_EQ(differ, 0) << mask.width << "x" << mask.height << " " << invert << " " << sigma << " " << threshold;
  }
}

json::Value filter_clip(std::vector<json::Value> effects) {
  json::Value clip{{"effects", json::Value::array()}};
  for (auto& e : effects) clip["effects"].push_back(std::move(e));
  return clip;
}

json::Value filter_effect(json::Value filters, json::Value version = 1) {
  return json::Value{{"kind", "custom"},
                     {"parameters", {{"role", "sourceFilter"}, {"version", version}, {"filters", filters}}}};
}

json::Value adjust_effect(json::Value parameters) {
  parameters["role"] = "colorAdjust";
  if (!parameters.contains("version")) parameters["version"] = 1;
  return json::Value{{"kind", "custom"}, {"parameters", parameters}};
}

TEST(SourceFilterReaders, RulesAndMessages) {
  const auto filters_error = [](const json::Value& clip) {
    auto r = collect_source_filters(clip);
    return r.ok() ? "<" + std::to_string(r->size()) + ">" : r.error().message;
  };
  const std::string one = R"([{"mode":"blur","x":0.25,"y":0.25,"width":0.5,"height":0.5,"amount":24}])";
  EXPECT_EQ(filters_error(filter_clip({filter_effect(one)})), "<1>");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(R"([["pixelate",0,0,1,1,80]])"), filter_effect(one)})), "<2>");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(one, 2)})), "Invalid source filter version");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(json::Value::array())})), "Invalid source filter list");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(std::string(16385, ' '))})), "Source filter list is too large");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(R"([{"mode":"blur"}])")})), "Invalid source filter JSON");
  std::string nine = "[";
  for (int i = 0; i < 9; ++i) nine += std::string(i ? "," : "") + R"(["blur",0,0,1,1,1])";
  EXPECT_EQ(filters_error(filter_clip({filter_effect(nine + "]")})), "Too many source filter rectangles");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(R"([["smear",0,0,1,1,1]])")})),
            "Invalid source filter rectangle or strength");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(R"([["blur",0.5,0,0.500000001,1,1]])")})), "<1>");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(R"([["blur",0.5,0,0.5000000011,1,1]])")})),
            "Invalid source filter rectangle or strength");
  EXPECT_EQ(filters_error(filter_clip({filter_effect(R"([["blur",0,0,1,1,80.5]])")})),
            "Invalid source filter rectangle or strength");

  const auto adjust_error = [](const json::Value& clip) {
    auto r = collect_color_adjustment(clip);
    return r.ok() ? (*r ? std::string("<taken>") : std::string("<none>")) : r.error().message;
  };
  const json::Value good{{"brightness", 0}, {"contrast", 2}, {"saturation", 0}};
  EXPECT_EQ(adjust_error(filter_clip({})), "<none>");
  EXPECT_EQ(adjust_error(filter_clip({adjust_effect(good)})), "<taken>");
  EXPECT_EQ(adjust_error(filter_clip({adjust_effect(good), adjust_effect(good)})), "Invalid color adjustment effect");
  json::Value v2 = good;
  v2["version"] = 2;
  EXPECT_EQ(adjust_error(filter_clip({adjust_effect(v2)})), "Invalid color adjustment effect");
  EXPECT_EQ(adjust_error(filter_clip({adjust_effect({{"brightness", 0}, {"contrast", 1}})})),
            "Invalid color adjustment parameters");
  EXPECT_EQ(adjust_error(filter_clip({adjust_effect({{"brightness", 0}, {"contrast", 2.5}, {"saturation", 1}})})),
            "Invalid color adjustment range");
}

}  // namespace
}  // namespace vexlo::nle
