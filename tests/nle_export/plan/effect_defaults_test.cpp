// Each effect kind's parameters are listed once, in its table: an effect
// with no parameters reads as the table's defaults on both export routes
// (the Compatible plan's records and the compositor's scene records; a
// zoom by what each route makes of a scale alone; a text overlay by the
// one subtitle line both draw). The inspector's field list is generated
// from the same tables.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "export_fixture.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/scene.h"
#include "vexlo/nle/export/plan/background_effect.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"
#include "vexlo/nle/subtitles/ass_text.h"

namespace vexlo::nle {

using vexlo::nle::export_plan::BackgroundEffect;
using vexlo::nle::export_plan::WebcamEffect;
using vexlo::nle::export_plan::read_background_effect;
using vexlo::nle::export_plan::read_webcam_effect;
using vexlo::nle::export_plan::zoom_scale_ceiling;
using vexlo::nle::burned_subtitles::text_overlay_ass;
using vexlo::nle::subtitles::alpha_of_opacity;
using vexlo::nle::subtitles::fixed3;
using vexlo::nle::subtitles::hex_byte;

namespace {

using Fields = std::map<std::string, json::Value>;

// The table's default of an entry as a JSON value.
json::Value table_default(const ParameterSpec& spec) {
  switch (spec.type) {
    case ParameterType::Number: return spec.number;
    case ParameterType::Boolean: return spec.flag;
    default: return std::string(spec.text);
  }
}

const EffectParameterTable& table(std::string_view kind) {
  const EffectParameterTable* found = effect_parameter_table(kind);
  EXPECT_NE(found, nullptr) << kind;
  return *found;
}

// Every entry of the kind's table that the record carries equals its
// default; `absent` lists the entries the record does not carry.
void expect_defaults(std::string_view route, std::string_view kind, const Fields& record,
                     const std::set<std::string>& absent) {
  std::set<std::string> seen;
  for (const ParameterSpec& spec : table(kind).parameters) {
    const std::string name(spec.name);
    const auto it = record.find(name);
    if (it == record.end()) {
      EXPECT_TRUE(absent.contains(name) || spec.type == ParameterType::Copied)
          << route << " reads no " << kind << " " << name;
      continue;
    }
    seen.insert(name);
    EXPECT_EQ(it->second, table_default(spec)) << route << " " << kind << " " << name;
  }
  for (const auto& [name, value] : record) {
    EXPECT_TRUE(seen.contains(name)) << route << " " << kind << " " << name << " is not in the table";
  }
}

json::Value clip_holding(std::string_view kind) {
  return json::Value{{"effects", json::Value::array({json::Value{{"id", "e1"}, {"kind", kind}, {"enabled", true}}})}};
}

EvaluatedLayer layer_with(std::initializer_list<std::string_view> kinds) {
  EvaluatedLayer layer;
  for (std::string_view kind : kinds) {
    EvaluatedEffect effect;
    effect.id = std::string(kind) + "-1";
    effect.kind = std::string(kind);
    layer.effects.push_back(effect);
  }
  return layer;
}

TEST(EffectDefaults, CompatiblePlanReadsTheTablesDefaults) {
  const std::optional<BackgroundEffect> b = read_background_effect(clip_holding("background"));
  ASSERT_TRUE(b);
  expect_defaults("plan", "background",
                  {{"backgroundType", b->backgroundType}, {"backgroundValue", b->backgroundValue}, {"color", b->color},
                   {"gradientStart", b->gradientStart}, {"gradientEnd", b->gradientEnd},
                   {"gradientAngle", b->gradientAngle}, {"backgroundBlur", b->backgroundBlur},
                   {"padding", b->padding}, {"radius", b->radius}, {"shadow", b->shadow},
                   {"borderEnabled", b->borderEnabled}, {"borderStyle", b->borderStyle},
                   {"borderWidth", b->borderWidth}},
                  {"enabled"});
  EXPECT_FALSE(b->backgroundAssetId);
  EXPECT_FALSE(b->gradientThird);

  const std::optional<WebcamEffect> w = read_webcam_effect(clip_holding("webcam"));
  ASSERT_TRUE(w);
  expect_defaults("plan", "webcam",
                  {{"position", w->position}, {"footage", w->footage}, {"size", w->size},
                   {"aspectRatio", w->aspectRatio}, {"customX", w->customX}, {"customY", w->customY},
                   {"margin", w->margin}, {"radius", w->radius}, {"shadow", w->shadow}, {"show", w->show},
                   {"reactsToZoom", w->reactsToZoom}, {"mirror", w->mirror}, {"customPosition", w->customPosition}},
                  {});
  EXPECT_FALSE(w->sizeGiven);
}

TEST(EffectDefaults, CompositorSceneReadsTheTablesDefaults) {
  const StyledLayer styled = style_scene_layer(layer_with({"background"}), std::nullopt);
  ASSERT_TRUE(styled.background);
  const BackgroundParameters& b = *styled.background;
  ASSERT_TRUE(styled.shadowStyle);
  // No parameters: no border (its switch is off), and the frame's shadow at
  // the table's strength.
  EXPECT_FALSE(styled.border);
  EXPECT_EQ(styled.shadowStyle->target, "frame");
  expect_defaults("scene", "background",
                  {{"enabled", b.enabled}, {"backgroundType", b.backgroundType}, {"backgroundValue", b.backgroundValue},
                   {"color", b.color}, {"gradientStart", b.gradientStart}, {"gradientEnd", b.gradientEnd},
                   {"gradientAngle", b.gradientAngle}, {"backgroundBlur", b.backgroundBlur}, {"padding", b.padding},
                   {"radius", b.radius}, {"shadow", styled.shadowStyle->strength}, {"borderEnabled", false}},
                  {"borderStyle", "borderWidth"});
  // The border's own entries, read once its switch is on.
  EvaluatedLayer bordered = layer_with({"background"});
  bordered.effects[0].parameters["borderEnabled"] = true;
  const StyledLayer framed = style_scene_layer(bordered, std::nullopt);
  ASSERT_TRUE(framed.border);
  EXPECT_EQ(json::Value(framed.border->style), table_default(effect_parameter("background", "borderStyle")));
  EXPECT_EQ(json::Value(framed.border->width), table_default(effect_parameter("background", "borderWidth")));

  const StyledLayer cam = style_scene_layer(layer_with({"webcam"}), std::nullopt);
  ASSERT_TRUE(cam.webcam);
  const WebcamParameters& w = *cam.webcam;
  expect_defaults("scene", "webcam",
                  {{"position", w.position}, {"footage", w.footage}, {"size", w.size}, {"customX", w.customX},
                   {"customY", w.customY}, {"margin", w.margin}, {"radius", w.radius}, {"shadow", w.shadow},
                   {"show", w.show}, {"reactsToZoom", w.reactsToZoom}, {"mirror", w.mirror},
                   {"customPosition", w.customPosition}},
                  {"aspectRatio"});

  // The cursor and click effects reach both routes through one record.
  const StyledLayer pointer = style_scene_layer(layer_with({"cursor", "click"}), std::nullopt);
  ASSERT_TRUE(pointer.cursor);
  const CursorClickParameters& c = *pointer.cursor;
  expect_defaults("scene", "cursor",
                  {{"telemetryAssetId", c.telemetryAssetId}, {"showCursor", c.showCursor}, {"style", c.style},
                   {"scale", c.scale}, {"smoothing", c.smoothing}, {"motionBlur", c.motionBlur}, {"sway", c.sway},
                   {"swayAmount", c.swayAmount}},
                  {});
  expect_defaults("scene", "click",
                  {{"telemetryAssetId", c.telemetryAssetId}, {"clicksEnabled", c.clicksEnabled},
                   {"style", c.clickStyle}, {"color", c.color}, {"bounce", c.bounce}, {"speed", c.speed},
                   {"magnify", c.magnify}},
                  {"effectScale", "effectOpacity", "effectDurationMs"});
}

// A zoom has no record of its own: its strength and centre defaults show in
// what each route makes of a zoom that gives only its scale.
TEST(EffectDefaults, BothRoutesZoomWithTheTablesStrengthAndCentre) {
  const double strength = effect_parameter("zoom", "zoomStrength").number;
  testing::ExportDoc d;
  d.sequence({"v1"}).track("v1", "video", {testing::clip("c1", "a1", 0, 1000000,
                                                         {{"effects", {testing::effect("zoom", {{"scale", 3}})}}})});
  EXPECT_DOUBLE_EQ(zoom_scale_ceiling(d.doc, d.seq()), (3 - 1) * strength + 1);

  const ParameterMap scale_only{{"scale", 3}};
  const Crop window = zoom_crop_window(Crop{}, &scale_only);
  const double half = 1 / (2 * (1 + (3 - 1) * strength));
  EXPECT_DOUBLE_EQ(window.left, effect_parameter("zoom", "centerX").number - half);
  EXPECT_DOUBLE_EQ(window.top, effect_parameter("zoom", "centerY").number - half);
  EXPECT_DOUBLE_EQ(window.right, 1 - effect_parameter("zoom", "centerX").number - half);
}

// A text overlay has no record of its own either: both routes draw it from
// one subtitle line (the Compatible plan burns it in, the compositor's
// preview lays the same line over its picture), and an overlay that gives
// only its text is drawn at every default of its table.
TEST(EffectDefaults, BothRoutesDrawATextOverlayAtTheTablesDefaults) {
  testing::ExportDoc d;
  d.sequence({"o1"}, 2000000, 1920, 1080)
      .track("o1", "overlay",
             {testing::clip("c1", "a1", 0, 1000000,
                            {{"effects", {testing::effect("custom", {{"role", "textOverlay"}, {"text", "Hi"}})}}})});
  auto ass = text_overlay_ass(d.doc, "s1");
  ASSERT_TRUE(ass.ok()) << ass.error().message;
  ASSERT_TRUE(ass->has_value());
  const ParameterSpec& x = effect_parameter("textOverlay", "x");
  const ParameterSpec& y = effect_parameter("textOverlay", "y");
  const ParameterSpec& size = effect_parameter("textOverlay", "fontSize");
  const ParameterSpec& colour = effect_parameter("textOverlay", "color");
  const ParameterSpec& backing = effect_parameter("textOverlay", "backgroundOpacity");
  // The subtitle colour is written blue, green, red.
  const std::string want_colour(std::string(colour.text.substr(5, 2)) + std::string(colour.text.substr(3, 2)) +
                                std::string(colour.text.substr(1, 2)));
  const std::string line = "{\\an5\\pos(" + fixed3(x.number * 1920) + "," + fixed3(y.number * 1080) + ")\\fs" +
                           fixed3(size.number) + "\\1c&H" + want_colour + "&\\3c&H111513&\\3a&H" +
                           hex_byte(alpha_of_opacity(backing.number)) + "&\\bord" +
                           (backing.number > 0 ? "10" : "0") + "\\shad0}Hi";
  EXPECT_NE((*ass)->find(line), std::string::npos) << **ass << "\nwants " << line;
}

// The clip's keyed placement and its keyed sound: an effect that gives none
// of its table's values is read as one that gives every default, on a clip
// never moved (the layer and the sound item both routes draw and mix from).
json::Value frame_with(const json::Value& transform, const json::Value& automation) {
  testing::ExportDoc d;
  d.sequence({"v1", "m1"})
      .asset("a1", "video", "/dev/null")
      .asset("a2", "audio", "/dev/null")
      .track("v1", "video", {testing::clip("c1", "a1", 0, 1000000, {{"effects", {testing::effect("transform", transform)}}})})
      .track("m1", "audio",
             {testing::clip("c2", "a2", 0, 1000000, {{"effects", {testing::effect("custom", automation)}}})});
  auto frame = evaluate_frame_value(d.doc, "s1", 500000, "full");
  EXPECT_TRUE(frame.ok()) << frame.error().message;
  return frame.ok() ? *frame : json::Value();
}

json::Value written_defaults(std::string_view kind) {
  json::Value out = json::Value::object();
  for (const ParameterSpec& spec : table(kind).parameters) out[std::string(spec.name)] = table_default(spec);
  return out;
}

TEST(EffectDefaults, EvaluationReadsAnEmptyPlacementAndSoundAsTheTablesDefaults) {
  json::Value automation = written_defaults("audioAutomation");
  automation["role"] = "audioAutomation";
  const json::Value empty = frame_with(json::Value::object(), {{"role", "audioAutomation"}});
  const json::Value full = frame_with(written_defaults("transform"), automation);
  ASSERT_EQ(empty["layers"].size(), 1u) << empty.dump();
  EXPECT_EQ(empty["layers"][0]["matrix"], full["layers"][0]["matrix"]);
  EXPECT_EQ(empty["layers"][0]["crop"], full["layers"][0]["crop"]);
  EXPECT_EQ(json::Value(empty["layers"][0]["opacity"]), table_default(effect_parameter("transform", "opacity")));
  ASSERT_EQ(empty["audio"].size(), 1u) << empty.dump();
  EXPECT_EQ(empty["audio"][0]["gainDb"], table_default(effect_parameter("audioAutomation", "gainDb")));
  EXPECT_EQ(empty["audio"][0]["pan"], table_default(effect_parameter("audioAutomation", "pan")));
  EXPECT_EQ(empty["audio"], full["audio"]);
  // A loop without its own length is never read as the table's stand-in.
  EXPECT_FALSE(given_number(ParameterMap{}, effect_parameter("mediaLoop", "loopDurationUs")));
}

}  // namespace
}  // namespace vexlo::nle
