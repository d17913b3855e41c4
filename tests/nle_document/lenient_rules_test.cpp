// The lenient record readings the Compatible export decides on, and the
// rules every route applies to the records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/rules.h"

namespace vexlo::nle::lenient_rules_test {
namespace {

json::Value read_text(const char* text) { return json::Value::parse(text); }

struct EffectCase {
  const char* name;
  const char* effect;
  const char* kind;
  bool enabled;
  std::size_t parameters;
  std::size_t tracks;
};

TEST(LenientRecords, EffectsReadAnyValueWithoutFailing) {
  const EffectCase cases[] = {
      {"complete", R"({"id":"e","kind":"zoom","enabled":true,"parameters":{"scale":2},"keyframes":[]})", "zoom", true,
       1, 0},
      {"enabled left out", R"({"kind":"zoom"})", "zoom", true, 0, 0},
      {"enabled not a boolean", R"({"kind":"zoom","enabled":0})", "zoom", true, 0, 0},
      {"enabled false", R"({"kind":"zoom","enabled":false})", "zoom", false, 0, 0},
      {"kind not a text", R"({"kind":7,"parameters":[1]})", "", true, 0, 0},
      {"keyframes not an array", R"({"kind":"webcam","keyframes":{"a":1}})", "webcam", true, 0, 0},
      {"every track element kept", R"({"kind":"webcam","keyframes":[1,{"property":"opacity"}]})", "webcam", true, 0,
       2},
      {"not an object", "[1,2]", "", true, 0, 0},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Effect effect = lenient_effect(read_text(c.effect));
    EXPECT_EQ(effect.kind, c.kind);
    EXPECT_EQ(effect.enabled, c.enabled);
    EXPECT_EQ(effect.parameters.size(), c.parameters);
    EXPECT_EQ(effect.keyframes.size(), c.tracks);
  }
}

TEST(LenientRecords, KeyframesKeepEveryEntryWithItsValueOrNull) {
  const Effect effect = lenient_effect(read_text(
      R"({"kind":"zoom","keyframes":[{"property":"scale","keyframes":[{"timeUs":5,"value":2},{"timeUs":-1},7]},
          {"property":3,"keyframes":"x"}]})"));
  ASSERT_EQ(effect.keyframes.size(), 2u);
  EXPECT_EQ(effect.keyframes[0].property, "scale");
  ASSERT_EQ(effect.keyframes[0].keyframes.size(), 3u);
  EXPECT_EQ(effect.keyframes[0].keyframes[0].timeUs, 5);
  EXPECT_EQ(effect.keyframes[0].keyframes[0].value, read_text("2"));
  EXPECT_EQ(effect.keyframes[0].keyframes[1].timeUs, 0);
  EXPECT_TRUE(effect.keyframes[0].keyframes[2].value.is_null());
  EXPECT_EQ(effect.keyframes[1].property, "");
  EXPECT_TRUE(effect.keyframes[1].keyframes.empty());
}

struct TrackCase {
  const char* name;
  const char* track;
  bool visible;
  bool muted;
  bool solo;
};

TEST(LenientRecords, TrackSettingsTakeTheirDefaultsOnOtherTypes) {
  const TrackCase cases[] = {
      {"all given", R"({"kind":"video","visible":false,"muted":true,"solo":true})", false, true, true},
      {"none given", R"({"kind":"video"})", true, false, false},
      {"texts instead of booleans", R"({"visible":"false","muted":"true","solo":1})", true, false, false},
      {"not an object", "null", true, false, false},
  };
  for (const TrackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Track track = lenient_track_settings(read_text(c.track));
    EXPECT_EQ(track.visible, c.visible);
    EXPECT_EQ(track.muted, c.muted);
    EXPECT_EQ(track.solo, c.solo);
  }
}

TEST(LenientRecords, ListedTracksFollowTheListAndSkipWhatIsNotThere) {
  const json::Value document = read_text(R"({"tracks":{"t1":{"kind":"video","clips":[]},"t2":{"kind":"audio","clips":3}}})");
  const std::vector<ListedTrack> tracks = lenient_listed_tracks(document, &document["tracks"]);
  EXPECT_TRUE(tracks.empty()) << "an object is no list";
  const json::Value ids = read_text(R"(["t2", 4, "missing", "t1"])");
  const std::vector<ListedTrack> listed = lenient_listed_tracks(document, &ids);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].settings.kind, "audio");
  EXPECT_EQ(listed[0].clips, nullptr);
  EXPECT_EQ(listed[1].settings.kind, "video");
  EXPECT_NE(listed[1].clips, nullptr);
}

