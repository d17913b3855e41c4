// Each effect kind's parameters are listed once, in its table: an effect
// with no parameters reads as the table's defaults on both export routes
// (the Compatible plan's records and the compositor's scene records; a
// zoom by what each route makes of a scale alone), and
// the inspector's field list offers the same keys, defaults, ranges and
// keyable numbers.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "export_fixture.h"
#include "vexlo/core/decimal_text.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/scene.h"
#include "vexlo/nle/export/plan/background_effect.h"

namespace vexlo::nle {

using vexlo::nle::export_plan::BackgroundEffect;
using vexlo::nle::export_plan::WebcamEffect;
using vexlo::nle::export_plan::read_background_effect;
using vexlo::nle::export_plan::read_webcam_effect;
using vexlo::nle::export_plan::zoom_scale_ceiling;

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

json::Value clip_with(std::string_view kind) {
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
  const std::optional<BackgroundEffect> b = read_background_effect(clip_with("background"));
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

  const std::optional<WebcamEffect> w = read_webcam_effect(clip_with("webcam"));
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

// One field of the inspector's list, as the page's catalogue writes it.
struct PageField {
  std::string kind;  // num, bool, colour, choice
  json::Value fallback;
  double min = 0;
  double max = 0;
  bool keyable = false;
};

// The fields of each effect kind in the page's catalogue, read from its
// source: `num('key', default, min, max, step, extra)`, `bool('key', default)`,
// `colour('key', 'default')`, `choice('key', 'default', ...)`. A number
// animates unless its extra says `still`.
std::map<std::string, std::map<std::string, PageField>> page_catalogue() {
  std::ifstream in(std::string(VEXLO_TEST_SOURCE_DIR) + "/pages/src/nle/effects/effects-catalogue.ts");
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  const std::size_t start = source.find("export const EFFECTS");
  const std::size_t end = source.find("];", start);
  EXPECT_NE(start, std::string::npos);
  std::map<std::string, std::map<std::string, PageField>> out;
  std::string kind;
  std::istringstream lines(source.substr(start, end - start));
  const std::regex kind_line(R"(kind: '([a-z]+)')");
  const std::regex number_line(R"(num\('(\w+)', ([-0-9.]+), ([-0-9.]+), ([-0-9.]+), [-0-9.]+(.*)\))");
  const std::regex flag_line(R"(bool\('(\w+)', (true|false))");
  const std::regex word_line(R"((colour|choice)\('(\w+)', '([^']*)')");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kind_line)) {
      kind = m[1];
    } else if (std::regex_search(line, m, number_line)) {
      // The page writes its numbers as JavaScript does, whatever the locale.
      const auto number = [&](int i) { return vexlo::parse_decimal_text(m[i].str()).value_or(-1e300); };
      out[kind][m[1]] = PageField{"num", number(2), number(3), number(4),
                                  m[5].str().find("still") == std::string::npos};
    } else if (std::regex_search(line, m, flag_line)) {
      out[kind][m[1]] = PageField{"bool", m[2] == "true"};
    } else if (std::regex_search(line, m, word_line)) {
      out[kind][m[2]] = PageField{m[1], m[3].str()};
    }
  }
  return out;
}

TEST(EffectDefaults, InspectorFieldListAgreesWithTheTables) {
  // What the inspector does not offer: names, links and values the editor
  // sets by itself, and numbers a person does not tune.
  const std::map<std::string, std::set<std::string>> not_offered{
      {"background", {"backgroundValue", "backgroundAssetId", "gradientThird"}},
      {"webcam", {"aspectRatio"}},
      {"cursor", {"telemetryAssetId", "style"}},
      {"click", {"telemetryAssetId", "style", "effectScale", "effectOpacity", "effectDurationMs"}},
      {"zoom", {}},
  };
  const auto page = page_catalogue();
  ASSERT_EQ(page.size(), kEffectParameterTables.size());
  for (const EffectParameterTable& t : kEffectParameterTables) {
    const std::string kind(t.kind);
    ASSERT_TRUE(page.contains(kind)) << kind;
    const auto& fields = page.at(kind);
    std::size_t offered = 0;
    for (const ParameterSpec& spec : t.parameters) {
      const std::string name(spec.name);
      const auto it = fields.find(name);
      if (it == fields.end()) {
        EXPECT_TRUE(not_offered.at(kind).contains(name)) << "the inspector lacks " << kind << " " << name;
        continue;
      }
      ++offered;
      const PageField& f = it->second;
      EXPECT_EQ(f.fallback, table_default(spec)) << kind << " " << name;
      switch (spec.type) {
        case ParameterType::Number:
          EXPECT_EQ(f.kind, "num") << kind << " " << name;
          EXPECT_EQ(f.min, spec.min) << kind << " " << name;
          EXPECT_EQ(f.max, spec.max) << kind << " " << name;
          EXPECT_EQ(f.keyable, spec.keyable) << kind << " " << name;
          break;
        case ParameterType::Boolean: EXPECT_EQ(f.kind, "bool") << kind << " " << name; break;
        case ParameterType::Colour: EXPECT_EQ(f.kind, "colour") << kind << " " << name; break;
        case ParameterType::Choice: EXPECT_EQ(f.kind, "choice") << kind << " " << name; break;
        default: ADD_FAILURE() << kind << " " << name << " is offered but the table carries it only";
      }
    }
    EXPECT_EQ(offered, fields.size()) << "the inspector offers a " << kind << " field the table lacks";
  }
}

}  // namespace
}  // namespace vexlo::nle
