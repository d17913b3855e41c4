// An effect as the compositor's admission reads it beside its lenient
// record: whether `parameters` is written at all, and each keyframe track
// with its keyframes as written, compared keyframe for keyframe.
#include <gtest/gtest.h>

#include "read_helpers.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/document/written_effects.h"

namespace vexlo::nle {
namespace {

using testing::parse;

// Feeds small JSON texts to the lenient readers and checks what they keep of the written form:
// whether a member was there, which keyframes a track holds, and when two tracks or ids count as
// equal. Odd input gives defaults, null or nullopt here, not an error. A WrittenKeyframeTrack
// points at its keyframes instead of holding them, so tests that look at keyframes keep the parsed
// value in a local for as long as the track is used. Most tests are tables of cases whose JSON is
// printed on failure.
TEST(WrittenEffects, ParametersLeftOutAreToldFromAnEmptyObject) {
  const struct {
    const char* json;
    bool written;
    std::size_t parameters;
  } cases[] = {
      {R"({"kind":"webcam"})", false, 0},
      {R"({"kind":"webcam","parameters":{}})", true, 0},
      {R"({"kind":"webcam","parameters":null})", true, 0},
      {R"({"kind":"webcam","parameters":5})", true, 0},
      {R"({"kind":"webcam","parameters":[]})", true, 0},
      {R"({"kind":"webcam","parameters":{"show":false}})", true, 1},
      {R"(["webcam",{}])", false, 0},
  };
  for (const auto& c : cases) {
    const WrittenEffect effect = lenient_written_effect(parse(c.json));
    EXPECT_EQ(effect.parametersWritten, c.written) << c.json;
    EXPECT_EQ(effect.effect.parameters.size(), c.parameters) << c.json;
  }
}

// Both halves are needed. An empty property name is still text and the bare number 1 still counts
// as an entry, so the second row is animated. An empty array gives a non-null pointer but no
// animation, and an object in place of the array gives a null pointer.
TEST(WrittenEffects, ATrackAnimatesWithATextPropertyAndAKeyframe) {
  const struct {
    const char* json;
    std::optional<std::string> property;
    bool keyframes, animated;
  } cases[] = {
      {R"({"property":"scaleX","keyframes":[{"timeUs":0}]})", "scaleX", true, true},
      {R"({"property":"","keyframes":[1]})", "", true, true},
      {R"({"property":"scaleX","keyframes":[]})", "scaleX", true, false},
      {R"({"property":"scaleX","keyframes":{"0":1}})", "scaleX", false, false},
      {R"({"property":7,"keyframes":[{"timeUs":0}]})", std::nullopt, true, false},
      {R"({"keyframes":[{"timeUs":0}]})", std::nullopt, true, false},
      {R"(["scaleX",[{"timeUs":0}]])", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    const json::Value value = parse(c.json);
    // Reading never fails: a property that is not text becomes nullopt, which stays distinct from
    // the empty string.
    const WrittenKeyframeTrack track = lenient_written_keyframe_track(value);
    EXPECT_EQ(track.property, c.property) << c.json;
    EXPECT_EQ(track.keyframes != nullptr, c.keyframes) << c.json;
    EXPECT_EQ(is_animated(track), c.animated) << c.json;
  }
}

// The first track naming the property decides, even when it holds no
// keyframe; a later one of the same property is not looked at.
TEST(WrittenEffects, TheFirstTrackOfAPropertyGivesItsKeyframes) {
  const struct {
    const char* json;
    const char* property;
    // Holds nullopt where the lookup returns null. The entry 7 in the fourth row is passed over
    // and the search goes on, while an object in place of the track array gives no tracks at all.
    std::optional<std::size_t> count;
  } cases[] = {
      {R"({"keyframes":[{"property":"opacity","keyframes":[{"timeUs":0},{"timeUs":5}]}]})", "opacity", 2},
      {R"({"keyframes":[{"property":"opacity","keyframes":[]},{"property":"opacity","keyframes":[{}]}]})", "opacity",
       std::nullopt},
      {R"({"keyframes":[{"property":"scaleX","keyframes":[{}]}]})", "opacity", std::nullopt},
      {R"({"keyframes":[7,{"property":"opacity","keyframes":[{}]}]})", "opacity", 1},
      {R"({"keyframes":{"property":"opacity","keyframes":[{}]}})", "opacity", std::nullopt},
  };
  for (const auto& c : cases) {
    const json::Value effect = parse(c.json);
    const json::Value* keys = first_track_keyframes(lenient_written_effect(effect), c.property);
    // Null is mapped to nullopt and not to 0, so a returned empty array would fail the second row
    // instead of passing for no result.
    EXPECT_EQ(keys != nullptr ? std::optional<std::size_t>(keys->size()) : std::nullopt, c.count) << c.json;
  }
}

// Two tracks are the same keyframes when each pair is the same JSON once
// their ids are left out: members the record does not name count, and two
// keyframes that are not objects count as the same.
TEST(WrittenEffects, KeyframesAreComparedAsWrittenTheirIdsAside) {
  const struct {
    const char* x;
    const char* y;
    // The length counts, so a track with one keyframe more differs. In the last two rows the
    // entries are paired by position: "two" against an object differs, "two" against false does
    // not.
    bool same;
  } cases[] = {
      {R"([{"id":"a","timeUs":0,"value":1}])", R"([{"id":"b","timeUs":0,"value":1}])", true},
      {R"([{"timeUs":0,"value":1}])", R"([{"timeUs":0,"value":1.5}])", false},
      {R"([{"timeUs":0,"value":1,"easing":"in"}])", R"([{"timeUs":0,"value":1}])", false},
      {R"([{"timeUs":0,"value":1,"note":"x"}])", R"([{"timeUs":0,"value":1,"note":"y"}])", false},
      {R"([{"timeUs":0,"value":1},{"timeUs":9,"value":2}])", R"([{"timeUs":0,"value":1}])", false},
      {R"([1,"two"])", R"([null,{"timeUs":0}])", false},
      {R"([1,"two"])", R"([null,false])", true},
  };
  for (const auto& c : cases) {
    const json::Value x = parse(c.x);
    const json::Value y = parse(c.y);
    // The two property names differ on purpose: the comparison looks at the keyframes alone.
    const WrittenKeyframeTrack a{"scaleX", &x};
    const WrittenKeyframeTrack b{"scaleY", &y};
    EXPECT_EQ(same_keyframes_but_ids(a, b), c.same) << c.x << " / " << c.y;
    // Run again with the sides swapped, so a member found on just one side has to count whichever
    // side it is on.
    EXPECT_EQ(same_keyframes_but_ids(b, a), c.same) << c.y << " / " << c.x;
  }
}

// The result is nullopt for an array or a number, not an empty object. Naming a member that is
// absent leaves the keyframe as it was.
TEST(WrittenEffects, AKeyframeWithoutItsMembersIsNoneUnlessAnObject) {
  EXPECT_EQ(keyframe_without(parse(R"({"id":"k","timeUs":3,"value":2})"), {"id", "value"}), parse(R"({"timeUs":3})"));
  EXPECT_EQ(keyframe_without(parse(R"({"timeUs":3})"), {"id"}), parse(R"({"timeUs":3})"));
  EXPECT_EQ(keyframe_without(parse("[1,2]"), {"id"}), std::nullopt);
  EXPECT_EQ(keyframe_without(parse("3"), {"id"}), std::nullopt);
}

// Ids are compared as written JSON: of any type, and two left out alike.
TEST(WrittenEffects, IdsAreTheSameAsWritten) {
  const struct {
    const char* a;
    const char* b;
    // A written null is not the same as an id left out. An array has no id member, so it equals an
    // object without one.
    bool same;
  } cases[] = {
      {R"({"id":"c1"})", R"({"id":"c1"})", true},
      {R"({"id":"c1"})", R"({"id":"c2"})", false},
      {R"({})", R"({})", true},
      {R"({"id":null})", R"({})", false},
      {R"({"id":null})", R"({"id":null})", true},
      {R"({"id":7})", R"({"id":7})", true},
      {R"({"id":7})", R"({"id":"7"})", false},
      {R"(["c1"])", R"({})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_written_id(parse(c.a), parse(c.b)), c.same) << c.a << " / " << c.b;
}

// Entries are not filtered: the bare 3 still takes index 2 as an effect with the defaults, enabled
// and with an empty kind, so positions match the written array.
TEST(WrittenEffects, AClipsEffectsAreReadInOrderOnlyFromAnArray) {
  const json::Value clip = parse(
      R"({"effects":[{"kind":"transform","enabled":false,"keyframes":[{"property":"scaleX","keyframes":[{}]}]},)"
      R"({"kind":"webcam","parameters":{}},3]})");
  const std::vector<WrittenEffect> effects = lenient_written_clip_effects(clip);
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_EQ(effects[0].effect.kind, "transform");
  EXPECT_FALSE(effects[0].effect.enabled);
  EXPECT_EQ(animated_tracks(effects[0]).size(), 1u);
  // The result points at the effect's own track and not into the temporary list, so it stays
  // usable after this expression while effects lives.
  EXPECT_EQ(first_track_of(animated_tracks(effects[0]), "scaleX"), &effects[0].tracks[0]);
  EXPECT_EQ(first_track_of(animated_tracks(effects[0]), "scaleY"), nullptr);
  EXPECT_TRUE(effects[1].parametersWritten);
  EXPECT_TRUE(effects[2].effect.enabled);
  EXPECT_EQ(effects[2].effect.kind, "");
  // An object keyed "0" is not treated as an array, so the clip has no effects.
  EXPECT_TRUE(lenient_written_clip_effects(parse(R"({"effects":{"0":{}}})")).empty());
}

}  // namespace
}  // namespace vexlo::nle
