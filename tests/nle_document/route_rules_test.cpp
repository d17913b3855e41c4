// The rules both export routes decide by, on effects, clips and tracks read
// from the document's own JSON. A text overlay is rules.h's: the role alone,
// whatever its switch; the clip rules ask for one that is on.
#include "read_helpers.h"
#include "vexlo/nle/document/route_rules.h"

namespace vexlo::nle {
namespace {

using testing::read_ok;

// A row whose JSON is not a valid effect fails inside read_ok with the reader's message, and the
// checks then run on a default Effect.
Effect effect_of(const char* text) { return read_ok<Effect>(text); }

// The flags are independent of each other, so one effect may set several: the keyed source filter
// both filters and animates.
struct RoleCase {
  const char* name;
  const char* json;
  bool text_overlay, media_loop, matte, hidden_webcam, filtering, animates;
};

// The rows change one condition at a time around the same effect shape, to show which of kind,
// role, switch and keyframes each rule looks at.
TEST(RouteRules, EffectsPlayTheRolesTheirParametersName) {
  const RoleCase cases[] = {
      {"text overlay", R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"textOverlay"},"keyframes":[]})",
       true, false, false, false, false, false},
      {"switched-off text overlay",
       R"({"id":"e","kind":"custom","enabled":false,"parameters":{"role":"textOverlay"},"keyframes":[]})",
       true, false, false, false, false, false},
      {"switched-off media loop",
       R"({"id":"e","kind":"custom","enabled":false,"parameters":{"role":"mediaLoop"},"keyframes":[]})",
       false, false, false, false, false, false},
      {"role on another kind", R"({"id":"e","kind":"zoom","enabled":true,"parameters":{"role":"textOverlay"},"keyframes":[]})",
       false, false, false, false, false, false},
      {"role that is not text", R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":7},"keyframes":[]})",
       false, false, false, false, false, false},
      {"media loop", R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"mediaLoop"},"keyframes":[]})",
       false, true, false, false, false, false},
      {"person matte", R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"matte"},"keyframes":[]})",
       false, false, true, false, false, false},
      {"hidden webcam", R"({"id":"e","kind":"webcam","enabled":true,"parameters":{"show":false},"keyframes":[]})",
       false, false, false, true, false, false},
      {"webcam shown by default", R"({"id":"e","kind":"webcam","enabled":true,"parameters":{},"keyframes":[]})",
       false, false, false, false, false, false},
      {"webcam whose show is not a flag",
       R"({"id":"e","kind":"webcam","enabled":true,"parameters":{"show":0},"keyframes":[]})",
       false, false, false, false, false, false},
      {"colour adjustment on any kind",
       R"({"id":"e","kind":"zoom","enabled":true,"parameters":{"role":"colorAdjust"},"keyframes":[]})",
       false, false, false, false, true, false},
      {"keyed source filter",
       R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"sourceFilter"},
           "keyframes":[{"property":"amount","keyframes":[{"timeUs":0,"value":1,"interpolation":"linear","easing":null}]}]})",
       false, false, false, false, true, true},
      {"lane without keyframes", R"({"id":"e","kind":"zoom","enabled":true,"parameters":{},
           "keyframes":[{"property":"scale","keyframes":[]}]})",
       false, false, false, false, false, false},
  };
  for (const RoleCase& c : cases) {
    const Effect e = effect_of(c.json);
    EXPECT_EQ(is_text_overlay(e), c.text_overlay) << c.name;
    // Unlike the text overlay rule, this one looks at the switch: the same mediaLoop role with
    // enabled false gives false.
    EXPECT_EQ(is_media_loop(e), c.media_loop) << c.name;
    EXPECT_EQ(is_person_matte(e), c.matte) << c.name;
    // The webcam is hidden just by a JSON false in show. A missing show, or the number 0, leaves
    // it shown.
    EXPECT_EQ(is_hidden_webcam(e), c.hidden_webcam) << c.name;
    // The role counts here without the kind "custom": the colorAdjust row is a zoom effect and
    // still filters, while textOverlay on a zoom is no overlay.
    EXPECT_EQ(is_filtering(e), c.filtering) << c.name;
    // A lane alone does not animate an effect; it must hold at least one keyframe. The last row
    // has a scale lane with an empty list and stays false.
    EXPECT_EQ(effect_animates(e), c.animates) << c.name;
  }
}

