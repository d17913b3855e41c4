// Source filter rectangles and colour adjustment: the readers' rules and
// messages, and the FFmpeg statements, byte for byte.
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "vexlo/nle/export/source_filters.h"

namespace vexlo::nle::testing {
namespace {

// Position and size are fractions of the frame, so 0.25 of a 1920 wide source is pixel 480. The
// amount is a strength on its own scale.
json::Value rect(const std::string& mode, double x, double y, double w, double h, double amount) {
  return json::Value{{"mode", mode}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"amount", amount}};
}

// The list travels as JSON text inside a string parameter. A string argument goes in untouched,
// which is how the cases supply malformed or padded text; other values are dumped first.
json::Value filter_effect(json::Value filters, json::Value version = 1) {
  json::Value e = effect("custom", {{"role", "sourceFilter"}, {"version", version}});
  e["parameters"]["filters"] = filters.is_string() ? filters : json::Value(filters.dump());
  return e;
}

// Version 1 is filled in only when the case gives none, so a case can still ask for another
// version.
json::Value colour_effect(json::Value parameters) {
  parameters["role"] = "colorAdjust";
  if (!parameters.contains("version")) parameters["version"] = 1;
  return effect("custom", parameters);
}

json::Value clip_with(json::Value effects) { return clip("c", "a1", 0, 1000000, {{"effects", effects}}); }

// Puts the number of rectangles or the error message into one string, so a single expected column
// covers both outcomes.
std::string collect_error(const json::Value& clip) {
  auto r = collect_source_filters(clip);
  return r.ok() ? std::to_string(r->size()) : r.error().message;
}

TEST(SourceFilters, ReaderRules) {
  const json::Value one = rect("blur", 0.25, 0.25, 0.5, 0.5, 24);
  struct Row {
    std::string name;
    json::Value effects;
    std::string expected;
  };
  // The limit runs over all effects of a clip together: two lists of four pass as 8 rectangles,
  // two lists of five are refused.
  json::Value five = json::Value::array(), four = json::Value::array();
  for (int i = 0; i < 5; ++i) five.push_back(one);
  for (int i = 0; i < 4; ++i) four.push_back(one);
  // Both the list and the version are bad, so the expected count of 0 shows that a disabled effect
  // is dropped before either is checked.
  json::Value disabled = filter_effect("not json", 7);
  disabled["enabled"] = false;
  // Spaces inside the brackets bring the text to exactly 16384 bytes without changing what it
  // means; the 2 stands for the brackets. One further space is then refused for size alone.
  const std::string padded = "[" + one.dump() + std::string(16384 - one.dump().size() - 2, ' ') + "]";
  ASSERT_EQ(padded.size(), 16384u);
  // The right edge may pass 1 by a hair: 0.5 + 0.500000001 is over by 1e-9 and passes, while an
  // excess of 1e-8 does not. In the row with two faults, the broken JSON of the second effect is
  // reported ahead of the bad rectangle in the first, so the lists are parsed before rectangles
  // are judged.
  const std::vector<Row> rows = {
      {"five and five", {filter_effect(five), filter_effect(five)}, "Too many source filter rectangles"},
      {"four and four", {filter_effect(four), filter_effect(four)}, "8"},
      {"edge within tolerance", {filter_effect({rect("blur", 0.5, 0, 0.500000001, 1, 1)})}, "1"},
      {"edge past tolerance", {filter_effect({rect("blur", 0.5, 0, 0.50000001, 1, 1)})},
       "Invalid source filter rectangle or strength"},
      {"amount 80", {filter_effect({rect("pixelate", 0, 0, 1, 1, 80)})}, "1"},
      {"amount 0.5", {filter_effect({rect("blur", 0, 0, 1, 1, 0.5)})}, "Invalid source filter rectangle or strength"},
      {"amount 80.5", {filter_effect({rect("blur", 0, 0, 1, 1, 80.5)})}, "Invalid source filter rectangle or strength"},
      {"mode Blur", {filter_effect({rect("Blur", 0, 0, 1, 1, 2)})}, "Invalid source filter rectangle or strength"},
      {"16384 bytes", {filter_effect(json::Value(padded))}, "1"},
      {"16385 bytes", {filter_effect(json::Value(padded + " "))}, "Source filter list is too large"},
      {"bad rectangle then bad JSON", {filter_effect({rect("blur", 0, 0, 0, 1, 2)}), filter_effect("[{")},
       "Invalid source filter JSON"},
      {"disabled is ignored", {disabled}, "0"},
      {"version 2", {filter_effect({one}, 2)}, "Invalid source filter version"},
      {"list not text", {effect("custom", {{"role", "sourceFilter"}, {"version", 1}, {"filters", 3}})},
       "Invalid source filter list"},
      {"array form", {filter_effect(json::Value::array({{"pixelate", 0, 0, 1, 1, 2}}))}, "1"},
      {"missing member", {filter_effect(json::Value::array({{{"mode", "blur"}, {"x", 0}}}))}, "Invalid source filter JSON"},
      {"trailing text", {filter_effect(json::Value("[] x"))}, "Invalid source filter JSON"},
  };
  for (const Row& r : rows) EXPECT_EQ(collect_error(clip_with(r.effects)), r.expected) << r.name;
}

TEST(SourceFilters, ColourAdjustmentRules) {
  // Tells apart three outcomes: an adjustment found, a clip without one, which is no error, and a
  // refusal.
  auto message = [](json::Value effects) {
    auto r = collect_color_adjustment(clip_with(std::move(effects)));
    return r.ok() ? std::string(r->has_value() ? "taken" : "none") : r.error().message;
  };
  EXPECT_EQ(message(json::Value::array()), "none");
  EXPECT_EQ(message({colour_effect({{"brightness", 0}, {"contrast", 1}, {"saturation", 1}})}), "taken");
  EXPECT_EQ(message({colour_effect({{"brightness", 1.5}, {"contrast", 1}, {"saturation", 1}})}),
            "Invalid color adjustment range");
  EXPECT_EQ(message({colour_effect({{"brightness", 0}, {"contrast", 1}})}), "Invalid color adjustment parameters");
  EXPECT_EQ(message({colour_effect({{"brightness", 0}, {"contrast", 1}, {"saturation", 1}, {"version", 2}})}),
            "Invalid color adjustment effect");
  const json::Value good = colour_effect({{"brightness", 0}, {"contrast", 1}, {"saturation", 1}});
  // Each effect is good by itself, but a clip may carry only one colour adjustment.
  EXPECT_EQ(message({good, good}), "Invalid color adjustment effect");
}

TEST(SourceFilters, GraphStatements) {
  std::vector<std::string> statements;
  auto label = source_filter_graph(clip_with({filter_effect({rect("blur", 0.25, 0.25, 0.5, 0.5, 24)})}), "[0:v]", 1920,
                                   1080, "sf", statements);
  ASSERT_TRUE(label.ok());
  EXPECT_EQ(*label, "[sf_0_out]");
  // The source is split in two: one copy stays as it is, the other is filtered, cut to the
  // rectangle and laid back at the same place. Blur runs before the crop, so pixels near the
  // patch's edge still mix with their real surroundings.
  EXPECT_EQ(statements, (std::vector<std::string>{
                            "[0:v]format=gbrap,split=2[sf_0_keep][sf_0_fx]",
                            "[sf_0_fx]gblur=sigma=24.000000:steps=2,crop=960:540:480:270[sf_0_patch];[sf_0_keep]"
                            "[sf_0_patch]overlay=x=480:y=270:format=auto[sf_0_out]"}));
  // Cuts the filter chain out of the second statement, between the end of its first label and the
  // start of the next. The search for "[" starts at 1 to skip the one that opens the statement.
  auto patch = [](const std::string& mode, double x, double y, double w, double h, double amount, std::uint32_t width,
                  std::uint32_t height) {
    std::vector<std::string> out;
    auto r = source_filter_graph(clip_with({filter_effect({rect(mode, x, y, w, h, amount)})}), "[1:v]", width, height,
                                 "p", out);
    if (!r.ok()) return r.error().message;
    const std::string& s = out.at(1);
    return s.substr(s.find(']') + 1, s.find('[', 1) - s.find(']') - 1);
  };
  // Strength is scaled from a 1080 line frame: 10 * 720 / 1080 is 6.666667. Pixelate rounds that
  // to blocks of 7 and crops first, so the blocks start at the rectangle's corner.
  EXPECT_EQ(patch("blur", 0.25, 0.25, 0.5, 0.5, 10, 1280, 720), "gblur=sigma=6.666667:steps=2,crop=640:360:320:180");
  EXPECT_EQ(patch("pixelate", 0.25, 0.25, 0.5, 0.5, 10, 1280, 720), "crop=640:360:320:180,pixelize=width=7:height=7:mode=avg");
  EXPECT_EQ(patch("pixelate", 0, 0.2, 1, 0.1, 1, 1920, 1080), "crop=1920:109:0:216,pixelize=width=1:height=1:mode=avg");
  // 99.99 rounds down to column 99 and the end is 100, so even a sliver keeps one pixel. The block
  // size, about 0.09 after scaling, is raised to 1.
  EXPECT_EQ(patch("pixelate", 0.9999, 0, 0.0001, 1, 1, 100, 100), "crop=1:100:99:0,pixelize=width=1:height=1:mode=avg");
  EXPECT_EQ(patch("blur", 0, 0, 1, 1, 2, 0, 1080), "Source filter requires known dimensions");

  // Colour: the identity adds nothing; other values one geq statement.
  std::vector<std::string> colour;
  // Colour alone works with a size of 0 by 0, unlike the rectangles. With neutral values the input
  // label is handed back, so the caller must use the returned label and not assume a new one.
  auto same = source_filter_graph(clip_with({colour_effect({{"brightness", 0}, {"contrast", 1}, {"saturation", 1}})}),
                                  "[2:v]", 0, 0, "c", colour);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, "[2:v]");
  EXPECT_TRUE(colour.empty());
  auto adjusted = source_filter_graph(
      clip_with({colour_effect({{"brightness", 0.1}, {"contrast", 1.2}, {"saturation", 0}})}), "[2:v]", 0, 0, "c", colour);
  ASSERT_TRUE(adjusted.ok());
  EXPECT_EQ(*adjusted, "[c_color]");
  ASSERT_EQ(colour.size(), 1u);
  // Saturation scales each channel's distance from this brightness sum, so 0 leaves grey. Contrast
  // then turns about 127.5 and brightness adds its share of 255: a grey of 100 gives -27.5 * 1.2 +
  // 127.5 + 25.5 = 120. The result is clipped to 0..255, and alpha passes through unchanged.
  const std::string lum = "(r(X,Y)*0.2126+g(X,Y)*0.7152+b(X,Y)*0.0722)";
  EXPECT_EQ(colour[0], "[2:v]format=gbrap,geq=r='clip(((" + lum + "+(r(X,Y)-" + lum +
                           ")*0)-127.5)*1.2+127.5+0.1*255,0,255)':g='clip(((" + lum + "+(g(X,Y)-" + lum +
                           ")*0)-127.5)*1.2+127.5+0.1*255,0,255)':b='clip(((" + lum + "+(b(X,Y)-" + lum +
                           ")*0)-127.5)*1.2+127.5+0.1*255,0,255)':a='alpha(X,Y)'[c_color]");
}

