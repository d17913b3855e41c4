// Each effect kind's parameters are listed once, in its table: an effect
// with no parameters reads as the table's defaults on both export routes
// (the Compatible plan's records and the compositor's scene records; a
// zoom by what each route makes of a scale alone; a text overlay by the
// one subtitle line both draw). Each route's record of a kind carries every
// entry of its table, as written and, on the scene, keyed, so an entry added
// to a table is checked here with no change to this file. The inspector's
// field list is generated from the same tables.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <variant>

#include "export_fixture.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/effect_values.h"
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

// A record's reading of an entry as a JSON value; a Copied entry, never
// read, as null.
json::Value reading(const ParameterValue& value) {
  if (const double* number = std::get_if<double>(&value)) return *number;
  if (const bool* flag = std::get_if<bool>(&value)) return *flag;
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  return nullptr;
}

const EffectParameterTable& table(std::string_view kind) {
  const EffectParameterTable* found = effect_parameter_table(kind);
  EXPECT_NE(found, nullptr) << kind;
  return *found;
}

// What a record's values must hold: `wanted` gives each entry's value (a
// Copied entry's is null).
template <TableName Kind>
void expect_values(std::string_view route, const EffectValues<Kind>& record,
                   const std::function<json::Value(const ParameterSpec&)>& wanted) {
  const auto& parameters = EffectValues<Kind>::kParameters;
  ASSERT_EQ(record.values().size(), table(Kind.view()).parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const ParameterSpec& spec = parameters[i];
    const json::Value want = spec.type == ParameterType::Copied ? json::Value(nullptr) : wanted(spec);
    EXPECT_EQ(reading(record.values()[i]), want) << route << " " << Kind.view() << " " << spec.name;
  }
}

// Every named field of a record is an entry of its kind's table, holds
// `wanted` of it, and says what the record's value of that entry says.
template <TableName Kind>
void expect_named(std::string_view route, const Fields& named, const EffectValues<Kind>& record,
                  const std::function<json::Value(const ParameterSpec&)>& wanted) {
  const auto& parameters = EffectValues<Kind>::kParameters;
  for (const auto& [name, value] : named) {
    std::size_t at = 0;
    while (at < parameters.size() && parameters[at].name != name) ++at;
    if (at == parameters.size()) {
      ADD_FAILURE() << route << " " << Kind.view() << " " << name << " is not in the table";
      continue;
    }
    EXPECT_EQ(value, wanted(parameters[at])) << route << " " << Kind.view() << " " << name;
    EXPECT_EQ(value, reading(record.values()[at])) << route << " " << Kind.view() << " " << name << " and its value";
  }
}

// Every entry of the record, named or not, at its table's default.
template <TableName Kind>
void expect_defaults(std::string_view route, const Fields& named, const EffectValues<Kind>& record) {
  expect_values(route, record, table_default);
  expect_named(route, named, record, table_default);
}

json::Value clip_holding(std::string_view kind, const json::Value& parameters = json::Value::object()) {
  return json::Value{{"effects", json::Value::array({json::Value{
                                     {"id", "e1"}, {"kind", kind}, {"enabled", true}, {"parameters", parameters}}})}};
}

EvaluatedLayer layer_with(std::initializer_list<std::string_view> kinds,
                          const std::function<ParameterMap(std::string_view)>& parameters = nullptr) {
  EvaluatedLayer layer;
  for (std::string_view kind : kinds) {
    EvaluatedEffect effect;
    effect.id = std::string(kind) + "-1";
    effect.kind = std::string(kind);
    if (parameters) effect.parameters = parameters(kind);
    layer.effects.push_back(effect);
  }
  return layer;
}