// A background has two switches, the effect's own enabled and the one among its parameters, and a
// false in either makes it neither image nor video. The parameter may be left out, which counts as
// on.
TEST(RouteRules, BackgroundsShowTheirAssetAndLoopsTheirPeriodAsWritten) {
  const struct {
    const char* json;
    bool image, video;
    std::optional<std::string> asset;
    std::optional<std::uint64_t> period;
  } cases[] = {
      {R"({"id":"e","kind":"background","enabled":true,"parameters":{"backgroundType":"image","backgroundAssetId":"a"},
           "keyframes":[]})", true, false, "a", std::nullopt},
      {R"({"id":"e","kind":"background","enabled":true,"parameters":{"backgroundType":"video","backgroundAssetId":7},
           "keyframes":[]})", false, true, std::nullopt, std::nullopt},
      {R"({"id":"e","kind":"background","enabled":true,"parameters":{"backgroundType":"video","enabled":false},
           "keyframes":[]})", false, false, std::nullopt, std::nullopt},
      {R"({"id":"e","kind":"background","enabled":false,"parameters":{"backgroundType":"image"},"keyframes":[]})",
       false, false, std::nullopt, std::nullopt},
      {R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"mediaLoop","loopDurationUs":500000},
           "keyframes":[]})", false, false, std::nullopt, 500000},
      {R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"mediaLoop","loopDurationUs":-1},
           "keyframes":[]})", false, false, std::nullopt, std::nullopt},
      {R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"mediaLoop","loopDurationUs":0.5},
           "keyframes":[]})", false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Effect e = effect_of(c.json);
    EXPECT_EQ(is_image_background(e), c.image) << c.json;
    EXPECT_EQ(is_video_background(e), c.video) << c.json;
    // The asset id is judged apart from the type: with the number 7 as its id the effect is still
    // a video background, but this pointer is null. Copying it into an optional lets a null and a
    // text be compared with the expected column in one check.
    const std::string* asset = background_asset_id(e);
    EXPECT_EQ(asset != nullptr ? std::optional<std::string>(*asset) : std::nullopt, c.asset) << c.json;
    // A period has to be a whole non-negative number: 500000 is returned, while -1 and 0.5 give
    // nullopt instead of being rounded or clamped.
    EXPECT_EQ(media_loop_period_us(e), c.period) << c.json;
  }
}

// Two lanes name cropTop, and the first one is empty. The search must pass over it and return the
// second, recognised by its keyframe at time 5; stopping at the first matching name would hand
// callers a lane whose front() is not valid.
TEST(RouteRules, AnimatedLaneIsTheFirstLaneOfThePropertyWithKeyframes) {
  const Effect e = effect_of(R"({"id":"e","kind":"transform","enabled":true,"parameters":{},"keyframes":[
      {"property":"cropTop","keyframes":[]},
      {"property":"cropTop","keyframes":[{"timeUs":5,"value":0.1,"interpolation":"hold","easing":null}]},
      {"property":"opacity","keyframes":[{"timeUs":0,"value":1,"interpolation":"linear","easing":null}]}]})");
  const KeyframeTrack* lane = animated_lane(e, "cropTop");
  ASSERT_NE(lane, nullptr);
  EXPECT_EQ(lane->keyframes.front().timeUs, 5);
  // No lane names cropLeft, so the result is null and callers have to check before use.
  EXPECT_EQ(animated_lane(e, "cropLeft"), nullptr);
  // Names are matched whole and with their case, so "crop" and "CropTop" are refused along with
  // "opacity" and the empty text.
  for (const char* property : {"cropTop", "cropRight", "cropBottom", "cropLeft"}) EXPECT_TRUE(is_crop_property(property));
  for (const char* property : {"crop", "opacity", "CropTop", ""}) EXPECT_FALSE(is_crop_property(property)) << property;
}