TEST(LenientRecords, TimesAreWholeNonNegativeNumbersElseZero) {
  const struct {
    const char* clip;
    std::uint64_t start;
    std::uint64_t duration;
  } cases[] = {
      {R"({"timelineStartUs":5,"durationUs":18446744073709551615})", 5, 18446744073709551615u},
      {R"({"timelineStartUs":-5,"durationUs":1.5})", 0, 0},
      {R"({"timelineStartUs":"5"})", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    EXPECT_EQ(lenient_start_us(read_text(c.clip)), c.start);
    EXPECT_EQ(lenient_duration_us(read_text(c.clip)), c.duration);
  }
}

TEST(DocumentRules, SoloTracksAloneTakePart) {
  Track shown{.id = "a", .kind = "video", .visible = true};
  Track soloed{.id = "b", .kind = "video", .visible = true, .solo = true};
  Track hidden_solo{.id = "c", .kind = "video", .visible = false, .solo = true};
  EXPECT_FALSE(has_solo_track({&shown}));
  EXPECT_TRUE(has_solo_track({&shown, &hidden_solo}));
  EXPECT_TRUE(track_takes_part(shown, false));
  EXPECT_FALSE(track_takes_part(shown, true));
  EXPECT_TRUE(track_takes_part(soloed, true));
  EXPECT_FALSE(track_takes_part(hidden_solo, true));
}

TEST(DocumentRules, TextOverlayIsACustomEffectOfThatRole) {
  const struct {
    const char* effect;
    bool overlay;
  } cases[] = {
      {R"({"kind":"custom","parameters":{"role":"textOverlay"}})", true},
      {R"({"kind":"custom","parameters":{"role":"mediaLoop"}})", false},
      {R"({"kind":"textOverlay","parameters":{"role":"textOverlay"}})", false},
      {R"({"kind":"custom","parameters":{"role":["textOverlay"]}})", false},
      {R"({"kind":"custom"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect);
    EXPECT_EQ(is_text_overlay(lenient_effect(read_text(c.effect))), c.overlay);
  }
}

TEST(DocumentRules, TheZoomIsTheFirstEnabledZoomEffect) {
  const std::vector<Effect> effects = lenient_effects(
      &static_cast<const json::Value&>(read_text(R"([{"id":"a","kind":"zoom","enabled":false},{"id":"b","kind":"webcam"},
                                                 {"id":"c","kind":"zoom"},{"id":"d","kind":"zoom"}])")));
  ASSERT_NE(clip_zoom_effect(effects), nullptr);
  EXPECT_EQ(clip_zoom_effect(effects)->id, "c");
  EXPECT_EQ(clip_zoom_effect({}), nullptr);
}

TEST(DocumentRules, APropertyIsKeyedByATrackHoldingAKeyframe) {
  const Effect effect = lenient_effect(read_text(
      R"({"kind":"transform","keyframes":[{"property":"opacity","keyframes":[]},{"property":"cropTop","keyframes":[{}]}]})"));
  EXPECT_FALSE(has_keyed_property(effect, "opacity"));
  EXPECT_TRUE(has_keyed_property(effect, "cropTop"));
  EXPECT_FALSE(has_keyed_property(effect, "scaleX"));
  EXPECT_TRUE(any_effect_has_keyframe_tracks({effect}));
  EXPECT_FALSE(any_effect_has_keyframe_tracks({lenient_effect(read_text(R"({"kind":"zoom"})"))}));
}

TEST(DocumentRules, SideBySideCompositionNamesItsClips) {
  const json::Value sequence =
      read_text(R"({"presentationComposition":{"layout":"side-by-side","clipIds":["c1","c2","c3"]}})");
  EXPECT_TRUE(in_side_by_side_composition(sequence, read_text(R"({"id":"c3"})")));
  EXPECT_FALSE(in_side_by_side_composition(sequence, read_text(R"({"id":"c4"})")));
  EXPECT_FALSE(in_side_by_side_composition(read_text(R"({"presentationComposition":{"layout":"sequential","clipIds":["c1"]}})"),
                                           read_text(R"({"id":"c1"})")));
}

}  // namespace
}  // namespace vexlo::nle::lenient_rules_test
