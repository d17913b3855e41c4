// Pixels: the canvas against the engine's own output, whole and half
// frames, the fitted rectangle, colour slots and the canvas's refusals.
#include <gtest/gtest.h>
#include <rlottie.h>

#include <cmath>
#include <map>
#include <cstring>

#include "test_documents.h"
#include "vexlo/lottie/canvas.h"
#include "vexlo/lottie/frame_png.h"

namespace vexlo::lottie {
namespace {

// The resolver refuses external files, so a document passed here must carry its assets inline.
// Only EXPECT can report a failure, because ASSERT returns without a value and gtest allows it
// only in void functions.
LottieDocument open(const json::Value& doc) {
  RejectExternalLottieAssets refuse;
  auto r = open_lottie_document(doc.dump(), refuse);
  EXPECT_TRUE(r.ok()) << r.error().message;
  return std::move(r).value();
}

// The buffer is exactly width * height * 4 bytes, since render_lottie_frame refuses other sizes.
// The cast comes first so that the product is computed in size_t. Returning the bytes by value
// lets a test compare two whole frames with one EXPECT_EQ.
std::vector<std::uint8_t> render(LottieCanvas& canvas, const LottieDocument& doc, float frame) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(canvas.width()) * canvas.height() * 4);
  auto r = render_lottie_frame(canvas, doc, frame, out);
  EXPECT_TRUE(r.ok()) << r.error().message;
  return out;
}

// Rows are packed without padding, four bytes a pixel. In a canvas 400 wide, pixel (200, 100)
// starts at byte (100 * 400 + 200) * 4 = 160800.
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// A half-transparent orange square sliding right, fading in over frames 0..15.
json::Value moving_document(double fr, double op, double time_scale) {
  // time_scale stretches the keyframe times, while fr and op set rate and length. With (60, 60, 2)
  // the keys move from 15 and 30 to 30 and 60, so the motion takes the same seconds as with (30,
  // 30, 1) but has twice the frames.
  json::Value layer = testing::rect_layer(0, 0, 20, 20, {1, 0.5, 0});
  // Even when the layer is fully faded in, a fill at 60 percent keeps alpha near 153, so the
  // colour channels really need dividing by alpha.
  layer["shapes"][1]["o"]["k"] = 60;
  // The layer ends together with the composition, so the square is still drawn in the last frames
  // of the longer variant.
  layer["op"] = op;
  // The easing handles (0, 0) and (1, 1) make both animations linear. At frame 7.5 with time_scale
  // 1, layer opacity is 50 percent and the square has moved 15 of its 60 pixels.
  layer["ks"] = {
      {"o", {{"a", 1}, {"k", {{{"t", 0}, {"s", {0}}, {"i", {{"x", {1}}, {"y", {1}}}}, {"o", {{"x", {0}}, {"y", {0}}}}},
                              {{"t", 15 * time_scale}, {"s", {100}}}}}}},
      {"p", {{"a", 1}, {"k", {{{"t", 0}, {"s", {0, 10, 0}}, {"i", {{"x", 1}, {"y", 1}}}, {"o", {{"x", 0}, {"y", 0}}}},
                              {{"t", 30 * time_scale}, {"s", {60, 10, 0}}}}}}}};
  json::Value doc = testing::composition(80, 40, {layer});
  doc["fr"] = fr;
  doc["op"] = op;
  return doc;
}