// A click or caption effect that is on makes the clip draw an overlay, and a cursor effect that is
// off does not. The last row has the role that is_text_overlay accepts on its own, yet all three
// clip rules return false because the effect is switched off.
TEST(RouteRules, ClipsDrawOverlaysOfTheirOwnOnlyFromEffectsThatAreOn) {
  const struct {
    const char* effects;
    bool overlay, zoom, text;
  } cases[] = {
      {R"([])", false, false, false},
      {R"([{"id":"e","kind":"click","enabled":true,"parameters":{},"keyframes":[]}])", true, false, false},
      {R"([{"id":"e","kind":"cursor","enabled":false,"parameters":{},"keyframes":[]}])", false, false, false},
      {R"([{"id":"e","kind":"caption","enabled":true,"parameters":{},"keyframes":[]}])", true, false, false},
      {R"([{"id":"z","kind":"zoom","enabled":true,"parameters":{},"keyframes":[]},
           {"id":"t","kind":"custom","enabled":true,"parameters":{"role":"textOverlay"},"keyframes":[]}])",
       true, true, true},
      {R"([{"id":"z","kind":"zoom","enabled":false,"parameters":{},"keyframes":[]}])", false, false, false},
      {R"([{"id":"t","kind":"custom","enabled":false,"parameters":{"role":"textOverlay"},"keyframes":[]}])", false,
       false, false},
  };
  for (const auto& c : cases) {
    Clip clip;
    // The clip is new for each row and just its effects are set, so the results depend on them and
    // on the defaults of Clip.
    clip.effects = read_ok<std::vector<Effect>>(c.effects);
    EXPECT_EQ(clip_draws_overlay(clip), c.overlay) << c.effects;
    EXPECT_EQ(clip_has_effect(clip, "zoom"), c.zoom) << c.effects;
    EXPECT_EQ(clip_has_text_overlay(clip), c.text) << c.effects;
  }
}

// Solo is judged per sequence, from the tracks it lists. The first sequence has no solo although
// v2 in the same document is soloed, because v2 is not in its list.
TEST(RouteRules, ATrackPlaysUnderTheSoloRuleWhenNothingOrItIsSoloed) {
  Document document;
  // Indexing creates the two tracks. The id "gone" is never indexed, so it stays absent and shows
  // that a listed id without a track is passed over.
  document.tracks["v1"].solo = false;
  document.tracks["v2"].solo = true;
  Sequence unsoloed;
  unsoloed.trackIds = {"v1", "gone"};
  Sequence soloed;
  soloed.trackIds = {"v1", "v2"};
  EXPECT_FALSE(sequence_has_solo(document, unsoloed));
  EXPECT_TRUE(sequence_has_solo(document, soloed));
  // The second argument is what sequence_has_solo would return: with false, v1 plays although it
  // is not soloed, and with true just a soloed track such as v2 passes.
  EXPECT_TRUE(passes_solo(document.tracks["v1"], false));
  EXPECT_FALSE(passes_solo(document.tracks["v1"], true));
  EXPECT_TRUE(passes_solo(document.tracks["v2"], true));
  Track track;
  // The first element spells out std::pair so that the type of the list can be deduced; the others
  // are converted to it.
  for (const auto& [kind, visual] : {std::pair{"video", true}, {"overlay", true}, {"audio", false}, {"caption", false}}) {
    track.kind = kind;
    EXPECT_EQ(is_visual_track(track), visual) << kind;
  }
}

// The rows go through read_ok, so besides the values they check that read_record accepts the JSON,
// even an array in place of an object. A location written as a bare text gives no path, since the
// path is looked up inside an object, and a path of "" is kept as written.
TEST(RouteRules, AssetsCarryWhatTheRoutesCheckThemByReadLeniently) {
  const struct {
    const char* json;
    const char* kind;
    std::optional<std::string> path;
    const char* codec;
  } cases[] = {
      {R"({"kind":"video","location":{"path":"/m/a.mp4"},"codec":"h264"})", "video", "/m/a.mp4", "h264"},
      {R"({"kind":5,"location":{"path":7},"codec":null})", "", std::nullopt, ""},
      {R"({"location":"/m/a.mp4"})", "", std::nullopt, ""},
      {R"({"location":{"path":""}})", "", "", ""},
      {R"([64, 36, "t1"])", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const Asset asset = read_ok<Asset>(c.json);
    EXPECT_EQ(asset.kind, c.kind) << c.json;
    EXPECT_EQ(asset.path, c.path) << c.json;
    EXPECT_EQ(asset.codec, c.codec) << c.json;
  }
}

}  // namespace
}  // namespace vexlo::nle
