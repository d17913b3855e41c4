// Source filter rectangles and colour adjustment: the readers' rules and
// messages, and the FFmpeg statements, byte for byte.
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/source_filters.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::MatteSource;
using vexlo::nle::export_plan::collect_color_adjustment;
using vexlo::nle::export_plan::collect_source_filters;
using vexlo::nle::export_plan::file_input_arguments;
using vexlo::nle::export_plan::has_person_matte_effect;
using vexlo::nle::export_plan::person_matte_graph;
using vexlo::nle::export_plan::read_person_matte_settings;
using vexlo::nle::export_plan::shortest_text;
using vexlo::nle::export_plan::source_filter_graph;

namespace {

// Checks how clip effects stored as JSON become FFmpeg filter statements, for blurred or pixelated
// rectangles, colour adjustment and person mattes. Small builders make an effect, clip_with wraps
// it in a one-second clip, and the readers are tested on that clip before the graph builders are.
// The graph builders append to a caller's statement list and return the label the next stage reads
// from; with nothing to do they hand the input label back. Two further tests send whole documents
// through plan to show where those labels join the clip's chain and that reader messages come out
// unchanged.
json::Value rect(const std::string& mode, double x, double y, double w, double h, double amount) {
  return json::Value{{"mode", mode}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"amount", amount}};
}

// The list is stored as JSON text inside the parameter, so a structured value is dumped first. A
// string passes through as it stands, which lets a test supply malformed or oversized text.
json::Value filter_effect(json::Value filters, json::Value version = 1) {
  json::Value e = effect("custom", {{"role", "sourceFilter"}, {"version", version}});
  e["parameters"]["filters"] = filters.is_string() ? filters : json::Value(filters.dump());
  return e;
}

// The role is always set, but a version given by the caller survives, so a test can ask for an
// unsupported one.
json::Value colour_effect(json::Value parameters) {
  parameters["role"] = "colorAdjust";
  if (!parameters.contains("version")) parameters["version"] = 1;
  return effect("custom", parameters);
}

json::Value clip_with(json::Value effects) { return clip("c", "a1", 0, 1000000, {{"effects", effects}}); }

// Folds both outcomes into one string, the rectangle count on success or the message on failure,
// so a single table column can hold either.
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
  // The limit counts rectangles across all of a clip's effects: two lists of four pass as 8, two
  // of five are refused.
  json::Value five = json::Value::array(), four = json::Value::array();
  for (int i = 0; i < 5; ++i) five.push_back(one);
  for (int i = 0; i < 4; ++i) four.push_back(one);
  // Both the text and the version would be refused if read, so a count of 0 shows a disabled
  // effect is skipped before any validation.
  json::Value disabled = filter_effect("not json", 7);
  disabled["enabled"] = false;
  // Spaces between the brackets bring the text to exactly 16384 bytes, the 2 being the brackets
  // themselves. It still holds one rectangle, so the limit is on bytes and not on content; one
  // more space tips it over.
  const std::string padded = "[" + one.dump() + std::string(16384 - one.dump().size() - 2, ' ') + "]";
  ASSERT_EQ(padded.size(), 16384u);
  // The edge rows bracket the tolerance: 0.5 + 0.500000001 passes 1 by 1e-9 and is taken, while
  // 1e-8 is refused. Strength runs from 1 to 80 inclusive. In "bad rectangle then bad JSON" the
  // later effect's fault is the one reported, so the text of every list is parsed before any
  // rectangle is judged.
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
  // Separates three outcomes: no adjustment on the clip, one accepted, or the reader's message.
  auto message = [](json::Value effects) {
    auto r = collect_color_adjustment(clip_with(std::move(effects)));
    return r.ok() ? std::string(r->has_value() ? "taken" : "none") : r.error().message;
  };
  EXPECT_EQ(message(json::Value::array()), "none");
  // Values that change nothing still count as an adjustment for the reader; dropping them is left
  // to source_filter_graph.
  EXPECT_EQ(message({colour_effect({{"brightness", 0}, {"contrast", 1}, {"saturation", 1}})}), "taken");
  EXPECT_EQ(message({colour_effect({{"brightness", 1.5}, {"contrast", 1}, {"saturation", 1}})}),
            "Invalid color adjustment range");
  EXPECT_EQ(message({colour_effect({{"brightness", 0}, {"contrast", 1}})}), "Invalid color adjustment parameters");
  EXPECT_EQ(message({colour_effect({{"brightness", 0}, {"contrast", 1}, {"saturation", 1}, {"version", 2}})}),
            "Invalid color adjustment effect");
  // A second adjustment is refused even when it equals the first, with the same message as a bad
  // version.
  const json::Value good = colour_effect({{"brightness", 0}, {"contrast", 1}, {"saturation", 1}});
  EXPECT_EQ(message({good, good}), "Invalid color adjustment effect");
}

