// The lenient record readings the Compatible export decides on, and the
// rules every route applies to the records.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/rules.h"

namespace vexlo::nle::lenient_rules_test {
namespace {

// The value is returned by value, so a test that keeps pointers obtained from it has to store it
// in a named variable first.
json::Value read_text(const char* text) { return json::Value::parse(text); }

// The parameters and tracks fields are the expected sizes after reading, so a case checks how much
// was kept and not what it holds.
struct EffectCase {
  const char* name;
  const char* effect;
  const char* kind;
  bool enabled;
  std::size_t parameters;
  std::size_t tracks;
};

// An effect is off just when enabled is a JSON false; a missing flag or the number 0 leaves it on.
// Parameters given as an array and keyframes given as an object count as empty. Elements inside a
// keyframes array are not filtered, so [1,{"property":"opacity"}] gives two tracks and positions
// still match the JSON.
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

// Broken entries are kept with fallback values instead of being dropped, so indexes match the
// document. The three entries {5,2}, {-1} and 7 give three keyframes. The second track has a
// number for its property and a text for its keyframes, and becomes a track with the name "" and
// no entries.
TEST(LenientRecords, KeyframesKeepEveryEntryWithItsValueOrNull) {
  const Effect effect = lenient_effect(read_text(
      R"({"kind":"zoom","keyframes":[{"property":"scale","keyframes":[{"timeUs":5,"value":2},{"timeUs":-1},7]},
          {"property":3,"keyframes":"x"}]})"));
  // These size checks are ASSERTs because the indexing after them would run past the end if an
  // entry were missing.
  ASSERT_EQ(effect.keyframes.size(), 2u);
  EXPECT_EQ(effect.keyframes[0].property, "scale");
  ASSERT_EQ(effect.keyframes[0].keyframes.size(), 3u);
  EXPECT_EQ(effect.keyframes[0].keyframes[0].timeUs, 5);
  EXPECT_EQ(effect.keyframes[0].keyframes[0].value, read_text("2"));
  // A time of -1 falls back to 0, the same result as for an entry written at 0.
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

// The defaults are visible, not muted and not solo, and a value of another type leaves them in
// place. The text "false" therefore keeps the track visible, and a solo of 1 does not solo it.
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

// The id list sets the order, not the tracks object: ["t2", 4, "missing", "t1"] gives t2 and then
// t1, dropping the number and the unknown id without leaving a gap.
TEST(LenientRecords, ListedTracksFollowTheListAndSkipWhatIsNotThere) {
  const json::Value document = read_text(R"({"tracks":{"t1":{"kind":"video","clips":[]},"t2":{"kind":"audio","clips":3}}})");
  // The second argument is the id list. Handing over the tracks object itself gives no tracks,
  // even though its keys are valid ids.
  const std::vector<ListedTrack> tracks = lenient_listed_tracks(document, &document["tracks"]);
  EXPECT_TRUE(tracks.empty()) << "an object is no list";
  const json::Value ids = read_text(R"(["t2", 4, "missing", "t1"])");
  const std::vector<ListedTrack> listed = lenient_listed_tracks(document, &ids);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].settings.kind, "audio");
  // A null pointer means there is no clip array, here because clips is 3. The empty array of t1
  // gives a non-null pointer, so the two cases stay apart.
  EXPECT_EQ(listed[0].clips, nullptr);
  EXPECT_EQ(listed[1].settings.kind, "video");
  EXPECT_NE(listed[1].clips, nullptr);
}

// The largest 64-bit value, 18446744073709551615, must survive exactly, which a detour through
// double would not allow. Negative, fractional, text and missing values all give 0, so a caller
// cannot tell them from a written 0; lenient_written_duration_us keeps that difference.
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

// The flag passed to track_takes_part says whether some track is soloed. When it is true, a track
// needs both solo and visible to take part. A hidden solo track still counts for has_solo_track,
// so it shuts out the shown track without taking part itself.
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

// Both conditions are needed: the kind must be "custom" and the role must be the text
// "textOverlay". The third row has the right role on another kind, and the fourth wraps the role
// in an array; neither is an overlay.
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

