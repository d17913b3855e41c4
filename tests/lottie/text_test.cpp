// Text drawn as shapes: against hb-view's own rendering of the same font
// and size, slots, keyframes, boxes, caps, and the refused text features.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_documents.h"
#include "vexlo/lottie/canvas.h"
#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened gives an empty string and no error here.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void register_dejavu() {
  // The static makes registration happen once per process, however many tests call this. The
  // assertion leaves only this helper, so a calling test carries on after a failure.
  static const bool done = register_lottie_font("DejaVu Sans", read_file(kDejaVu)).ok();
  ASSERT_TRUE(done);
}

// The position (x, y) is where the text starts on its baseline, so glyphs rise above y. The
// defaults leave 70 of the 100 rows for the part above the baseline.
json::Value text_document(json::Value keyframes, double w = 400, double h = 100, double x = 0, double y = 70) {
  json::Value layer = {{"ty", 5}, {"ip", 0}, {"op", 30}, {"st", 0},
                       {"ks", {{"p", {{"a", 0}, {"k", {x, y, 0}}}}}},
                       {"t", {{"d", {{"k", std::move(keyframes)}}}, {"a", json::Value::array()}}}};
  return testing::composition(w, h, {layer});
}

json::Value text_style(const std::string& text, double size = 64) {
  return {{"t", text}, {"f", "DejaVu Sans"}, {"s", size}, {"j", 0}, {"tr", 0}, {"lh", size * 1.2}, {"fc", {0, 0, 0}}};
}

struct Mask {
  std::uint32_t w = 0, h = 0;
  std::vector<bool> ink;
  // Points outside the mask count as clear, so masks of different sizes can be compared without a
  // bounds check by the caller.
  bool at(std::uint32_t x, std::uint32_t y) const { return x < w && y < h && ink[y * w + x]; }
  std::size_t count() const { return static_cast<std::size_t>(std::count(ink.begin(), ink.end(), true)); }
};

Mask mask_of(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
  Mask m{w, h, std::vector<bool>(static_cast<std::size_t>(w) * h)};
  // Only alpha decides, so ink is found whatever its colour. A half-covered edge pixel falls on
  // one side of the threshold.
  for (std::size_t i = 0; i < m.ink.size(); ++i) m.ink[i] = rgba[i * 4 + 3] > 127;
  return m;
}

// The ink cropped to its bounding box.
Mask crop(const Mask& m) {
  // The box starts inside out and each ink pixel widens it. If a non-empty mask has no ink, x0
  // stays at the width, above x1, and the early return gives an empty mask.
  std::uint32_t x0 = m.w, y0 = m.h, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < m.h; ++y) {
    for (std::uint32_t x = 0; x < m.w; ++x) {
      if (!m.at(x, y)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  Mask out;
  if (x0 > x1) return out;
  out.w = x1 - x0 + 1, out.h = y1 - y0 + 1;
  out.ink.resize(static_cast<std::size_t>(out.w) * out.h);
  for (std::uint32_t y = 0; y < out.h; ++y) {
    for (std::uint32_t x = 0; x < out.w; ++x) out.ink[y * out.w + x] = m.at(x0 + x, y0 + y);
  }
  return out;
}

// Overlap is the number of pixels inked in both masks divided by the number inked in either. Both
// are laid over each other at their top left corners, so callers crop them first. Two blank masks
// score 0 and not 1, so a render that drew nothing cannot pass as a match.
double iou(const Mask& a, const Mask& b) {
  std::size_t both = 0, either = 0;
  for (std::uint32_t y = 0; y < std::max(a.h, b.h); ++y) {
    for (std::uint32_t x = 0; x < std::max(a.w, b.w); ++x) {
      both += a.at(x, y) && b.at(x, y);
      either += a.at(x, y) || b.at(x, y);
    }
  }
  return either ? static_cast<double>(both) / static_cast<double>(either) : 0;
}

Mask render_mask(const json::Value& source, float frame = 0) {
  RejectExternalLottieAssets refuse;
  auto doc = open_lottie_document(source.dump(), refuse);
  EXPECT_TRUE(doc.ok()) << doc.error().message;
  // The early return is spelled out because gtest's fatal assertions cannot be used in a function
  // that returns a value. Without it the lines below would use a document that was never opened.
  if (!doc.ok()) return {};
  // Each call gets a fresh canvas, so no state carries over between the renders a test compares.
  auto canvas = create_lottie_canvas(doc->width, doc->height);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(doc->width) * doc->height * 4);
  auto r = render_lottie_frame(*canvas, *doc, frame, out);
  EXPECT_TRUE(r.ok()) << r.error().message;
  return mask_of(out, doc->width, doc->height);
}

Mask hb_view_mask(const std::string& text, int size) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's image.
  const auto png = std::filesystem::temp_directory_path() / ("lottie_hb_view_" + std::to_string(::getpid()) + ".png");
  // The background is fully transparent and the text opaque, so the alpha channel alone gives the
  // ink, as it does for our own render.
  const std::string command = std::string("hb-view --font-size=") + std::to_string(size) +
                              " --margin=0 --background=FFFFFF00 --foreground=000000FF -O png -o " + png.string() +
                              " " + kDejaVu + " '" + text + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  const std::string bytes = read_file(png.string());
  // The bytes are already in memory, so the file can go before decoding and is not left behind if
  // decoding fails.
  std::filesystem::remove(png);
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  return mask_of(rgba, image.width, image.height);
}

