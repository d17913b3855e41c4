// Background, border, webcam and cursor parameters, layer styles and the
// frame scene.
#include <gtest/gtest.h>

#include "doc_builder.h"
#include "vexlo/nle/document/background.h"
#include "vexlo/nle/document/scene.h"

namespace vexlo::nle {
namespace {

using testing::clip_json;
using testing::DocBuilder;
using testing::effect_json;
using testing::side_by_side;

// Builds an effect whose id is the kind plus "-1", so "webcam" becomes "webcam-1". The parameters
// are copied key by key from a JSON object; with the default empty object the readers under test
// have to supply every value themselves.
EvaluatedEffect effect(const char* kind, json::Value parameters = json::Value::object()) {
  EvaluatedEffect e{std::string(kind) + "-1", kind, {}};
  for (auto& [key, value] : parameters.items()) e.parameters[key] = value;
  return e;
}

TEST(BackgroundParameters, DefaultsAndRules) {
  // A null effect gives no parameters at all, while an effect without parameters gives a full set
  // of defaults. Callers therefore have to test the result before they dereference it.
  EXPECT_FALSE(background_parameters(nullptr));
  const EvaluatedEffect empty = effect("background");
  const BackgroundParameters d = *background_parameters(&empty);
  EXPECT_EQ(d.backgroundType, "sequence");
  EXPECT_TRUE(d.enabled);
  EXPECT_EQ(d.backgroundValue, "");
  EXPECT_EQ(d.color, "#d9eee3");
  EXPECT_EQ(d.gradientStart, "#d8efe4");
  EXPECT_EQ(d.gradientEnd, "#b8c9ff");
  EXPECT_EQ(d.gradientAngle, 135);
  EXPECT_EQ(d.backgroundBlur, 0);
  EXPECT_EQ(d.padding, 0.04);
  EXPECT_EQ(d.radius, 12.5);
  // The background is enabled by default but the border is not: without borderEnabled there is no
  // border, even on an enabled background.
  EXPECT_FALSE(border_parameters(&empty, d));

  // Each row gives the raw parameters and the four values read from them. Types match by exact
  // case, so "Gradient" falls back to "sequence". A color needs a hash and six hex digits, which
  // rules out five digits, eight digits, a missing hash and a number; capitals are kept as
  // written. Numbers out of range are clamped (angle -10 to 0, 720 to 360, padding 0.5 to 0.2),
  // but a value of the wrong type, such as the string "90", gives the default 135.
  struct Case {
    json::Value parameters;
    std::string type;
    std::string color;
    double angle;
    double padding;
  } cases[] = {
      {{{"backgroundType", "Gradient"}}, "sequence", "#d9eee3", 135, 0.04},
      {{{"backgroundType", "video"}, {"color", "#ABCDEF"}}, "video", "#ABCDEF", 135, 0.04},
      {{{"color", "#abcde"}, {"gradientAngle", -10}}, "sequence", "#d9eee3", 0, 0.04},
      {{{"color", "#abcdef12"}, {"gradientAngle", 720}, {"padding", 0.5}}, "sequence", "#d9eee3", 360, 0.2},
      {{{"color", "abcdefg"}, {"gradientAngle", "90"}}, "sequence", "#d9eee3", 135, 0.04},
      {{{"color", 123456}}, "sequence", "#d9eee3", 135, 0.04},
  };
  for (const Case& c : cases) {
    const EvaluatedEffect e = effect("background", c.parameters);
    const BackgroundParameters p = *background_parameters(&e);
    EXPECT_EQ(p.backgroundType, c.type) << c.parameters.dump();
    EXPECT_EQ(p.color, c.color) << c.parameters.dump();
    EXPECT_EQ(p.gradientAngle, c.angle) << c.parameters.dump();
    EXPECT_EQ(p.padding, c.padding) << c.parameters.dump();
  }
}

TEST(BackgroundParameters, Borders) {
  // The border reader takes the raw effect together with the background parameters already read
  // from it, so the lambda derives both from the same effect to keep them consistent.
  auto border = [](json::Value parameters) {
    const EvaluatedEffect e = effect("background", std::move(parameters));
    return border_parameters(&e, background_parameters(&e));
  };
  // A disabled background has no border, even when the border itself is switched on.
  EXPECT_FALSE(border({{"borderEnabled", true}, {"enabled", false}}));
  // Only a JSON boolean switches the border on; the string "true" does not count.
  EXPECT_FALSE(border({{"borderEnabled", "true"}}));
  // The name "black" is read as the style "dark-glass" and takes that style's color. The width is
  // clamped at the top, from 100 to 64.
  auto black = border({{"borderEnabled", true}, {"borderStyle", "black"}, {"borderWidth", 100}});
  ASSERT_TRUE(black);
  EXPECT_EQ(black->style, "dark-glass");
  EXPECT_EQ(black->color, "rgba(44,48,46,.42)");
  EXPECT_EQ(black->width, 64);
  EXPECT_FALSE(black->special_style);
  // With capitals the name ends up as "light-glass", which is also what a border without any
  // borderStyle gets. A negative width is clamped to 0.
  auto capitals = border({{"borderEnabled", true}, {"borderStyle", "Liquid-Glass"}, {"borderWidth", -3}});
  EXPECT_EQ(capitals->style, "light-glass");
  EXPECT_EQ(capitals->color, "rgba(246,248,252,.46)");
  EXPECT_EQ(capitals->width, 0);
  // Of the three styles tried here, watercolor is the one that sets special_style. No width is
  // given, so 16 is the default.
  auto watercolor = border({{"borderEnabled", true}, {"borderStyle", "watercolor"}});
  EXPECT_EQ(watercolor->color, "rgba(255,255,255,.035)");
  EXPECT_TRUE(watercolor->special_style);
  EXPECT_EQ(watercolor->width, 16);
}

// Makes a two-clip composition through its JSON form, so the record reader is exercised too. A
// null background leaves the backgroundParameters key out entirely, which is a different input
// from an empty object.
PresentationComposition composition_with(json::Value background) {
  json::Value c = side_by_side("a", "b");
  if (!background.is_null()) c["backgroundParameters"] = std::move(background);
  return *read_record<PresentationComposition>(c);
}

TEST(BackgroundParameters, CompositionMerge) {
  // The clip's own effect mixes backdrop keys (type, color, gradientThird) with frame keys
  // (padding, shadow), because the merge treats the two groups differently.
  const EvaluatedEffect own = effect("background", {{"color", "#123456"}, {"backgroundType", "image"}, {"padding", 0.1},
                                                    {"gradientThird", "#000000"}, {"shadow", 40}});
  // A composition whose background is disabled still takes over the backdrop: the type becomes
  // "sequence", blur becomes 0, and color is dropped from both sides. Its false flag is not
  // carried over; the merged effect stays enabled and keeps the clip's padding of 0.1.
  const EvaluatedEffect off_backdrop =
      composition_background_effect(&own, composition_with({{"enabled", false}, {"color", "#ffffff"}}));
  EXPECT_EQ(off_backdrop.parameters.at("backgroundType"), "sequence");
  EXPECT_EQ(off_backdrop.parameters.at("backgroundBlur"), 0);
  EXPECT_FALSE(off_backdrop.parameters.contains("color"));
  EXPECT_FALSE(off_backdrop.parameters.contains("gradientThird"));
  EXPECT_EQ(off_backdrop.parameters.at("enabled"), true);
  EXPECT_EQ(off_backdrop.parameters.at("padding"), 0.1);

  // The backdrop keys are replaced as a group, not one at a time. The clip's color and
  // gradientThird disappear although the composition names neither, the unknown key "other" is not
  // copied, and no blur is added. What remains is the composition's two keys, enabled, and the
  // clip's padding and shadow.
  const EvaluatedEffect two_keys =
      composition_background_effect(&own, composition_with({{"backgroundType", "gradient"}, {"gradientAngle", 45}, {"other", 1}}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : two_keys.parameters) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"backgroundType", "enabled", "gradientAngle", "padding", "shadow"}));