TEST(SourceFilters, GraphStatements) {
  std::vector<std::string> statements;
  // The fractions scale by the source size: 0.25 x 1920 = 480, 0.25 x 1080 = 270, and half of each
  // side gives 960 x 540.
  auto label = source_filter_graph(clip_with({filter_effect({rect("blur", 0.25, 0.25, 0.5, 0.5, 24)})}), "[0:v]", 1920,
                                   1080, "sf", statements);
  ASSERT_TRUE(label.ok());
  EXPECT_EQ(*label, "[sf_0_out]");
  // The picture is split because an FFmpeg link label can be consumed once, and it is needed
  // twice: one copy stays whole while the other is filtered, cropped and laid back at the same
  // offset.
  EXPECT_EQ(statements, (std::vector<std::string>{
                            "[0:v]format=gbrap,split=2[sf_0_keep][sf_0_fx]",
                            "[sf_0_fx]gblur=sigma=24.000000:steps=2,crop=960:540:480:270[sf_0_patch];[sf_0_keep]"
                            "[sf_0_patch]overlay=x=480:y=270:format=auto[sf_0_out]"}));
  // Cuts the patch's filters out of the second statement: the text from the first ']' to the next
  // '[', with that search starting at 1 to step over the opening bracket. This holds as long as
  // the filters contain no brackets themselves. A refusal comes back as its message.
  auto patch = [](const std::string& mode, double x, double y, double w, double h, double amount, std::uint32_t width,
                  std::uint32_t height) {
    std::vector<std::string> out;
    auto r = source_filter_graph(clip_with({filter_effect({rect(mode, x, y, w, h, amount)})}), "[1:v]", width, height,
                                 "p", out);
    if (!r.ok()) return r.error().message;
    const std::string& s = out.at(1);
    return s.substr(s.find(']') + 1, s.find('[', 1) - s.find(']') - 1);
  };
  // Strength is relative to a height of 1080, so 10 at 720 gives 10 x 720 / 1080 = 6.666667. Blur
  // comes before the crop, so pixels outside the rectangle still feed its edges.
  EXPECT_EQ(patch("blur", 0.25, 0.25, 0.5, 0.5, 10, 1280, 720), "gblur=sigma=6.666667:steps=2,crop=640:360:320:180");
  // The same 6.67 is rounded to whole blocks of 7. Here the crop comes first, which starts the
  // blocks at the rectangle's own corner.
  EXPECT_EQ(patch("pixelate", 0.25, 0.25, 0.5, 0.5, 10, 1280, 720), "crop=640:360:320:180,pixelize=width=7:height=7:mode=avg");
  // Edges round outward to cover partly touched pixels. In doubles 0.2 + 0.1 is slightly above
  // 0.3, so the bottom lands just past 324 and becomes 325; 325 - 216 = 109 rows, not 108.
  EXPECT_EQ(patch("pixelate", 0, 0.2, 1, 0.1, 1, 1920, 1080), "crop=1920:109:0:216,pixelize=width=1:height=1:mode=avg");
  // The left edge at 99.99 rounds down to 99, leaving one column instead of an empty crop. The
  // block size, 1 x 100 / 1080, is held at 1 for the same reason.
  EXPECT_EQ(patch("pixelate", 0.9999, 0, 0.0001, 1, 1, 100, 100), "crop=1:100:99:0,pixelize=width=1:height=1:mode=avg");
  EXPECT_EQ(patch("blur", 0, 0, 1, 1, 2, 0, 1080), "Source filter requires known dimensions");

  // Colour: the identity adds nothing; other values one channel mix: saturation 0 at
  // contrast 1.2 is 1.2 times the luma in every channel, brightness 0.1 with
  // the contrast about the middle 0.1·255 − 0.2·127.5 = 0 over the alpha,
  // less the half level that makes the rounding back to bytes a floor.
  std::vector<std::string> colour;
  // Zero dimensions are accepted here because a colour adjustment has no rectangle to scale.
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
  // The first three factors in a row are the luma weights times 1.2: 0.2126, 0.7152 and 0.0722
  // give 0.25512, 0.85824 and 0.08664. The filter has no constant term, so the offset rides on
  // alpha, which is 1 where the picture is opaque; 0.4999 / 255 = 0.001960392, a shade under half
  // a level. The float format keeps that fraction until the final conversion.
  EXPECT_EQ(colour[0], "[2:v]format=gbrapf32,colorchannelmixer="
                       "rr=0.255120000:rg=0.858240000:rb=0.086640000:ra=-0.001960392:"
                       "gr=0.255120000:gg=0.858240000:gb=0.086640000:ga=-0.001960392:"
                       "br=0.255120000:bg=0.858240000:bb=0.086640000:ba=-0.001960392,format=gbrap[c_color]");
}