TEST(LottieText, MatchesHbViewWithTheSameFontAndSize) {
  register_dejavu();
  // Cropping both masks removes the difference in placement, leaving the shape and size of the
  // glyphs to compare.
  const Mask ours = crop(render_mask(text_document({{{"t", 0}, {"s", text_style("Hello Vexlo")}}})));
  const Mask reference = crop(hb_view_mask("Hello Vexlo", 64));
  // Guards against a reference that is blank or nearly so, which would make the comparison below
  // meaningless.
  ASSERT_GT(reference.count(), 1000u);
  EXPECT_NEAR(static_cast<double>(ours.w), reference.w, 2.0);
  EXPECT_NEAR(static_cast<double>(ours.h), reference.h, 2.0);
  // The two rasterisers may differ in edge pixels, so 95 percent overlap is asked for and not
  // equality.
  EXPECT_GE(iou(ours, reference), 0.95);
}

TEST(LottieText, TextSlotChangesTheInk) {
  register_dejavu();
  json::Value source = text_document({{{"t", 0}, {"s", text_style("I")}}});
  // The sid goes on the text's `d` property, next to its keyframes, which is where the slot is
  // looked up.
  source["layers"][0]["t"]["d"]["sid"] = "title";
  RejectExternalLottieAssets refuse;
  auto doc = open_lottie_document(source.dump(), refuse);
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  auto canvas = create_lottie_canvas(400, 100);
  std::vector<std::uint8_t> out(400 * 100 * 4);
  ASSERT_TRUE(render_lottie_frame(*canvas, *doc, 0, out).ok());
  const std::size_t narrow = mask_of(out, 400, 100).count();
  ASSERT_TRUE(set_lottie_text(*doc, "title", "WWW").ok());
  ASSERT_TRUE(render_lottie_frame(*canvas, *doc, 0, out).ok());
  EXPECT_GT(mask_of(out, 400, 100).count(), narrow * 3);
  // Both renders use one canvas, and the change of text must make it load the document a second
  // time. Without that load the old letter would stay on screen.
  EXPECT_EQ(canvas->load_count(), 2u);
}

TEST(LottieText, KeyframesSwitchTheText) {
  register_dejavu();
  const json::Value source =
      text_document({{{"t", 0}, {"s", text_style("I")}}, {{"t", 10}, {"s", text_style("WWW")}}});
  const std::size_t before = render_mask(source, 9).count();
  const std::size_t after = render_mask(source, 10).count();
  EXPECT_GT(before, 100u);
  EXPECT_GT(after, before * 3);
  // Text holds its value up to the next keyframe: frame 9 looks exactly like frame 0, and the
  // switch comes at frame 10 itself with nothing in between.
  EXPECT_EQ(crop(render_mask(source, 0)).ink, crop(render_mask(source, 9)).ink);
}