// The search skips the switched-off zoom a and the webcam b, stops at c and never reaches d, so
// list order decides between several enabled zooms.
TEST(DocumentRules, TheZoomIsTheFirstEnabledZoomEffect) {
  // lenient_effects takes a pointer, and the cast turns the temporary JSON value into something
  // whose address can be taken. The temporary lives until the end of this statement, which covers
  // the call.
  const std::vector<Effect> effects = lenient_effects(
      &static_cast<const json::Value&>(read_text(R"([{"id":"a","kind":"zoom","enabled":false},{"id":"b","kind":"webcam"},
                                                 {"id":"c","kind":"zoom"},{"id":"d","kind":"zoom"}])")));
  // The result is null when nothing matches, as for the empty list below, so it is asserted before
  // the id is read.
  ASSERT_NE(clip_zoom_effect(effects), nullptr);
  EXPECT_EQ(clip_zoom_effect(effects)->id, "c");
  EXPECT_EQ(clip_zoom_effect({}), nullptr);
}

// A track with an empty keyframes array does not key its property, which is why opacity is false.
// A single entry is enough for cropTop, even as an empty object without time or value. A property
// with no track at all, scaleX, is false too.
TEST(DocumentRules, APropertyIsKeyedByATrackHoldingAKeyframe) {
  const Effect effect = lenient_effect(read_text(
      R"({"kind":"transform","keyframes":[{"property":"opacity","keyframes":[]},{"property":"cropTop","keyframes":[{}]}]})"));
  EXPECT_FALSE(has_keyed_property(effect, "opacity"));
  EXPECT_TRUE(has_keyed_property(effect, "cropTop"));
  EXPECT_FALSE(has_keyed_property(effect, "scaleX"));
  EXPECT_TRUE(any_effect_has_keyframe_tracks({effect}));
  EXPECT_FALSE(any_effect_has_keyframe_tracks({lenient_effect(read_text(R"({"kind":"zoom"})"))}));
}

// Membership needs the side-by-side layout as well as the id in clipIds: c3 is found in the third
// place, c4 is not listed, and c1 is refused under the sequential layout although it is listed.
TEST(DocumentRules, SideBySideCompositionNamesItsClips) {
  const json::Value sequence =
      read_text(R"({"presentationComposition":{"layout":"side-by-side","clipIds":["c1","c2","c3"]}})");
  EXPECT_TRUE(in_side_by_side_composition(sequence, read_text(R"({"id":"c3"})")));
  EXPECT_FALSE(in_side_by_side_composition(sequence, read_text(R"({"id":"c4"})")));
  EXPECT_FALSE(in_side_by_side_composition(read_text(R"({"presentationComposition":{"layout":"sequential","clipIds":["c1"]}})"),
                                           read_text(R"({"id":"c1"})")));
}

// lengthGiven tells a missing length from a written one, since durationUs is 0 in the fallback
// case. The text "250000" is not converted: it gives a length of 0 with lengthGiven false, while
// the number 250000 gives that length with the flag set.
TEST(LenientRecords, ClipTransitionsKeepWhetherTheirLengthWasGiven) {
  const json::Value clip = read_text(R"({"transitionIn":{"kind":"cross-dissolve","durationUs":250000,"color":"#ffffff"},
      "transitionOut":{"kind":"audio-crossfade","durationUs":"250000"}})");
  const std::optional<ClipTransition> in = lenient_clip_transition(clip, ClipEnd::In);
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->transition.kind, "cross-dissolve");
  EXPECT_EQ(in->transition.durationUs, 250000);
  EXPECT_EQ(in->transition.color, std::optional<std::string>("#ffffff"));
  EXPECT_TRUE(in->lengthGiven);
  const std::optional<ClipTransition> out = lenient_clip_transition(clip, ClipEnd::Out);
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->lengthGiven);
  EXPECT_EQ(out->transition.durationUs, 0);
  EXPECT_FALSE(lenient_clip_transition(read_text("{}"), ClipEnd::In).has_value());
  // Presence of the member decides whether there is a transition, so null gives one with an empty
  // kind, whereas the empty object above gives none.
  const std::optional<ClipTransition> null_one = lenient_clip_transition(read_text(R"({"transitionIn":null})"), ClipEnd::In);
  ASSERT_TRUE(null_one.has_value()) << "a member of any value is there";
  EXPECT_EQ(null_one->transition.kind, "");
}