TEST(LottieCanvas, EqualsTheEnginesOwnFrameUnpremultiplied) {
  const json::Value source = moving_document(30, 30, 1);
  LottieDocument doc = open(source);
  auto canvas = create_lottie_canvas(80, 40);
  ASSERT_TRUE(canvas.ok());
  // The last argument turns off rlottie's model cache, so the reference is parsed afresh instead
  // of being taken from an earlier load.
  auto engine = rlottie::Animation::loadFromData(testing::engine_text(source), "reference", "", false);
  ASSERT_TRUE(engine);
  for (int frame : {0, 5, 11, 29}) {
    const auto ours = render(*canvas, doc, static_cast<float>(frame));
    std::vector<std::uint32_t> theirs(80 * 40);
    // The stride is in bytes: 80 pixels of four bytes make 320.
    engine->renderSync(static_cast<std::size_t>(frame), rlottie::Surface(theirs.data(), 80, 40, 320));
    int mismatches = 0, drawn = 0;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      const std::uint32_t p = theirs[i];
      const double a = p >> 24;
      drawn += a > 0;
      // rlottie writes premultiplied ARGB words, the canvas straight RGBA bytes, so red comes from
      // bits 16 to 23 and each colour is divided by alpha. A premultiplied green of 76 at alpha
      // 153 becomes 76 * 255 / 153 = 126.7. Alpha 0 expects black and avoids a division by zero.
      const double expect[4] = {a ? ((p >> 16) & 0xFF) * 255.0 / a : 0, a ? ((p >> 8) & 0xFF) * 255.0 / a : 0,
                                a ? (p & 0xFF) * 255.0 / a : 0, a};
      // One level of difference is allowed for rounding. The cap at 255 covers a premultiplied
      // channel that was rounded above its alpha.
      for (int c = 0; c < 4; ++c) mismatches += std::fabs(ours[i * 4 + c] - std::min(255.0, expect[c])) > 1.0;
    }
    EXPECT_EQ(mismatches, 0) << "frame " << frame;
    // At frame 0 the layer's opacity is 0 and nothing is drawn. In the later frames a minimum of
    // drawn pixels keeps two blank pictures from passing as equal.
    if (frame > 0) {
      EXPECT_GT(drawn, 100) << "frame " << frame;
    }
  }
}

TEST(LottieCanvas, HalfFramesEqualTheDocumentAtTwiceTheRate) {
  LottieDocument doc = open(moving_document(30, 30, 1));
  LottieDocument doubled = open(moving_document(60, 60, 2));
  auto canvas = create_lottie_canvas(80, 40);
  auto reference = create_lottie_canvas(80, 40);
  // Frame 7.5 at 30 frames a second is the moment 0.25 s, which is the whole frame 15 at 60 a
  // second.
  const auto half = render(*canvas, doc, 7.5f);
  EXPECT_EQ(half, render(*reference, doubled, 15.0f));
  // Frames 14 and 16 of the doubled document are frames 7 and 8 of the first. Differing from both
  // shows that 7.5 was not rounded to a whole frame.
  EXPECT_NE(half, render(*reference, doubled, 14.0f));
  EXPECT_NE(half, render(*reference, doubled, 16.0f));
  // Whole frames keep the scale that the half frame needed: no reload.
  const std::uint64_t loads = canvas->load_count();
  EXPECT_EQ(render(*canvas, doc, 8.0f), render(*reference, doubled, 16.0f));
  EXPECT_EQ(canvas->load_count(), loads);
}

TEST(LottieCanvas, FitsThePictureByAlignment) {
  // The smaller of 400 / 100 = 4 and 400 / 50 = 8 is the scale, giving a picture of 400x200. The
  // 200 spare rows are shared out by the alignment: 0.5 puts 100 of them above the picture.
  EXPECT_EQ(fit_lottie_picture(400, 400, 100, 50, 0.5f, 0.5f), (FittedRect{0, 100, 400, 200}));
  EXPECT_EQ(fit_lottie_picture(400, 400, 100, 50, 0, 0), (FittedRect{0, 0, 400, 200}));
  EXPECT_EQ(fit_lottie_picture(400, 400, 100, 50, 1, 1), (FittedRect{0, 200, 400, 200}));

  LottieDocument doc = open(testing::composition(100, 50, {testing::rect_layer(0, 0, 100, 50, {1, 0, 0})}));
  auto canvas = create_lottie_canvas(400, 400);
  for (auto [align, top] : std::vector<std::pair<float, std::uint32_t>>{{0.5f, 100}, {0.f, 0}, {1.f, 200}}) {
    ASSERT_TRUE(set_lottie_canvas_alignment(*canvas, align, align).ok());
    const auto rgba = render(*canvas, doc, 0);
    using Px = std::array<std::uint8_t, 4>;
    // The checks sit on both sides of the picture's top and bottom edges. At alignment 0.5, rows
    // 100 and 299 are red while rows 99 and 300 are clear. The two guards skip a neighbouring row
    // that would lie outside the canvas.
    EXPECT_EQ(pixel(rgba, 400, 200, top), (Px{255, 0, 0, 255})) << align;
    EXPECT_EQ(pixel(rgba, 400, 200, top + 199), (Px{255, 0, 0, 255})) << align;
    if (top > 0) {
      EXPECT_EQ(pixel(rgba, 400, 200, top - 1), (Px{0, 0, 0, 0})) << align;
    }
    if (top + 200 < 400) {
      EXPECT_EQ(pixel(rgba, 400, 200, top + 200), (Px{0, 0, 0, 0})) << align;
    }
  }
  // Values out of range are clamped to 0..1 and still reported as ok, so -3 becomes 0 and 7
  // becomes 1. NaN has no nearest bound and falls back to the centre, 0.5.
  ASSERT_TRUE(set_lottie_canvas_alignment(*canvas, -3, 7).ok());
  EXPECT_EQ(canvas->align_x(), 0.f);
  EXPECT_EQ(canvas->align_y(), 1.f);
  ASSERT_TRUE(set_lottie_canvas_alignment(*canvas, NAN, NAN).ok());
  EXPECT_EQ(canvas->align_x(), 0.5f);
}