  // The merge sets enabled to true so that the composition's backdrop shows. A clip whose own
  // background was off must not get its frame back that way, so its padding is zeroed and its
  // border switched off.
  const EvaluatedEffect own_off = effect("background", {{"enabled", false}, {"padding", 0.1}, {"borderEnabled", true}});
  const EvaluatedEffect merged_off = composition_background_effect(&own_off, composition_with({{"color", "#00ff00"}}));
  EXPECT_EQ(merged_off.parameters.at("padding"), 0);
  EXPECT_EQ(merged_off.parameters.at("borderEnabled"), false);
  EXPECT_EQ(merged_off.parameters.at("color"), "#00ff00");
  EXPECT_EQ(merged_off.parameters.at("enabled"), true);

  // With neither a clip effect nor composition parameters, an effect with a fixed id is built. Its
  // padding, radius and shadow are 0 and its border is off, so it adds no frame to the clip.
  const EvaluatedEffect from_default = composition_background_effect(nullptr, composition_with(nullptr));
  EXPECT_EQ(from_default.id, "__composition-background");
  EXPECT_EQ(from_default.kind, "background");
  EXPECT_EQ(json::to_compact(json::Value(from_default.parameters)),
            R"({"backgroundBlur":0,"backgroundType":"sequence","borderEnabled":false,"enabled":true,"padding":0,"radius":0,"shadow":0})");
}