TEST(LottieText, BoxTextWrapsAndAligns) {
  register_dejavu();
  json::Value style = text_style("one two three four", 20);
  // `sz` is the size of the text box, so lines must break within 120 pixels.
  style["sz"] = {120, 200};
  style["ps"] = {10, 0};
  const Mask box = crop(render_mask(text_document({{{"t", 0}, {"s", style}}}, 200, 200, 0, 0)));
  EXPECT_LE(box.w, 120u);
  EXPECT_GT(box.h, 30u);  // two lines: one line of 20 px type is about 20 px of ink
  json::Value centred = text_style("ab", 40);
  // In Lottie a `j` of 2 centres the text on its position. The layer stands at x = 100, so ink
  // must fall on both sides of that column.
  centred["j"] = 2;
  const Mask whole = render_mask(text_document({{{"t", 0}, {"s", centred}}}, 200, 60, 100, 45));
  std::size_t left = 0, right = 0;
  for (std::uint32_t y = 0; y < whole.h; ++y) {
    // The condition picks which counter to add to, and each ink pixel adds one.
    for (std::uint32_t x = 0; x < whole.w; ++x) (x < 100 ? left : right) += whole.at(x, y);
  }
  EXPECT_GT(left, 50u);
  EXPECT_GT(right, 50u);
}

TEST(LottieText, CapsTurnsLettersUpper) {
  register_dejavu();
  // The Cyrillic letters show that the change of case is not limited to ASCII.
  json::Value lower = text_style("vexlo ёж", 40);
  json::Value caps = lower;
  caps["ca"] = 1;
  json::Value upper = text_style("VEXLO ЁЖ", 40);
  EXPECT_EQ(crop(render_mask(text_document({{{"t", 0}, {"s", caps}}}))).ink,
            crop(render_mask(text_document({{{"t", 0}, {"s", upper}}}))).ink);
  // Shows that the small and capital letters really look different; otherwise the equality above
  // would prove nothing.
  EXPECT_NE(crop(render_mask(text_document({{{"t", 0}, {"s", lower}}}))).ink,
            crop(render_mask(text_document({{{"t", 0}, {"s", upper}}}))).ink);
}

TEST(LottieText, AnimatorsAndPathTextAreRefusedByName) {
  register_dejavu();
  RejectExternalLottieAssets refuse;
  json::Value animated = text_document({{{"t", 0}, {"s", text_style("x")}}});
  // The helper writes an empty animator list, which is accepted; one entry is enough for a
  // refusal. The refusal comes when the document is opened, before any frame is drawn.
  animated["layers"][0]["t"]["a"] = {{{"s", json::Value::object()}, {"a", json::Value::object()}}};
  EXPECT_EQ(open_lottie_document(animated.dump(), refuse).error().message,
            "invalid Lottie document: text animators are not supported");
  json::Value on_path = text_document({{{"t", 0}, {"s", text_style("x")}}});
  on_path["layers"][0]["t"]["p"] = {{"m", 1}};
  EXPECT_EQ(open_lottie_document(on_path.dump(), refuse).error().message,
            "invalid Lottie document: text on a path is not supported");
}

}  // namespace
}  // namespace vexlo::lottie