// The named fields of each record, by their entries' names.
Fields named_fields(const BackgroundEffect& b) {
  return {{"backgroundType", b.backgroundType}, {"backgroundValue", b.backgroundValue}, {"color", b.color},
          {"gradientStart", b.gradientStart}, {"gradientEnd", b.gradientEnd}, {"gradientAngle", b.gradientAngle},
          {"backgroundBlur", b.backgroundBlur}, {"padding", b.padding}, {"radius", b.radius}, {"shadow", b.shadow},
          {"borderEnabled", b.borderEnabled}, {"borderStyle", b.borderStyle}, {"borderWidth", b.borderWidth}};
}
Fields named_fields(const WebcamEffect& w) {
  return {{"position", w.position}, {"footage", w.footage}, {"size", w.size}, {"aspectRatio", w.aspectRatio},
          {"customX", w.customX}, {"customY", w.customY}, {"margin", w.margin}, {"radius", w.radius},
          {"shadow", w.shadow}, {"show", w.show}, {"reactsToZoom", w.reactsToZoom}, {"mirror", w.mirror},
          {"customPosition", w.customPosition}};
}
Fields named_fields(const WebcamParameters& w) {
  return {{"position", w.position}, {"footage", w.footage}, {"size", w.size}, {"customX", w.customX},
          {"customY", w.customY}, {"margin", w.margin}, {"radius", w.radius}, {"shadow", w.shadow},
          {"show", w.show}, {"reactsToZoom", w.reactsToZoom}, {"mirror", w.mirror},
          {"customPosition", w.customPosition}};
}
// The scene's background with the frame's shadow and border drawn from it.
Fields background_fields(const StyledLayer& styled) {
  const BackgroundParameters& b = *styled.background;
  Fields out{{"enabled", b.enabled}, {"backgroundType", b.backgroundType}, {"backgroundValue", b.backgroundValue},
             {"color", b.color}, {"gradientStart", b.gradientStart}, {"gradientEnd", b.gradientEnd},
             {"gradientAngle", b.gradientAngle}, {"backgroundBlur", b.backgroundBlur}, {"padding", b.padding},
             {"radius", b.radius}};
  if (styled.shadowStyle && styled.shadowStyle->target != "webcam") out["shadow"] = styled.shadowStyle->strength;
  if (styled.border) {
    out["borderEnabled"] = true;
    out["borderStyle"] = styled.border->style;
    out["borderWidth"] = styled.border->width;
  }
  return out;
}
Fields cursor_fields(const CursorClickParameters& c) {
  return {{"telemetryAssetId", c.telemetryAssetId}, {"showCursor", c.showCursor}, {"style", c.style},
          {"scale", c.scale}, {"smoothing", c.smoothing}, {"motionBlur", c.motionBlur}, {"sway", c.sway},
          {"swayAmount", c.swayAmount}};
}
Fields click_fields(const CursorClickParameters& c) {
  return {{"telemetryAssetId", c.telemetryAssetId}, {"clicksEnabled", c.clicksEnabled}, {"style", c.clickStyle},
          {"color", c.color}, {"bounce", c.bounce}, {"speed", c.speed}, {"magnify", c.magnify}};
}

TEST(EffectDefaults, CompatiblePlanReadsTheTablesDefaults) {
  const std::optional<BackgroundEffect> b = read_background_effect(clip_holding("background"));
  ASSERT_TRUE(b);
  expect_defaults("plan", named_fields(*b), b->values);
  EXPECT_FALSE(b->backgroundAssetId);
  EXPECT_FALSE(b->gradientThird);

  const std::optional<WebcamEffect> w = read_webcam_effect(clip_holding("webcam"));
  ASSERT_TRUE(w);
  expect_defaults("plan", named_fields(*w), w->values);
  EXPECT_FALSE(w->sizeGiven);
}