TEST(LottieCanvas, ColourSlotRecoloursExactlyAndReloadsOnce) {
  json::Value source = testing::composition(10, 10, {testing::rect_layer(0, 0, 10, 10, {1, 0, 0})});
  // The slot id on the fill's colour is what set_lottie_colour looks up. The red given above stays
  // in effect until the slot has a value.
  source["layers"][0]["shapes"][1]["c"]["sid"] = "bg";
  LottieDocument doc = open(source);
  auto canvas = create_lottie_canvas(10, 10);
  using Px = std::array<std::uint8_t, 4>;
  EXPECT_EQ(pixel(render(*canvas, doc, 0), 10, 5, 5), (Px{255, 0, 0, 255}));
  render(*canvas, doc, 1);
  // Moving from frame 0 to frame 1 of an unchanged document needs no second load.
  EXPECT_EQ(canvas->load_count(), 1u);
  // Changing the slot alters the document, and the next render picks that up by loading it again.
  // Frame 2 then reuses that load, so the count ends at 2.
  ASSERT_TRUE(set_lottie_colour(doc, "bg", 18, 52, 86).ok());
  EXPECT_EQ(pixel(render(*canvas, doc, 1), 10, 5, 5), (Px{18, 52, 86, 255}));
  render(*canvas, doc, 2);
  EXPECT_EQ(canvas->load_count(), 2u);
  // The document's own slot values apply without any override.
  source["slots"] = {{"bg", {{"p", {{"a", 0}, {"k", {0, 1, 0}}}}}}};
  LottieDocument slotted = open(source);
  EXPECT_EQ(pixel(render(*canvas, slotted, 0), 10, 5, 5), (Px{0, 255, 0, 255}));
}

TEST(LottieCanvas, DrawsEmbeddedImages) {
  std::vector<std::uint8_t> green(4 * 4 * 4);
  // Only the second and fourth byte of each pixel are set, which gives opaque green in RGBA order.
  for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  auto png = encode_rgba_png(green, 4, 4);
  ASSERT_TRUE(png.ok());
  testing::MapResolver resolver;
  // The key is the asset's u and p joined, "img/" and "g.png", and has to match them for the
  // resolver to find the file.
  resolver.files["img/g.png"] = *png;
  json::Value source = testing::composition(4, 4, {{{"ty", 2}, {"refId", "g"}, {"ip", 0}, {"op", 30}, {"st", 0},
                                                    {"ks", json::Value::object()}}});
  source["assets"] = {{{"id", "g"}, {"w", 4}, {"h", 4}, {"u", "img/"}, {"p", "g.png"}}};
  auto doc = open_lottie_document(source.dump(), resolver);
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  auto canvas = create_lottie_canvas(4, 4);
  const auto px = pixel(render(*canvas, *doc, 0), 4, 2, 2);
  // Bounds instead of exact values leave room for a few levels of rounding when the image is
  // drawn.
  EXPECT_LE(px[0], 2);
  EXPECT_GE(px[1], 250);
  EXPECT_GE(px[3], 250);
}