namespace vexlo::lottie {
namespace {

TEST(LottieText, EmbeddedGlyphsNeedNoFontFile) {
  // The glyph outline is a square of 50 units standing on the baseline: y runs from -50 to 0
  // because y grows downwards. The zero tangents make its sides straight.
  const json::Value square_path = {{"c", true},
                                   {"v", {{0, 0}, {50, 0}, {50, -50}, {0, -50}}},
                                   {"i", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
                                   {"o", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}};
  const json::Value glyph_group = {
      {"ty", "gr"},
      {"it", {{{"ty", "sh"}, {"ks", {{"a", 0}, {"k", square_path}}}},
              {{"ty", "tr"}, {"p", {{"a", 0}, {"k", {0, 0}}}}, {"a", {{"a", 0}, {"k", {0, 0}}}},
               {"s", {{"a", 0}, {"k", {100, 100}}}}, {"r", {{"a", 0}, {"k", 0}}}, {"o", {{"a", 0}, {"k", 100}}}}}}};
  json::Value style = {{"t", "AA"}, {"f", "EmbFont"}, {"s", 100}, {"j", 0}, {"tr", 0}, {"fc", {1, 0, 0}}};
  json::Value source = text_document({{{"t", 0}, {"s", style}}}, 200, 100, 10, 80);
  // The glyph is found by character and family, and the font list below ties the name in the
  // style, EmbFont, to that family. The glyph's size of 100 equals the text size, so it is drawn
  // unscaled. Its advance of 60 puts the second square at 10 + 60 = 70, and column 65 falls in the
  // gap of 10.
  source["chars"] = {{{"ch", "A"}, {"size", 100}, {"w", 60}, {"fFamily", "Emb"}, {"data", {{"shapes", {glyph_group}}}}}};
  source["fonts"] = {{"list", {{{"fName", "EmbFont"}, {"fFamily", "Emb"}, {"origin", 0}}}}};
  const Mask ink = render_mask(source);
  // Squares at x 10..60 and 70..120, rows 30..80.
  EXPECT_TRUE(ink.at(35, 55));
  EXPECT_TRUE(ink.at(95, 55));
  EXPECT_FALSE(ink.at(65, 55));
  EXPECT_FALSE(ink.at(35, 20));
  // Two squares of 50 x 50 make exactly 5000 pixels, so a glyph that was scaled, shifted off the
  // pixel grid or drawn twice elsewhere would show up here.
  EXPECT_EQ(ink.count(), 2u * 50 * 50);
}

}  // namespace
}  // namespace vexlo::lottie

namespace vexlo::lottie {
namespace {

TEST(LottieText, StrokeAloneAndStrokeOverFill) {
  register_dejavu();
  json::Value outline = text_style("O", 64);
  // Without `fc` the text has no fill, so the stroke set below is all that can be drawn.
  outline.erase("fc");
  outline["sc"] = {1, 0, 0};
  outline["sw"] = 6;
  RejectExternalLottieAssets refuse;
  auto doc = open_lottie_document(text_document({{{"t", 0}, {"s", outline}}}, 100, 100, 10, 80).dump(), refuse);
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  auto canvas = create_lottie_canvas(100, 100);
  std::vector<std::uint8_t> out(100 * 100 * 4);
  ASSERT_TRUE(render_lottie_frame(*canvas, *doc, 0, out).ok());
  std::size_t red = 0, other = 0;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    // Pixels at the stroke's edge are only partly covered, so the colour check is limited to
    // almost opaque ones.
    if (out[i + 3] < 250) continue;
    (out[i] == 255 && out[i + 1] == 0 && out[i + 2] == 0 ? red : other)++;
  }
  EXPECT_GT(red, 200u);
  EXPECT_EQ(other, 0u);
  // The middle of the O stays clear: a stroke alone has no fill.
  const Mask ink = mask_of(out, 100, 100);
  std::uint32_t x0 = 100, y0 = 100, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      if (ink.at(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  // The box must be wide enough for its centre to lie well inside the letter and not in the 6
  // pixel stroke.
  ASSERT_GT(x1, x0 + 30);
  EXPECT_FALSE(ink.at((x0 + x1) / 2, (y0 + y1) / 2));
  // One pixel in from the left edge at half height is inside the stroke, so the clear centre is a
  // real hole and not a missing letter.
  EXPECT_TRUE(ink.at(x0 + 1, (y0 + y1) / 2));
}

}  // namespace
}  // namespace vexlo::lottie