TEST(BackgroundParameters, JsonMergeUsesTheSameKeys) {
  // The override is computed first and then applied to the parameters in place. Unlike the merge
  // of evaluated effects, this one adds no enabled key to the result.
  auto merged = [](const char* parameters, const char* background) {
    json::Value p = json::parse_value(parameters).value();
    apply_composition_background_override_json(p, composition_background_override_json(json::parse_value(background).value()));
    return json::to_compact(p);
  };
  // A null background acts like a disabled one: "sequence" and blur 0 replace the backdrop keys,
  // and padding survives.
  EXPECT_EQ(merged(R"({"backgroundType":"image","gradientThird":"#111111","padding":0.1})", "null"),
            R"({"backgroundBlur":0,"backgroundType":"sequence","padding":0.1})");
  EXPECT_EQ(merged(R"({"color":"#111111","shadow":3})", R"({"enabled":false,"color":"#ffffff"})"),
            R"({"backgroundBlur":0,"backgroundType":"sequence","shadow":3})");
  // Only a boolean false disables the background, so "no" still lets the color through. A null
  // backgroundAssetId is copied as a value of its own, while the unknown key x is left out.
  EXPECT_EQ(merged(R"({"backgroundType":"image"})", R"({"enabled":"no","color":"#ffffff","backgroundAssetId":null,"x":1})"),
            R"({"backgroundAssetId":null,"color":"#ffffff"})");
  // An empty object is not the same as null: it clears the clip's backdrop type and puts nothing
  // in its place.
  EXPECT_EQ(merged(R"({"backgroundType":"image","radius":4})", "{}"), R"({"radius":4})");
}

TEST(WebcamParameters, Table) {
  EXPECT_FALSE(webcam_parameters(nullptr));
  const EvaluatedEffect empty = effect("webcam");
  const WebcamParameters d = *webcam_parameters(&empty);
  EXPECT_EQ(d.position, "bottom-right");
  EXPECT_EQ(d.footage, "none");
  EXPECT_EQ(d.size, 24);
  EXPECT_EQ(d.customX, 0.85);
  EXPECT_EQ(d.margin, 24);
  EXPECT_EQ(d.radius, 100);
  EXPECT_EQ(d.shadow, 36);
  EXPECT_TRUE(d.show && d.reactsToZoom && d.mirror);
  EXPECT_FALSE(d.customPosition);
  // These names are not accepted as positions: "custom" and "none" are no corners, and "Top-Left"
  // differs in case. All three fall back to the default corner.
  for (const char* position : {"custom", "none", "Top-Left"}) {
    const EvaluatedEffect e = effect("webcam", {{"position", position}});
    EXPECT_EQ(webcam_parameters(&e)->position, "bottom-right") << position;
  }
  // Numbers are clamped at both ends: size 2 rises to 5, customX 1.5 drops to 1, customY -0.2
  // rises to 0 and radius 500 drops to 240. "Glass" is not matched because of its capital, and the
  // string "false" leaves mirror at its default of true. A shadow of 0 is valid and does not turn
  // into the default 36.
  const EvaluatedEffect edited = effect("webcam", {{"position", "center"}, {"footage", "Glass"}, {"size", 2}, {"customX", 1.5},
                                                   {"customY", -0.2}, {"radius", 500}, {"mirror", "false"}, {"shadow", 0}});
  const WebcamParameters e = *webcam_parameters(&edited);
  EXPECT_EQ(e.position, "center");
  EXPECT_EQ(e.footage, "none");
  EXPECT_EQ(e.size, 5);
  EXPECT_EQ(e.customX, 1);
  EXPECT_EQ(e.customY, 0);
  EXPECT_EQ(e.radius, 240);
  EXPECT_TRUE(e.mirror);
  EXPECT_EQ(e.shadow, 0);
  const EvaluatedEffect soft = effect("webcam", {{"footage", "soft"}, {"size", 100}, {"mirror", false}});
  EXPECT_EQ(webcam_parameters(&soft)->footage, "soft");
  EXPECT_EQ(webcam_parameters(&soft)->size, 70);
  EXPECT_FALSE(webcam_parameters(&soft)->mirror);
}

TEST(CursorClickParameters, Table) {
  // One of the two effects is enough to get parameters; only when both are null is there no
  // result.
  EXPECT_FALSE(cursor_click_parameters(nullptr, nullptr));
  const EvaluatedEffect cursor = effect("cursor");
  const CursorClickParameters only_cursor = *cursor_click_parameters(&cursor, nullptr);
  EXPECT_EQ(only_cursor.telemetryAssetId, "");
  EXPECT_TRUE(only_cursor.showCursor);
  EXPECT_EQ(only_cursor.style, "vexlo");
  EXPECT_EQ(only_cursor.scale, 1.65);
  EXPECT_EQ(only_cursor.smoothing, 67);
  EXPECT_EQ(only_cursor.motionBlur, 0.4);
  EXPECT_FALSE(only_cursor.sway);
  EXPECT_EQ(only_cursor.swayAmount, 0.4);
  // Clicks are enabled by the presence of a click effect, not by the cursor effect. The cursor is
  // shown in both cases, even when a click effect stands alone.
  EXPECT_FALSE(only_cursor.clicksEnabled);
  EXPECT_EQ(only_cursor.clickStyle, "ring");
  EXPECT_EQ(only_cursor.color, "#71ad91");
  EXPECT_EQ(only_cursor.bounce, 35);
  EXPECT_EQ(only_cursor.speed, 100);
  EXPECT_FALSE(only_cursor.magnify);
  const EvaluatedEffect click = effect("click");
  EXPECT_TRUE(cursor_click_parameters(nullptr, &click)->clicksEnabled);
  EXPECT_TRUE(cursor_click_parameters(nullptr, &click)->showCursor);

  // Scale 0.1 is raised to 0.5, smoothing -5 to 0 and speed 10 to 50. The color has eight digits
  // and no hash, so the default is used.
  const EvaluatedEffect numbered = effect("cursor", {{"telemetryAssetId", 5}, {"style", ""}, {"scale", 0.1}, {"smoothing", -5}});
  const EvaluatedEffect named = effect("click", {{"telemetryAssetId", "rec"}, {"speed", 10}, {"color", "71ad91ff"}});
  const CursorClickParameters mixed = *cursor_click_parameters(&numbered, &named);
  EXPECT_EQ(mixed.telemetryAssetId, "");  // present on the cursor: the click is not consulted
  EXPECT_EQ(mixed.style, "");
  EXPECT_EQ(mixed.scale, 0.5);
  EXPECT_EQ(mixed.smoothing, 0);
  EXPECT_EQ(mixed.speed, 50);
  EXPECT_EQ(mixed.color, "#71ad91");
  // This cursor effect has no telemetryAssetId key, so the id comes from the click effect. A style
  // that is not a string gives the default name, and scale 40 is cut to 10.
  const EvaluatedEffect big = effect("cursor", {{"style", 3}, {"scale", 40}});
  const EvaluatedEffect fast = effect("click", {{"speed", 1000}});
  const CursorClickParameters other = *cursor_click_parameters(&big, &named);
  EXPECT_EQ(other.telemetryAssetId, "rec");
  EXPECT_EQ(other.style, "vexlo");
  EXPECT_EQ(other.scale, 10);
  EXPECT_EQ(cursor_click_parameters(nullptr, &fast)->speed, 250);
}

// Runs the styling on a hand-made layer. The matrix entries differ from one another and the
// opacity is not 1, so a test can tell whether they pass through unchanged.
StyledLayer styled(std::vector<EvaluatedEffect> effects, const std::optional<PresentationComposition>& composition = std::nullopt) {
  EvaluatedLayer layer;
  layer.clipId = "c";
  layer.opacity = 0.5;
  layer.matrix = {1, 2, 3, 4, 5, 6, 0, 0, 1};
  layer.effects = std::move(effects);
  return style_scene_layer(layer, composition);
}

TEST(LayerStyles, Table) {
  const StyledLayer bare = styled({});
  EXPECT_FALSE(bare.background || bare.border || bare.shadowStyle || bare.watercolor || bare.webcam || bare.cursor);
  EXPECT_EQ(bare.matrix[5], 6);
  EXPECT_EQ(bare.opacity, 0.5);

  // A background without parameters already casts a shadow of strength 67. It falls on the frame,
  // because there is no border around the clip.
  const StyledLayer frame = styled({effect("background")});
  ASSERT_TRUE(frame.shadowStyle);
  EXPECT_EQ(frame.shadowStyle->target, "frame");
  EXPECT_EQ(frame.shadowStyle->strength, 67);
  EXPECT_FALSE(frame.border);

  // With a border the shadow target moves from the frame to the housing, and an explicit strength
  // replaces the default.
  const StyledLayer housing = styled({effect("background", {{"borderEnabled", true}, {"shadow", 20}})});
  EXPECT_EQ(housing.border->style, "light-glass");
  EXPECT_EQ(housing.shadowStyle->target, "housing");
  EXPECT_EQ(housing.shadowStyle->strength, 20);

  // No shadow style is produced for strength 0 or for a disabled background, so consumers need
  // only test for its presence.
  EXPECT_FALSE(styled({effect("background", {{"shadow", 0}})}).shadowStyle);
  EXPECT_FALSE(styled({effect("background", {{"enabled", false}})}).shadowStyle);
  // A webcam effect decides the shadow alone: its strength of 0 is not made up for by the
  // background's 50.
  EXPECT_FALSE(styled({effect("webcam", {{"shadow", 0}}), effect("background", {{"shadow", 50}})}).shadowStyle);
  const StyledLayer webcam = styled({effect("webcam")});
  EXPECT_EQ(webcam.shadowStyle->target, "webcam");
  EXPECT_EQ(webcam.shadowStyle->strength, 36);

  // When two background effects are present, the first one in the list is used.
  const StyledLayer two = styled({effect("background", {{"color", "#111111"}}), effect("background", {{"color", "#222222"}})});
  EXPECT_EQ(two.background->color, "#111111");

  // The layer has no effects of its own, so the background comes from the composition alone. The
  // frame values are then zero, which is why neither border nor shadow appears.
  const StyledLayer in_composition = styled({}, composition_with({{"backgroundType", "color"}, {"color", "#aabbcc"}}));
  ASSERT_TRUE(in_composition.background);
  EXPECT_EQ(in_composition.background->padding, 0);
  EXPECT_EQ(in_composition.background->radius, 0);
  EXPECT_EQ(in_composition.background->backgroundType, "color");
  EXPECT_EQ(in_composition.background->color, "#aabbcc");
  EXPECT_FALSE(in_composition.border);
  EXPECT_FALSE(in_composition.shadowStyle);

  // The watercolor block is filled only for this border style; the light-glass housing above has
  // none. The duration is in microseconds, so 18000000 is 18 seconds.
  const StyledLayer watercolor = styled({effect("background", {{"borderEnabled", true}, {"borderStyle", "watercolor"}})});
  ASSERT_TRUE(watercolor.watercolor);
  EXPECT_EQ(watercolor.watercolor->firstColor, "#caff78");
  EXPECT_EQ(watercolor.watercolor->secondColor, "#ffaa8a");
  EXPECT_EQ(watercolor.watercolor->durationUs, 18000000);
  EXPECT_FALSE(housing.watercolor);

  const StyledLayer click_only = styled({effect("click")});
  ASSERT_TRUE(click_only.cursor);
  EXPECT_TRUE(click_only.cursor->showCursor);
}

TEST(FrameScene, KeepsTheFrameOrderAndAudio) {
  DocBuilder b;
  // Both video clips cover the sampled time, and only the one on track A has a background effect,
  // so the two layers can be told apart.
  b.sequence("s1", {"A", "B", "M"})
      .track("A", "video", {clip_json("a", 0, 1000000, {{"effects", {effect_json("bg", "background", json::Value::object())}}})})
      .track("B", "video", {clip_json("b", 0, 1000000)})
      .track("M", "audio", {clip_json("m", 0, 1000000)});
  auto scene = evaluate_sequence_scene(b.view(), "s1", 500000, "export");
  ASSERT_TRUE(scene.ok());
  EXPECT_EQ(scene->schema, "vexlo-frame-scene");
  EXPECT_EQ(scene->version, 1u);
  EXPECT_EQ(scene->quality, "export");
  ASSERT_EQ(scene->layers.size(), 2u);
  // Layers come out in the reverse of the track list: the clip on B, listed after A, is first.
  // Code that draws or searches layers depends on this order.
  EXPECT_EQ(scene->layers[0].clipId, "b");
  EXPECT_FALSE(scene->layers[0].background);
  EXPECT_EQ(scene->layers[1].shadowStyle->strength, 67);
  ASSERT_EQ(scene->audio.size(), 1u);
  // The clip starts at 0, so the source time equals the sequence time of 500000.
  EXPECT_EQ(scene->audio[0].sourceTimeUs, 500000);
  // An unknown sequence id is reported as an error, not as an empty scene.
  EXPECT_EQ(evaluate_sequence_scene(b.view(), "s2", 0, "export").error().message, "Sequence does not exist");
}

}  // namespace
}  // namespace vexlo::nle