TEST(LottieCanvas, Refusals) {
  // A side of zero is refused, and so is one above 8192. The limit is on each side, not on the
  // area: 8193x1 fails although 8192x8192 below is accepted.
  for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 10}, {10, 0}, {8193, 1}}) {
    auto c = create_lottie_canvas(w, h);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(lottie_error_kind(c.error()), LottieErrorKind::InvalidRenderSize);
  }
  EXPECT_EQ(create_lottie_canvas(8193, 1).error().message, "invalid render size 8193x1");
  EXPECT_TRUE(create_lottie_canvas(1, 1).ok());
  EXPECT_TRUE(create_lottie_canvas(8192, 8192).ok());

  LottieDocument doc = open(moving_document(30, 30, 1));
  auto canvas = create_lottie_canvas(8, 4);
  // The frame needs 8 * 4 * 4 = 128 bytes. Buffers of 127 and 129 are both refused, so a larger
  // buffer is no substitute for an exact one.
  std::vector<std::uint8_t> short_buf(8 * 4 * 4 - 1), long_buf(8 * 4 * 4 + 1);
  EXPECT_EQ(render_lottie_frame(*canvas, doc, 0, short_buf).error().message, "output buffer is 127 bytes, expected 128");
  EXPECT_EQ(lottie_error_kind(render_lottie_frame(*canvas, doc, 0, long_buf).error()),
            LottieErrorKind::OutputBufferSize);
  // The size check comes before loading, so a refused call leaves the canvas without a loaded
  // document.
  EXPECT_EQ(canvas->load_count(), 0u);
  std::vector<std::uint8_t> out(8 * 4 * 4);
  // The accepted range is closed at both ends. Negative zero counts as 0, and 30, the frame count
  // itself, is accepted as well as the frames before it.
  EXPECT_TRUE(render_lottie_frame(*canvas, doc, -0.0f, out).ok());
  EXPECT_TRUE(render_lottie_frame(*canvas, doc, 30.0f, out).ok());
  EXPECT_TRUE(render_lottie_frame(*canvas, doc, 30.0f, out).ok());
  // This is the smallest float above 30, about 30.0000019, so the upper bound has no tolerance.
  const float above = std::nextafter(30.0f, 100.0f);
  EXPECT_EQ(render_lottie_frame(*canvas, doc, above, out).error().message, "invalid frame number 30.000002");
  EXPECT_EQ(render_lottie_frame(*canvas, doc, -1, out).error().message, "invalid frame number -1");
  // NaN compares false with both bounds, so a plain test for too small or too large would let it
  // through.
  EXPECT_EQ(render_lottie_frame(*canvas, doc, NAN, out).error().message, "invalid frame number NaN");
  EXPECT_EQ(render_lottie_frame(*canvas, doc, INFINITY, out).error().message, "invalid frame number inf");
}

}  // namespace
}  // namespace vexlo::lottie

namespace vexlo::lottie {
namespace {

// A picture narrower than the canvas sits x pixels into its rows; the
// engine's clearing of such a surface must stay inside the frame (the
// sanitizer build checks every byte).
TEST(LottieCanvas, NarrowPicturesStayInsideTheFrame) {
  RejectExternalLottieAssets refuse;
  auto doc = open_lottie_document(
      testing::composition(64, 64, {testing::rect_layer(0, 0, 64, 64, {0, 0, 1})}).dump(), refuse);
  ASSERT_TRUE(doc.ok());
  auto canvas = create_lottie_canvas(64, 48);
  using Px = std::array<std::uint8_t, 4>;
  for (float align : {0.f, 0.5f, 1.f}) {
    ASSERT_TRUE(set_lottie_canvas_alignment(*canvas, align, align).ok());
    // The array has exactly the size of the frame, so a write just before or after it lands
    // outside the allocation, where a sanitizer can see it.
    auto out = std::make_unique<std::uint8_t[]>(64 * 48 * 4);
    ASSERT_TRUE(render_lottie_frame(*canvas, *doc, 0, std::span(out.get(), 64 * 48 * 4)).ok());
    std::vector<std::uint8_t> rgba(out.get(), out.get() + 64 * 48 * 4);
    // The 64x64 picture is scaled by 0.75 to 48x48, leaving 16 spare columns. The left edge is
    // therefore at 0, 8 or 16.
    const std::uint32_t left = static_cast<std::uint32_t>(std::lround(16 * align));
    EXPECT_EQ(pixel(rgba, 64, left + 24, 47), (Px{0, 0, 255, 255})) << align;
    // At alignment 0 there is no column to the left, and at 1 the picture ends at 16 + 48 = 64, so
    // there is none to the right.
    if (left > 0) {
      EXPECT_EQ(pixel(rgba, 64, left - 1, 47), (Px{0, 0, 0, 0})) << align;
    }
    if (left + 48 < 64) {
      EXPECT_EQ(pixel(rgba, 64, left + 48, 0), (Px{0, 0, 0, 0})) << align;
    }
  }
}

}  // namespace
}  // namespace vexlo::lottie