// Follows the labels through a whole plan: the rectangle's output feeds the colour step, and the
// colour step's output feeds the rest of the clip's chain. A broken link would leave one of the
// effects out of the film.
TEST(SourceFilters, PlanCarriesTheFilteredSource) {
  ExportDoc d;
  d.sequence({"v1"}).asset("a1", "video", media_clip());
  d.track("v1", "video", {clip_with({filter_effect({rect("pixelate", 0, 0, 0.5, 0.5, 40)}),
                                     colour_effect({{"brightness", 0.2}, {"contrast", 1}, {"saturation", 1}})})});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_NE(p->filter_graph.find("[0:v]format=gbrap,split=2[sourcefilter0_0_keep][sourcefilter0_0_fx]"),
            std::string::npos)
      << p->filter_graph;
  EXPECT_NE(p->filter_graph.find("[sourcefilter0_0_out]format=gbrap,geq="), std::string::npos);
  EXPECT_NE(p->filter_graph.find("[sourcefilter0_color]settb=AVTB"), std::string::npos);
  // The list is well-formed JSON, but its element is a number and not a rectangle. The reader's
  // message must reach the plan's caller unchanged.
  d.doc["tracks"]["v1"]["clips"][0]["effects"] = json::Value::array({filter_effect("[1]")});
  EXPECT_EQ(plan_error_text(d.doc), "Invalid source filter JSON");
}

}  // namespace
}  // namespace vexlo::nle::testing