TEST(EffectDefaults, CompositorSceneReadsTheTablesDefaults) {
  const StyledLayer styled = style_scene_layer(layer_with({"background"}), std::nullopt);
  ASSERT_TRUE(styled.background);
  ASSERT_TRUE(styled.shadowStyle);
  // No parameters: no border (its switch is off), and the frame's shadow at
  // the table's strength.
  EXPECT_FALSE(styled.border);
  EXPECT_EQ(styled.shadowStyle->target, "frame");
  expect_defaults("scene", background_fields(styled), styled.background->values);
  // The border's own entries, read once its switch is on.
  EvaluatedLayer bordered = layer_with({"background"});
  bordered.effects[0].parameters["borderEnabled"] = true;
  const StyledLayer framed = style_scene_layer(bordered, std::nullopt);
  ASSERT_TRUE(framed.border);
  EXPECT_EQ(json::Value(framed.border->style), table_default(effect_parameter("background", "borderStyle")));
  EXPECT_EQ(json::Value(framed.border->width), table_default(effect_parameter("background", "borderWidth")));

  const StyledLayer cam = style_scene_layer(layer_with({"webcam"}), std::nullopt);
  ASSERT_TRUE(cam.webcam);
  expect_defaults("scene", named_fields(*cam.webcam), cam.webcam->values);

  // The cursor and click effects reach both routes through one record.
  const StyledLayer pointer = style_scene_layer(layer_with({"cursor", "click"}), std::nullopt);
  ASSERT_TRUE(pointer.cursor);
  expect_defaults("scene", cursor_fields(*pointer.cursor), pointer.cursor->cursorValues);
  expect_defaults("scene", click_fields(*pointer.cursor), pointer.cursor->clickValues);
}

// A value of each entry other than its default, within its range: a number
// halfway to the far end of its range, a flag turned over, a colour or a
// text of the test's own, a choice's other word (a choice with an older word
// written as that word). The entry that switches a frame off is left on,
// or the Compatible route has no frame to read.
json::Value written_value(const ParameterSpec& spec) {
  switch (spec.type) {
    case ParameterType::Number:
      return spec.number < spec.max ? spec.number + (spec.max - spec.number) / 2
                                    : spec.number - (spec.number - spec.min) / 2;
    case ParameterType::Boolean: return spec.name == "enabled" ? spec.flag : !spec.flag;
    case ParameterType::Colour: return spec.text == "#123456" ? "#654321" : "#123456";
    case ParameterType::Choice:
      if (!spec.alias.empty()) return std::string(spec.alias);
      for (std::string_view word : spec.choices) {
        if (word != spec.text) return std::string(word);
      }
      return std::string(spec.text);
    case ParameterType::Text: return "written " + std::string(spec.name);
    case ParameterType::Copied: break;
  }
  return nullptr;
}

// What a record reads of `written_value`: a choice's older word as the word
// it became.
json::Value read_back(const ParameterSpec& spec) {
  if (spec.type == ParameterType::Choice && !spec.alias.empty()) return std::string(spec.alias_of);
  return written_value(spec);
}

ParameterMap written_parameters(std::string_view kind) {
  ParameterMap out;
  for (const ParameterSpec& spec : table(kind).parameters) {
    if (spec.type != ParameterType::Copied) out[std::string(spec.name)] = written_value(spec);
  }
  return out;
}

json::Value as_object(const ParameterMap& parameters) {
  json::Value out = json::Value::object();
  for (const auto& [key, value] : parameters) out[key] = value;
  return out;
}