namespace vexlo::lottie {
namespace {

TEST(LottieCanvas, AlternatingDocumentsReloadEveryTime) {
  LottieDocument red = open(testing::composition(10, 10, {testing::rect_layer(0, 0, 10, 10, {1, 0, 0})}));
  LottieDocument green = open(testing::composition(10, 10, {testing::rect_layer(0, 0, 10, 10, {0, 1, 0})}));
  auto canvas = create_lottie_canvas(10, 10);
  using Px = std::array<std::uint8_t, 4>;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pixel(render(*canvas, red, 0), 10, 5, 5), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(render(*canvas, green, 0), 10, 5, 5), (Px{0, 255, 0, 255}));
  }
  // A canvas keeps one document loaded, so going back to an earlier one costs a load again: two
  // rounds of two documents make four.
  EXPECT_EQ(canvas->load_count(), 4u);
}

TEST(LottieDocument, LessThanOneFrameIsNoComposition) {
  RejectExternalLottieAssets refuse;
  json::Value doc = testing::composition(10, 10);
  // An out point of 0.5 leaves a positive length, but less than one whole frame, and is refused
  // like an empty composition.
  doc["op"] = 0.5;
  auto r = open_lottie_document(doc.dump(), refuse);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "invalid Lottie document: composition has no frames");
}

}  // namespace
}  // namespace vexlo::lottie

