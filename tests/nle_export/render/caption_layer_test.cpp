// Caption rasters on the exact route: the plan's checks of the list, each
// raster's animation at an instant, and its pass over a frame, in process
// on small pictures whose pixels follow from the formulas by hand.
#include <gtest/gtest.h>

#include "caption_layers.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/base64.h"

namespace vexlo::nle {

using vexlo::nle::captions::CaptionPop;
using vexlo::nle::captions::CaptionRaster;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::CaptionLayers;
using vexlo::nle::export_render::CaptionPlacement;
using vexlo::nle::export_render::place_caption;
using vexlo::nle::export_render::resolve_compositor_export_plan;
using vexlo::nle::export_render::validate_caption_rasters;

namespace {

json::Value raster_json(std::uint64_t start, std::uint64_t end, const std::string& png = "AAAA") {
  return json::Value{{"clipId", "cap"}, {"startUs", start},       {"endUs", end},
                     {"ageStartUs", start}, {"ageEndUs", end},    {"speed", 1},
                     {"animation", "none"}, {"pivot", {0, 0}},    {"rect", {0, 0, 4, 2}},
                     {"png", png}};
}

std::string refusal(const Result<std::vector<CaptionRaster>>& r) {
  return r.ok() ? "<" + std::to_string(r->size()) + " rasters>" : r.error().message;
}

TEST(CaptionLayers, ThePlanChecksTheListOnce) {
  const auto with = [](json::Value list) { return json::Value{{"_captionRasters", std::move(list)}}; };
  EXPECT_EQ(refusal(validate_caption_rasters(json::Value{{"format", "x"}})), "<0 rasters>");
  EXPECT_EQ(refusal(validate_caption_rasters(with(json::Value::array()))), "<0 rasters>");
  for (const json::Value& bad : {json::Value(nullptr), json::Value::object(), json::Value("x")}) {
    const std::string text = refusal(validate_caption_rasters(with(bad)));
    EXPECT_EQ(text.rfind("Invalid Vaderaziz caption textures: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Invalid Vaderaziz caption textures: ").size());
  }
  // Sixteen at once pass; a seventeenth over all of them does not; one that
  // starts where another ends does not overlap it.
  json::Value sixteen = json::Value::array();
  for (int i = 0; i < 16; ++i) sixteen.push_back(raster_json(0, 1000));
  EXPECT_EQ(refusal(validate_caption_rasters(with(sixteen))), "<16 rasters>");
  json::Value touching = sixteen;
  touching.push_back(raster_json(1000, 2000));
  EXPECT_EQ(refusal(validate_caption_rasters(with(touching))), "<17 rasters>");
  json::Value seventeen = sixteen;
  seventeen.push_back(raster_json(999, 2000));
  EXPECT_EQ(refusal(validate_caption_rasters(with(seventeen))),
            "Vaderaziz supports at most 16 simultaneous caption layers");
  EXPECT_EQ(refusal(validate_caption_rasters(with({raster_json(5, 5)}))), "Invalid Vaderaziz caption geometry/timing");
  json::Value wide = raster_json(0, 5);
  wide["rect"] = {0, 0, 8193, 2};
  EXPECT_EQ(refusal(validate_caption_rasters(with({wide}))), "Invalid Vaderaziz caption geometry/timing");
  json::Value many = json::Value::array();
  for (int i = 0; i < 10001; ++i) many.push_back(raster_json(std::uint64_t(i) * 10, std::uint64_t(i) * 10 + 10));
  EXPECT_EQ(refusal(validate_caption_rasters(with(many))), "Vaderaziz caption texture budget exceeded");
  // And through the whole plan: a refusal of the route, before any frame.
  const auto plan = resolve_compositor_export_plan(with({raster_json(5, 5)}), "s1");
  ASSERT_FALSE(plan.ok());
}

CaptionRaster raster(const std::string& animation, double speed = 1) {
  CaptionRaster r;
  r.clipId = "cap";
  r.startUs = 0;
  r.endUs = r.ageEndUs = 1'000'000;
  r.speed = speed;
  r.animation = animation;
  r.pivot = {10, 10};
  r.rect = {0, 0, 4, 2};
  return r;
}

TEST(CaptionLayers, BuiltInAnimationsAndThePopBump) {
  struct Case {
    std::string animation;
    double speed;
    std::uint64_t t;
    float opacity, scale, offset_y;
  };
  const float pop_half = 0.82f + 0.18f * float(1 - std::pow(1 - 100000.0 / 180000, 3));
  for (const Case& c : std::vector<Case>{
           {"none", 1, 0, 1, 1, 0},
           {"none", 1, 999999, 1, 1, 0},
           {"fade", 1, 0, 0, 1, 0},
           {"fade", 1, 90000, 0.5f, 1, 0},
           {"fade", 1, 180000, 1, 1, 0},
           {"fade", 1, 940000, 0.5f, 1, 0},  // 60 ms of a 120 ms exit left
           {"fade", 2, 45000, 0.5f, 1, 0},   // half the time at twice the speed
           {"fade", 2, 970000, 0.5f, 1, 0},
           {"pop", 1, 0, 0, 0.82f, 0},
           {"pop", 1, 100000, 1, pop_half, 0},  // opaque at 100 ms, still growing
           {"pop", 1, 180000, 1, 1, 0},
           {"slide", 1, 0, 0, 1, 56},  // 28 authored pixels at twice the size
           {"slide", 1, 180000, 1, 1, 0},
       }) {
    SCOPED_TRACE(c.animation + " " + std::to_string(c.speed) + " " + std::to_string(c.t));
    const CaptionPlacement p = place_caption(raster(c.animation, c.speed), c.t, 2);
    EXPECT_NEAR(p.opacity, c.opacity, 1e-6);
    EXPECT_NEAR(p.scale, c.scale, 1e-6);
    EXPECT_NEAR(p.offsetY, c.offset_y, 1e-4);
    EXPECT_EQ(p.offsetX, 0);
    EXPECT_EQ(p.pivotX, 10);
  }
  // A pop of peak 1.5 halfway through: the animation's scale times the peak,
  // about the pop's pivot; at its end the bump is over.
  CaptionRaster popped = raster("pop");
  popped.pop = CaptionPop{0, 1.5, {50, 40}, 400000};
  const CaptionPlacement half = place_caption(popped, 200000, 1);
  EXPECT_NEAR(half.scale, 1.5, 1e-6);
  EXPECT_EQ(half.pivotX, 50);
  EXPECT_EQ(half.pivotY, 40);
  // Scaled about (10, 10) by 1, then by 1.5 about (50, 40): no offset left.
  EXPECT_NEAR(half.offsetX, 0, 1e-4);
  EXPECT_NEAR(half.offsetY, 0, 1e-4);
  const CaptionPlacement early = place_caption(popped, 100000, 1);
  const double s = 0.82 + 0.18 * (1 - std::pow(1 - 100000.0 / 180000, 3));
  const double bump = 1 + 0.5 * std::sin(std::numbers::pi * 0.25);
  EXPECT_NEAR(early.scale, s * bump, 1e-5);
  // The bump works in the caption's own frame and the animation then places
  // it: the pop's pivot ends where the animation alone puts it.
  EXPECT_NEAR(50 + early.offsetX, (50 - 10) * s + 10, 1e-3);
  EXPECT_NEAR(40 + early.offsetY, (40 - 10) * s + 10, 1e-3);
  EXPECT_NEAR(place_caption(popped, 400000, 1).scale, 1, 1e-6);
}

// A 4×2 picture: a transparent red pixel, a half-transparent white one, then
// opaque blue.
std::string caption_png() {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 8; ++i) {
    if (i == 0) rgba.insert(rgba.end(), {255, 0, 0, 0});
    else if (i == 1) rgba.insert(rgba.end(), {255, 255, 255, 128});
    else rgba.insert(rgba.end(), {0, 0, 255, 255});
  }
  return encode_base64(capture::encode_png(rgba.data(), 4, 2).value());
}

BgraFrame grey(std::uint32_t w, std::uint32_t h) {
  BgraFrame f{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 100)};
  for (std::size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 255;
  return f;
}

std::array<int, 4> pixel(const BgraFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &f.pixels[(std::size_t(y) * f.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(CaptionLayers, ThePassLaysThePremultipliedPictureOverTheFrame) {
  CaptionRaster r = raster("none");
  r.startUs = 1000;
  r.rect = {2, 2, 4.9f, 2};  // 4.9 is 4 pixels wide
  r.png = caption_png();
  CaptionLayers layers;
  BgraFrame frame = grey(8, 8);
  ASSERT_TRUE(layers.draw({r}, 999, 1, frame).ok());
  EXPECT_EQ(frame.pixels, grey(8, 8).pixels);  // not yet visible
  EXPECT_EQ(layers.cached(), 0u);
  r.rect[2] = 4;
  ASSERT_TRUE(layers.draw({r}, 1000, 1, frame).ok());
  EXPECT_EQ(layers.cached(), 1u);
  EXPECT_EQ(pixel(frame, 2, 2), (std::array<int, 4>{100, 100, 100, 255}));  // transparent: unchanged
  // White at alpha 128 is stored as 128: 100 × (1 − 128/255) + 128 = 177.8.
  EXPECT_EQ(pixel(frame, 3, 2), (std::array<int, 4>{178, 178, 178, 255}));
  EXPECT_EQ(pixel(frame, 4, 3), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(frame, 1, 2), (std::array<int, 4>{100, 100, 100, 255}));
  EXPECT_EQ(pixel(frame, 6, 3), (std::array<int, 4>{100, 100, 100, 255}));
  EXPECT_EQ(pixel(frame, 4, 4), (std::array<int, 4>{100, 100, 100, 255}));
  // Drawn at startUs, not at endUs, and dropped from the cache then.
  BgraFrame after = grey(8, 8);
  ASSERT_TRUE(layers.draw({r}, r.endUs, 1, after).ok());
  EXPECT_EQ(after.pixels, grey(8, 8).pixels);
  EXPECT_EQ(layers.cached(), 0u);
}

TEST(CaptionLayers, PicturesThatDoNotFitAreErrors) {
  struct Case {
    std::string name;
    std::array<float, 4> rect;
    std::string png;
    std::uint32_t output_width;
    std::string error;  // empty: only that there is one
  };
  for (const Case& c : std::vector<Case>{
           {"one pixel narrower", {0, 0, 5, 2}, caption_png(), 8, "Caption texture dimensions do not match output"},
           {"wider than the output", {0, 0, 4, 2}, caption_png(), 3, "Caption texture dimensions do not match output"},
           {"not base64", {0, 0, 4, 2}, "!!!!", 8, ""},
           {"not a png", {0, 0, 4, 2}, encode_base64("GIF89a"), 8, ""},
       }) {
    SCOPED_TRACE(c.name);
    CaptionRaster r = raster("none");
    r.rect = c.rect;
    r.png = c.png;
    CaptionLayers layers;
    BgraFrame frame = grey(c.output_width, 8);
    const Status drawn = layers.draw({r}, 0, 1, frame);
    ASSERT_FALSE(drawn.ok());
    if (!c.error.empty()) {
      EXPECT_EQ(drawn.error().message, c.error);
    }
    EXPECT_FALSE(drawn.error().message.empty());
  }
}

}  // namespace
}  // namespace vexlo::nle