TEST(LenientRecords, AClipNeverMovedKeepsTheTransformTableDefaults) {
  const struct {
    const char* clip;
    double scale_x, position_x, rotation, crop_left, opacity;
  } cases[] = {
      {"{}", 1, 0, 0, 0, 1},
      {R"({"transform":{"scaleX":"2","positionX":null},"crop":[],"opacity":"0.5"})", 1, 0, 0, 0, 1},
      {R"({"transform":{"scaleX":-2.5,"positionX":40,"rotation":90},"crop":{"left":0.25},"opacity":1.5})", -2.5, 40,
       90, 0.25, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    const json::Value clip = read_text(c.clip);
    EXPECT_EQ(lenient_transform(clip).scaleX, c.scale_x);
    EXPECT_EQ(lenient_transform(clip).positionX, c.position_x);
    EXPECT_EQ(lenient_transform(clip).rotation, c.rotation);
    EXPECT_EQ(lenient_crop(clip).left, c.crop_left);
    EXPECT_EQ(lenient_opacity(clip), c.opacity) << "the plan clamps the opacity itself";
  }
}

// Two kinds of fallback meet here. Pan, muted, source start and height take a fixed value of 0 or
// false when the input does not fit. Source duration, speed and the frame rate terms stay empty,
// so that the caller can choose a fallback that depends on other data.
TEST(LenientRecords, SoundTimingAndSequenceReadTheirFallbacksApart) {
  const AudioSettings audio = lenient_audio_settings(read_text(R"({"audio":{"gainDb":-6,"pan":"left","muted":1}})"));
  EXPECT_EQ(audio.gainDb, -6);
  EXPECT_EQ(audio.pan, 0);
  EXPECT_FALSE(audio.muted);
  const ClipTiming timing =
      lenient_clip_timing(read_text(R"({"timelineStartUs":5,"durationUs":10,"sourceStartUs":-1,"speed":"2"})"));
  EXPECT_EQ(timing.timelineStartUs, 5u);
  EXPECT_EQ(timing.durationUs, 10u);
  EXPECT_EQ(timing.sourceStartUs, 0u);
  EXPECT_FALSE(timing.sourceDurationUs.has_value()) << "its reader falls back on the clip's length";
  EXPECT_FALSE(timing.speed.has_value());
  EXPECT_EQ(lenient_blend_mode(read_text(R"({"blendMode":"screen"})")), std::optional<std::string>("screen"));
  EXPECT_FALSE(lenient_blend_mode(read_text(R"({"blendMode":1})")).has_value());
  const SequenceSettings sequence = lenient_sequence_settings(
      read_text(R"({"width":1920,"height":"1080","frameRate":{"numerator":0},"background":"#102030"})"));
  EXPECT_EQ(sequence.width, 1920u);
  EXPECT_EQ(sequence.height, 0u);
  EXPECT_EQ(sequence.rateNumerator, std::optional<std::uint64_t>(0)) << "a given 0 is not a missing term";
  EXPECT_FALSE(sequence.rateDenominator.has_value());
  EXPECT_EQ(sequence.background, std::optional<std::string>("#102030"));
}

// A width or height that is negative is absent, while one that is too large is capped. The codec
// keeps its case, so code comparing it with a lower-case name has to allow for "VP9". As
// elsewhere, the text "yes" does not make an asset offline.
TEST(LenientRecords, AssetsReadTheirSizeKindAndMedia) {
  const json::Value document = read_text(R"({"assets":{"a":{"kind":"video","width":640,"height":-1,"offline":"yes",
      "location":{"path":"/m/a.mp4"},"codec":"VP9","hasAlpha":true,"frameRate":{"numerator":30,"denominator":1}},
      "b":{"kind":3,"width":99999999999}}})");
  // An unknown id gives null, as the last check shows for "c", so the pointer is asserted before
  // it is followed.
  const json::Value* a = lenient_asset_value(document, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(lenient_asset(*a).width, std::optional<std::uint32_t>(640));
  EXPECT_FALSE(lenient_asset(*a).height.has_value());
  EXPECT_EQ(lenient_asset_kind(*a), std::optional<std::string>("video"));
  const AssetMedia media = lenient_asset_media(*a);
  EXPECT_FALSE(media.offline);
  EXPECT_EQ(media.path, std::optional<std::string>("/m/a.mp4"));
  EXPECT_EQ(media.codec, std::optional<std::string>("VP9"));
  EXPECT_TRUE(media.hasAlpha);
  EXPECT_EQ(media.rateNumerator, 30u);
  const json::Value* b = lenient_asset_value(document, "b");
  ASSERT_NE(b, nullptr);
  // A kind that is not a text is nullopt from this reader, whereas lenient_route_asset turns it
  // into "".
  EXPECT_FALSE(lenient_asset_kind(*b).has_value());
  // 99999999999 does not fit 32 bits and becomes the largest value that does. Cutting off the high
  // bits would give 1215752191, a believable but wrong width.
  EXPECT_EQ(lenient_asset(*b).width, std::optional<std::uint32_t>(4294967295u)) << "beyond the record's range";
  EXPECT_EQ(lenient_asset_value(document, "c"), nullptr);
}

// Entries of clipIds that are not texts are dropped before places are given out, so
// ["c1",2,"c2","c3"] puts c2 at index 1. Keyframe entries follow the other rule and keep their
// places.
TEST(LenientRecords, CompositionAndTracksByKey) {
  const json::Value sequence = read_text(
      R"({"presentationComposition":{"layout":"side-by-side","clipIds":["c1",2,"c2","c3"],"backgroundParameters":[]}})");
  const std::optional<PresentationComposition> composition = lenient_presentation_composition(sequence);
  ASSERT_TRUE(composition.has_value());
  EXPECT_EQ(composition->layout, "side-by-side");
  EXPECT_EQ(composition->clipIds[0], "c1");
  EXPECT_EQ(composition->clipIds[1], "c2");
  EXPECT_FALSE(composition->backgroundParameters.has_value());
  // The member's presence is enough for this check, but a null composition cannot be read, so a
  // true result here does not promise a value from lenient_presentation_composition.
  EXPECT_TRUE(has_presentation_composition(read_text(R"({"presentationComposition":null})")));
  EXPECT_FALSE(lenient_presentation_composition(read_text(R"({"presentationComposition":null})")).has_value());
  // Tracks come back sorted by key, not in written order: b is written first but a is at index 0.
  // The document is a temporary that ends with this statement, so the checks compare clips with
  // null and do not follow it.
  const auto tracks = lenient_tracks_by_key(read_text(R"({"tracks":{"b":{"kind":"audio"},"a":{"kind":"video","clips":[]}}})"));
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].first, "a");
  EXPECT_NE(tracks[0].second.clips, nullptr);
  EXPECT_EQ(tracks[1].second.settings.kind, "audio");
}

}  // namespace
}  // namespace vexlo::nle::lenient_rules_test