TEST(SourceFilters, PlanCarriesTheFilteredSource) {
  ExportDoc d;
  d.sequence({"v1"}).asset("a1", "video", media_clip());
  d.track("v1", "video", {clip_with({filter_effect({rect("pixelate", 0, 0, 0.5, 0.5, 40)}),
                                     colour_effect({{"brightness", 0.2}, {"contrast", 1}, {"saturation", 1}})})});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  // The three searches follow the labels from one stage to the next: source into rectangles,
  // rectangles into colour, colour into the clip's chain. A stage reading an earlier label would
  // silently drop the one before it.
  EXPECT_NE(p->filter_graph.find("[0:v]format=gbrap,split=2[sourcefilter0_0_keep][sourcefilter0_0_fx]"),
            std::string::npos)
      << p->filter_graph;
  EXPECT_NE(p->filter_graph.find("[sourcefilter0_0_out]format=gbrapf32,colorchannelmixer="), std::string::npos);
  EXPECT_NE(p->filter_graph.find("[sourcefilter0_color]tpad=stop_mode=clone:stop=1,settb=AVTB"), std::string::npos);
  // This text is valid JSON, but its element is a number and not a rectangle; it gets the same
  // message as text that does not parse.
  d.doc["tracks"]["v1"]["clips"][0]["effects"] = json::Value::array({filter_effect("[1]")});
  EXPECT_EQ(plan_error_text(d.doc), "Invalid source filter JSON");
}


// Fills in a version and a mask asset unless the caller gave them, so a row states just the
// setting it tests.
json::Value matte_effect(json::Value parameters) {
  parameters["role"] = "matte";
  if (!parameters.contains("version")) parameters["version"] = 1;
  if (!parameters.contains("maskAssetId")) parameters["maskAssetId"] = "m1";
  return effect("custom", parameters);
}

TEST(PersonMatte, ReaderRules) {
  struct Row {
    std::string name;
    json::Value effects;
    std::string expected;
  };
  // Version 2 is refused when read, so "none" for this effect shows that disabled mattes are
  // passed over first.
  json::Value disabled = matte_effect({{"version", 2}});
  disabled["enabled"] = false;
  // The keyframe list is empty, yet naming a property is enough to be refused as animated.
  json::Value keyed = matte_effect(json::Value::object());
  keyed["keyframes"] = json::Value::array({{{"property", "feather"}, {"keyframes", json::Value::array()}}});
  // Feather runs from 0 to 64 and choke from 0 to 0.95, ends included. A value of the wrong type
  // is reported by its own name, while one out of range gets the joint message. Version 1.0 fails
  // because the version has to be an integer and not merely equal to 1. Of two mattes the first is
  // used and the second ignored, unlike colour adjustments, where a second is an error.
  const std::vector<Row> rows = {
      {"none", json::Value::array(), "none"},
      {"disabled", {disabled}, "none"},
      {"defaults", {matte_effect(json::Value::object())}, "m1 0 0 0"},
      {"all set", {matte_effect({{"feather", 64}, {"choke", 0.95}, {"invert", true}, {"mode", "luma"}})}, "m1 64 0.95 1"},
      {"first of two", {matte_effect({{"feather", 2}}), matte_effect({{"maskAssetId", "m2"}})}, "m1 2 0 0"},
      {"keyed", {keyed}, "Animated person matte parameters are not supported"},
      {"version 1.0", {matte_effect({{"version", 1.0}})}, "Unsupported person matte format"},
      {"version 2", {matte_effect({{"version", 2}})}, "Unsupported person matte format"},
      {"mode chroma", {matte_effect({{"mode", "chroma"}})}, "Unsupported person matte format"},
      {"no mask", {matte_effect({{"maskAssetId", ""}})}, "Person matte has no mask asset"},
      {"feather text", {matte_effect({{"feather", "2"}})}, "Invalid person matte feather"},
      {"choke text", {matte_effect({{"choke", true}})}, "Invalid person matte choke"},
      {"feather 64.5", {matte_effect({{"feather", 64.5}})}, "Invalid person matte feather or choke"},
      {"feather -1", {matte_effect({{"feather", -1}})}, "Invalid person matte feather or choke"},
      {"choke 0.96", {matte_effect({{"choke", 0.96}})}, "Invalid person matte feather or choke"},
  };
  for (const Row& row : rows) {
    const json::Value c = clip_with(row.effects);
    auto r = read_person_matte_settings(c);
    std::string got;
    if (!r.ok()) {
      got = r.error().message;
    } else if (!*r) {
      // Success with an empty optional: the clip has no active matte, which is not an error.
      got = "none";
    } else {
      got = (*r)->mask_asset_id + " " + shortest_text((*r)->feather) + " " + shortest_text((*r)->choke) + " " +
            ((*r)->invert ? "1" : "0");
    }
    EXPECT_EQ(got, row.expected) << row.name;
    // The presence test does not validate: it is true for mattes the reader refuses, such as
    // version 2, and false just for an absent or disabled one.
    EXPECT_EQ(has_person_matte_effect(c), row.name != "none" && row.name != "disabled") << row.name;
  }
}