namespace vexlo::lottie {
namespace {

// Layers the engine draws through buffers and clips of its own: a
// precomposition at half opacity holding two overlapping layers, and a layer
// cut by a triangular mask, over a square in the last corner.
json::Value composited_document() {
  json::Value first = testing::rect_layer(0, 0, 40, 40, {1, 0, 0});
  // The squares overlap from 20 to 39 on both axes. Group opacity must apply to their combined
  // picture; fading each one separately would let the lower colour show through there.
  json::Value second = testing::rect_layer(20, 20, 44, 44, {0, 0, 1});
  json::Value precomp = {{"ty", 0}, {"refId", "inner"}, {"ip", 0}, {"op", 30}, {"st", 0}, {"w", 64}, {"h", 64},
                         {"ks", {{"o", {{"a", 0}, {"k", 50}}}}}};
  json::Value masked = testing::rect_layer(32, 0, 32, 32, {1, 1, 0});
  masked["hasMask"] = true;
  // The triangle (32, 0), (64, 0), (64, 32) keeps the upper right half of the yellow square,
  // including the canvas corner. Zero tangents make its sides straight.
  masked["masksProperties"] = json::Value::array(
      {{{"mode", "a"}, {"inv", false}, {"o", {{"a", 0}, {"k", 100}}},
        {"pt", {{"a", 0}, {"k", {{"c", true}, {"v", {{32, 0}, {64, 0}, {64, 32}}}, {"i", {{0, 0}, {0, 0}, {0, 0}}},
                                 {"o", {{0, 0}, {0, 0}, {0, 0}}}}}}}}});
  json::Value doc = testing::composition(64, 64, {masked, precomp, testing::rect_layer(0, 44, 20, 20, {0, 1, 0})});
  doc["assets"] = json::Value::array({{{"id", "inner"}, {"layers", json::Value::array({first, second})}}});
  return doc;
}

// A frame whose picture is narrower or shorter than the canvas, drawn into a
// buffer of any alignment, equals the picture drawn alone on a canvas of its
// fitted size, placed at its offset with every other pixel clear. The
// pictures reach all four of their edges, and the alignment moves between
// frames on one canvas, so what an earlier frame left around the rectangle
// would show.
TEST(LottieCanvas, OffsetPicturesEqualThePictureDrawnAlone) {
  // A fill of 45 percent over the whole picture gives an alpha of about 115, which is why the
  // corner checks below ask for more than 100.
  json::Value edge = testing::rect_layer(0, 0, 64, 64, {0.2, 0.6, 1});
  edge["shapes"][1]["o"]["k"] = 45;
  const json::Value corner = testing::rect_layer(40, 40, 24, 24, {1, 0.4, 0});
  const json::Value top_left = testing::rect_layer(0, 0, 9, 5, {0, 1, 0});
  for (const json::Value& source : {testing::composition(64, 64, {top_left, corner, edge}), composited_document()}) {
    LottieDocument doc = open(source);
    auto alone = create_lottie_canvas(64, 64);
    ASSERT_TRUE(alone.ok());
    const auto picture = render(*alone, doc, 0);
    // A clear corner could hide a picture that was cut off or shifted, so each corner must be
    // visibly drawn before the comparison means anything.
    EXPECT_GT(pixel(picture, 64, 0, 0)[3], 100);
    EXPECT_GT(pixel(picture, 64, 63, 63)[3], 100);
    EXPECT_GT(pixel(picture, 64, 0, 63)[3], 100);
    EXPECT_GT(pixel(picture, 64, 63, 0)[3], 100);
    std::size_t colours = 0;
    std::map<std::uint32_t, int> seen;
    for (std::size_t i = 0; i < picture.size(); i += 4) {
      std::uint32_t word;
      std::memcpy(&word, &picture[i], 4);
      // The counter is zero only the first time a pixel value appears, so this counts distinct
      // values. At least three are required, as a flat picture would not reveal a shift inside it.
      colours += seen[word]++ == 0;
    }
    EXPECT_GE(colours, 3u);

    // Each canvas is larger in one direction only: 36 spare columns in the first, 26 spare rows in
    // the second. The scale stays 1, so the bytes can be compared exactly.
    for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{100, 64}, {64, 90}}) {
      auto canvas = create_lottie_canvas(w, h);
      ASSERT_TRUE(canvas.ok());
      // The picture moves to the far end, the middle and back to the start on one canvas.
      for (float align : {0.f, 1.f, 0.5f, 0.f}) {
        ASSERT_TRUE(set_lottie_canvas_alignment(*canvas, align, align).ok());
        const FittedRect fit = fit_lottie_picture(w, h, 64, 64, align, align);
        ASSERT_EQ(fit.width, 64u);
        ASSERT_EQ(fit.height, 64u);
        for (std::size_t misalign : {0u, 1u}) {
          // The extra byte makes room for the start shifted by one. Filling with 0xAB exposes a
          // pixel that the renderer leaves unwritten, because the expected surroundings are zero.
          std::vector<std::uint8_t> storage(std::size_t{w} * h * 4 + 1, 0xAB);
          const std::span<std::uint8_t> out(storage.data() + misalign, std::size_t{w} * h * 4);
          ASSERT_TRUE(render_lottie_frame(*canvas, doc, 0, out).ok());
          std::vector<std::uint8_t> want(out.size(), 0);
          for (std::uint32_t y = 0; y < 64; ++y) {
            // Each row of the lone picture is copied to its shifted place. On the 100 wide canvas
            // at alignment 0.5, fit.x is 18, so row 1 goes to byte (100 + 18) * 4 = 472 and comes
            // from byte 256.
            std::memcpy(&want[((fit.y + y) * std::size_t{w} + fit.x) * 4], &picture[y * 64 * 4], 64 * 4);
          }
          EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), want)
              << w << "x" << h << " at " << align << (misalign ? ", unaligned buffer" : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace vexlo::lottie