// An entry added to a table reaches every record of its kind on both routes
// as written, and each named field says what its entry's value says.
TEST(EffectDefaults, BothRoutesCarryEveryEntryAsWritten) {
  const std::optional<BackgroundEffect> b =
      read_background_effect(clip_holding("background", as_object(written_parameters("background"))));
  ASSERT_TRUE(b);
  expect_values("plan", b->values, read_back);
  expect_named("plan", named_fields(*b), b->values, read_back);
  const std::optional<WebcamEffect> w =
      read_webcam_effect(clip_holding("webcam", as_object(written_parameters("webcam"))));
  ASSERT_TRUE(w);
  expect_values("plan", w->values, read_back);
  expect_named("plan", named_fields(*w), w->values, read_back);

  const StyledLayer styled = style_scene_layer(layer_with({"background"}, written_parameters), std::nullopt);
  ASSERT_TRUE(styled.background && styled.border && styled.shadowStyle);
  expect_values("scene", styled.background->values, read_back);
  expect_named("scene", background_fields(styled), styled.background->values, read_back);
  const StyledLayer cam = style_scene_layer(layer_with({"webcam"}, written_parameters), std::nullopt);
  ASSERT_TRUE(cam.webcam);
  expect_values("scene", cam.webcam->values, read_back);
  expect_named("scene", named_fields(*cam.webcam), cam.webcam->values, read_back);
  const StyledLayer pointer = style_scene_layer(layer_with({"cursor", "click"}, written_parameters), std::nullopt);
  ASSERT_TRUE(pointer.cursor);
  expect_values("scene", pointer.cursor->cursorValues, read_back);
  expect_named("scene", cursor_fields(*pointer.cursor), pointer.cursor->cursorValues, read_back);
  expect_values("scene", pointer.cursor->clickValues, read_back);
  expect_named("scene", click_fields(*pointer.cursor), pointer.cursor->clickValues, read_back);
}

// The end of an entry's range further from its default.
double far_end(const ParameterSpec& spec) { return spec.number < spec.max ? spec.max : spec.min; }

// An effect whose keyable entries each run by linear keyframes from their
// default to the far end of their range over the clip's first second.
json::Value keyed_table_effect(std::string_view kind) {
  json::Value tracks = json::Value::array();
  for (const ParameterSpec& spec : table(kind).parameters) {
    if (!spec.keyable) continue;
    const auto key = [&](const char* id, std::int64_t time, double value) {
      return json::Value{{"id", id}, {"timeUs", time}, {"value", value}, {"interpolation", "linear"}};
    };
    const json::Value keys = json::Value::array({key("k0", 0, spec.number), key("k1", 1000000, far_end(spec))});
    tracks.push_back({{"property", spec.name}, {"keyframes", keys}});
  }
  json::Value effect = testing::effect(std::string(kind), json::Value::object());
  effect["keyframes"] = std::move(tracks);
  return effect;
}

// Halfway through the keys: a keyable entry's value, and its named field,
// hold the keyed value at the frame's time; the others their defaults.
json::Value halfway(const ParameterSpec& spec) {
  return spec.keyable ? json::Value(spec.number + (far_end(spec) - spec.number) * 0.5) : table_default(spec);
}

TEST(EffectDefaults, TheSceneCarriesEveryKeyedEntryAtTheFramesTime) {
  testing::ExportDoc d;
  d.sequence({"v1"})
      .asset("a1", "video", "/dev/null")
      .track("v1", "video",
             {testing::clip("c1", "a1", 0, 2000000,
                            {{"effects", {keyed_table_effect("background"), keyed_table_effect("webcam"), keyed_table_effect("cursor"),
                                          keyed_table_effect("click")}}})});
  auto document = read_document(d.doc);
  ASSERT_TRUE(document.ok()) << document.error().message;
  auto scene = evaluate_sequence_scene(*document, "s1", 500000, "export");
  ASSERT_TRUE(scene.ok()) << scene.error().message;
  ASSERT_EQ(scene->layers.size(), 1u);
  const StyledLayer& layer = scene->layers[0];
  ASSERT_TRUE(layer.background && layer.webcam && layer.cursor);
  expect_values("keyed scene", layer.background->values, halfway);
  expect_named("keyed scene", background_fields(layer), layer.background->values, halfway);
  expect_values("keyed scene", layer.webcam->values, halfway);
  expect_named("keyed scene", named_fields(*layer.webcam), layer.webcam->values, halfway);
  expect_values("keyed scene", layer.cursor->cursorValues, halfway);
  expect_named("keyed scene", cursor_fields(*layer.cursor), layer.cursor->cursorValues, halfway);
  expect_values("keyed scene", layer.cursor->clickValues, halfway);
  expect_named("keyed scene", click_fields(*layer.cursor), layer.cursor->clickValues, halfway);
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