TEST(PersonMatte, MaskInputAndStatements) {
  ExportDoc d;
  d.sequence({"v1"}).asset("a1", "video", media_clip()).asset("m1", "video", media_clip());
  struct Row {
    std::string name;
    json::Value parameters;
    std::string mask;
  };
  // Inversion comes before feathering, and choke last, so it tightens the softened edge. Choke c
  // maps the range from 255c to 255 onto 0 to 255: at 0.5 the offset is 127.5 and the gain 1 / (1
  // - 0.5) = 2, so 191 becomes 127; at 0.95 they are 242.25 and 20.
  const std::vector<Row> rows = {
      {"plain", json::Value::object(), "[3:v]scale=1920:1080:flags=bilinear,format=gray[m_mask]"},
      {"inverted, feathered, choked", {{"invert", true}, {"feather", 8}, {"choke", 0.5}},
       "[3:v]scale=1920:1080:flags=bilinear,format=gray,negate,gblur=sigma=8.000000:steps=4,"
       "lut=c0='clip((val-127.500000)*2.000000000,0,255)'[m_mask]"},
      {"choked hard", {{"choke", 0.95}},
       "[3:v]scale=1920:1080:flags=bilinear,format=gray,lut=c0='clip((val-242.250000)*20.000000000,0,255)'[m_mask]"},
  };
  for (const Row& row : rows) {
    // The arguments already hold another input, to show that the mask's are appended after it and
    // nothing is replaced.
    std::vector<std::string> statements, args{"-i", "x"};
    // The counter is the index the next FFmpeg input will have. The mask takes 3, hence [3:v], and
    // the counter moves on to 4; if it drifted from the real number of inputs, later labels would
    // read the wrong file.
    std::uint64_t counter = 3;
    auto label = person_matte_graph(clip_with({matte_effect(row.parameters)}), "[sf]", 1920, 1080,
                                    MatteSource{&d.doc, 1500000, 250000}, args, counter, "m", statements);
    ASSERT_TRUE(label.ok()) << label.error().message;
    EXPECT_EQ(*label, "[m_out]") << row.name;
    EXPECT_EQ(counter, 4u);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0], row.mask) << row.name;
    EXPECT_EQ(statements[1], "[sf][m_mask]alphamerge[m_out]");
    // Start and duration, in microseconds, turn into seconds. They must stand before the mask's
    // own input arguments, because FFmpeg applies options to the input that follows them.
    std::vector<std::string> expected_args{"-i", "x", "-ss", "1.500000", "-t", "0.250000"};
    for (const std::string& a : file_input_arguments(media_clip())) expected_args.push_back(a);
    EXPECT_EQ(args, expected_args);
  }
  std::vector<std::string> statements, args;
  std::uint64_t counter = 1;
  // Without a matte the label passes through and no input is claimed, so the numbering of later
  // inputs does not shift.
  auto untouched = person_matte_graph(clip_with(json::Value::array()), "[0:v]", 64, 36, MatteSource{&d.doc, 0, 1},
                                      args, counter, "m", statements);
  ASSERT_TRUE(untouched.ok());
  EXPECT_EQ(*untouched, "[0:v]");
  EXPECT_TRUE(statements.empty() && args.empty());
  EXPECT_EQ(counter, 1u);
  d.asset("i1", "image", "/tmp/mask.png");
  auto image_mask = person_matte_graph(clip_with({matte_effect({{"maskAssetId", "i1"}})}), "[0:v]", 64, 36,
                                       MatteSource{&d.doc, 0, 1}, args, counter, "m", statements);
  ASSERT_FALSE(image_mask.ok());
  EXPECT_EQ(image_mask.error().message, "Person matte mask must be a video asset");
  auto missing = person_matte_graph(clip_with({matte_effect({{"maskAssetId", "nope"}})}), "[0:v]", 64, 36,
                                    MatteSource{&d.doc, 0, 1}, args, counter, "m", statements);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Person matte mask asset does not exist");
  // The size is checked before the mask asset is looked up.
  auto sizeless = person_matte_graph(clip_with({matte_effect({{"maskAssetId", "nope"}})}), "[0:v]", 0, 36,
                                     MatteSource{&d.doc, 0, 1}, args, counter, "m", statements);
  ASSERT_FALSE(sizeless.ok());
  EXPECT_EQ(sizeless.error().message, "Person matte requires known source dimensions");
}

TEST(PersonMatte, PlanMergesTheMaskBeforeTheChain) {
  ExportDoc d;
  d.sequence({"v1"}).asset("a1", "video", media_clip()).asset("m1", "video", media_clip());
  json::Value card = effect("background", json::Value::object());
  // The clip starts 250000 µs into its source, which gives the mask seek below a value other than
  // zero. The background effect is there for the check that its corner mask stays out of the
  // graph.
  d.track("v1", "video", {clip("c1", "a1", 0, 1000000, {{"sourceStartUs", 250000}, {"effects", {matte_effect({}), card}}})});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  // The mask is scaled to the source picture and merged before anything else touches the frames,
  // so the alpha follows the source's own pixels through the rest of the chain.
  EXPECT_NE(p->filter_graph.find("[1:v]scale=64:36:flags=bilinear,format=gray[matte1_mask];[0:v][matte1_mask]alphamerge[matte1_out]"),
            std::string::npos)
      << p->filter_graph;
  EXPECT_NE(p->filter_graph.find("[matte1_out]tpad=stop_mode=clone:stop=1,settb=AVTB"), std::string::npos) << p->filter_graph;
  // The held corner mask would replace the matte's alpha.
  EXPECT_EQ(p->filter_graph.find("trim=end_frame=1,geq"), std::string::npos) << p->filter_graph;
  // The mask is cut from the same in point and for the same length as the clip, 0.25 s and 1 s,
  // which keeps its frames in step with the picture.
  std::vector<std::string> mask_input{"-ss", "0.250000", "-t", "1.000000"};
  for (const std::string& a : file_input_arguments(media_clip())) mask_input.push_back(a);
  // Has to be an assertion that stops the test: the subtraction below would otherwise step before
  // the start of the vector.
  ASSERT_GE(p->input_args.size(), mask_input.size());
  EXPECT_EQ(std::vector<std::string>(p->input_args.end() - static_cast<std::ptrdiff_t>(mask_input.size()),
                                     p->input_args.end()),
            mask_input);

  json::Value loop = effect("custom", {{"role", "mediaLoop"}});
  d.doc["tracks"]["v1"]["clips"][0]["effects"].push_back(loop);
  const std::string refusal = "A person matte follows source time; looping media and images cannot carry one";
  // Evaluated now because the document is changed again before the result is checked.
  const bool loops = plan_error_text(d.doc) == refusal;
  // Replacing the whole list removes the loop effect, so the second refusal can come from the
  // image asset alone.
  d.doc["tracks"]["v1"]["clips"][0]["effects"] = json::Value::array({matte_effect({})});
  d.doc["assets"]["a1"]["kind"] = "image";
  EXPECT_EQ(plan_error_text(d.doc), refusal);
  EXPECT_TRUE(loops);
}

}  // namespace
}  // namespace vexlo::nle::testing
