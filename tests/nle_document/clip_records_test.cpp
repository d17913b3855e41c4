// Clips, their settings, effects and keyframes.
#include "read_helpers.h"

namespace vexlo::nle {
namespace {

using testing::error_of;
using testing::expect_cases;
using testing::parse;
using testing::read_ok;

// The valid clip that the helpers below vary, so a failing row can be blamed on the one thing it
// changed. It fills all 15 fields, including the optional ones, and its transitionOut deliberately
// has no color, so one read covers a transition with a colour and one without.
constexpr const char* kClip = R"({
  "id":"c1","assetId":"a1","timelineStartUs":0,"durationUs":2000000,"sourceStartUs":500000,
  "sourceDurationUs":2000000,"speed":1,"linkedGroupId":"recording-av-1",
  "transform":{"positionX":0,"positionY":0,"scaleX":1,"scaleY":1,"rotation":0,"anchorX":0.5,"anchorY":0.5},
  "crop":{"top":0,"right":0,"bottom":0,"left":0},"opacity":1,
  "audio":{"gainDb":0,"muted":false,"pan":0},
  "effects":[{"id":"e1","kind":"zoom","enabled":true,"parameters":{"scale":1.4},"keyframes":[]}],
  "transitionIn":{"kind":"fade-color","durationUs":250000,"color":"#ffffff"},
  "transitionOut":{"kind":"cross-dissolve","durationUs":250000}
})";

// The value is JSON text, not a plain string: a string value has to bring its own quotes, as
// R"("1")" does, while "null" gives a JSON null. A key the clip lacks is added, which is how the
// unknown "name" key gets in.
json::Value clip_with(const char* key, const char* value) {
  json::Value clip = parse(kClip);
  clip[key] = parse(value);
  return clip;
}

// Absent is a different case from null here: this helper takes the key out altogether, while
// clip_with(key, "null") leaves it present with a null value. The two can read differently, as
// sourceDurationUs shows in the table.
json::Value clip_without(std::initializer_list<const char*> keys) {
  json::Value clip = parse(kClip);
  for (const char* key : keys) clip.erase(key);
  return clip;
}

// Builds the positional form of the same clip, where a record is an array of values without keys.
// Lengths below 15 cut fields from the end, so 13 loses both transitions; lengths above 15 pad
// with nulls, so 16 has one element more than the record has fields.
json::Value clip_array(std::size_t length) {
  const json::Value clip = parse(kClip);
  // Position alone ties a value to its field in the array form, so this order has to stay that of
  // the fields the Clip reader expects. A swapped pair would put values under the wrong fields and
  // change which length first fails.
  const char* order[] = {"id", "assetId", "timelineStartUs", "durationUs", "sourceStartUs", "sourceDurationUs",
                         "speed", "linkedGroupId", "transform", "crop", "opacity", "audio", "effects",
                         "transitionIn", "transitionOut"};
  json::Value array = json::Value::array();
  for (std::size_t i = 0; i < length; ++i) array.push_back(i < 15 ? clip.at(order[i]) : json::Value(nullptr));
  return array;
}

TEST(ClipRecords, FullClipReads) {
  Clip clip = read_ok<Clip>(kClip);
  EXPECT_EQ(clip.sourceStartUs, 500000);
  // The document holds the integer 1; a floating-point field takes an integer. The reverse does
  // not hold: the table refuses 1000.0 for an integer field.
  EXPECT_EQ(clip.speed, 1.0);
  EXPECT_EQ(clip.linkedGroupId, "recording-av-1");
  EXPECT_EQ(clip.transform.anchorX, 0.5);
  ASSERT_EQ(clip.effects.size(), 1u);
  EXPECT_EQ(clip.effects[0].parameters.at("scale"), 1.4);
  ASSERT_TRUE(clip.transitionIn);
  EXPECT_EQ(clip.transitionIn->color, "#ffffff");
  ASSERT_TRUE(clip.transitionOut);
  // The colour is optional within a transition that is itself present, so the two are tested
  // apart.
  EXPECT_FALSE(clip.transitionOut->color);

  // These four keys may be missing. The duration then falls back to 0 rather than to an empty
  // value, so after reading, an omitted sourceDurationUs looks the same as an explicit 0.
  Clip defaults = *read_record<Clip>(clip_without({"sourceDurationUs", "linkedGroupId", "transitionIn", "transitionOut"}));
  EXPECT_EQ(defaults.sourceDurationUs, 0);
  EXPECT_FALSE(defaults.linkedGroupId);
  EXPECT_FALSE(defaults.transitionIn);
  EXPECT_FALSE(defaults.transitionOut);

  EXPECT_EQ(read_record<Clip>(clip_with("speed", "2"))->speed, 2.0);
  // Reading checks type and shape, not meaning: a negative timeline start is accepted as it
  // stands.
  EXPECT_EQ(read_record<Clip>(clip_with("timelineStartUs", "-5"))->timelineStartUs, -5);
}

// Each row gives a name, the error from the read and the expected text, where an empty text means
// the clip reads. The exact wording is pinned, including which fault is told first: with both id
// and assetId gone, only id is named.
TEST(ClipRecords, ClipTable) {
  // The length in an array error is the position where reading stopped, not always the array's
  // size. With "array 5" the elements end after sourceStartUs; sourceDurationUs at index 5 has a
  // default and is passed over, and speed at index 6 has none, hence "invalid length 6". Arrays of
  // 13 and 14 read because only transitions are cut off. At the integer limits,
  // 9223372036854775808 is one too many while -9223372036854775808 still fits.
  expect_cases({
      {"no speed", error_of<Clip>(clip_without({"speed"})), "missing field `speed`"},
      {"no effects", error_of<Clip>(clip_without({"effects"})), "missing field `effects`"},
      {"empty effects", error_of<Clip>(clip_with("effects", "[]")), ""},
      {"effects null", error_of<Clip>(clip_with("effects", "null")), "invalid type: null, expected a sequence"},
      {"no id and asset", error_of<Clip>(clip_without({"id", "assetId"})), "missing field `id`"},
      {"start 1000.0", error_of<Clip>(clip_with("timelineStartUs", "1000.0")),
       "invalid type: floating point `1000.0`, expected i64"},
      {"start 1e3", error_of<Clip>(clip_with("timelineStartUs", "1e3")),
       "invalid type: floating point `1000.0`, expected i64"},
      {"start above i64", error_of<Clip>(clip_with("timelineStartUs", "9223372036854775808")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"start i64 min", error_of<Clip>(clip_with("timelineStartUs", "-9223372036854775808")), ""},
      {"source duration null", error_of<Clip>(clip_with("sourceDurationUs", "null")),
       "invalid type: null, expected i64"},
      {"linked group null", error_of<Clip>(clip_with("linkedGroupId", "null")), ""},
      {"linked group number", error_of<Clip>(clip_with("linkedGroupId", "5")),
       "invalid type: integer `5`, expected a string"},
      {"transition null", error_of<Clip>(clip_with("transitionIn", "null")), ""},
      {"transition empty", error_of<Clip>(clip_with("transitionIn", "{}")), "missing field `kind`"},
      {"transition string", error_of<Clip>(clip_with("transitionIn", R"("fade")")),
       R"(invalid type: string "fade", expected struct Transition)"},
      {"transition colour number", error_of<Clip>(clip_with("transitionIn", R"({"kind":"fade-color","durationUs":1,"color":0})")),
       "invalid type: integer `0`, expected a string"},
      {"transition colour any text", error_of<Clip>(clip_with("transitionIn", R"({"kind":"fade-color","durationUs":1,"color":"red"})")), ""},
      {"transition without colour", error_of<Clip>(clip_with("transitionIn", R"(["fade-color",1])")), ""},
      {"transition short", error_of<Clip>(clip_with("transitionIn", R"(["fade-color"])")),
       "invalid length 1, expected struct Transition with 3 elements"},
      {"muted 0", error_of<Clip>(clip_with("audio", R"({"gainDb":0,"muted":0,"pan":0})")),
       "invalid type: integer `0`, expected a boolean"},
      {"audio short", error_of<Clip>(clip_with("audio", "[0,false]")),
       "invalid length 2, expected struct AudioSettings with 3 elements"},
      {"crop short", error_of<Clip>(clip_with("crop", "[0,0,0]")), "invalid length 3, expected struct Crop with 4 elements"},
      {"transform short", error_of<Clip>(clip_with("transform", "[0,0,1,1,0,0.5]")),
       "invalid length 6, expected struct Transform with 7 elements"},
      {"transform null", error_of<Clip>(clip_with("transform", "null")), "invalid type: null, expected struct Transform"},
      {"opacity string", error_of<Clip>(clip_with("opacity", R"("1")")), R"(invalid type: string "1", expected f64)"},
      {"unknown key ignored", error_of<Clip>(clip_with("name", R"({"anything":[1,2,{}]})")), ""},
      {"case-sensitive key", error_of<Clip>([] {
         json::Value v = clip_without({"speed"});
         // The misspelt key counts as an unknown one and is ignored, so the error is about the
         // missing speed and not about "Speed".
         v["Speed"] = 1;
         return v;
       }()),
       "missing field `speed`"},
      {"array 13", error_of<Clip>(clip_array(13)), ""},
      {"array 14", error_of<Clip>(clip_array(14)), ""},
      {"array 5", error_of<Clip>(clip_array(5)), "invalid length 6, expected struct Clip with 15 elements"},
      {"array 16", error_of<Clip>(clip_array(16)), "invalid length 16, expected fewer elements in array"},
      {"not a record", error_of<Clip>("7"), "invalid type: integer `7`, expected struct Clip"},
  });
}

// One bad element fails the whole list; the clips before it are not handed back.
TEST(ClipRecords, ClipListFailsOnItsThirdClip) {
  json::Value list = json::Value::array({parse(kClip), clip_array(15), clip_without({"assetId"})});
  auto clips = read_record_list<Clip>(list);
  ASSERT_FALSE(clips.ok());
  // The message is the clip's own, with nothing to say which element of the list it came from.
  EXPECT_EQ(clips.error().message, "missing field `assetId`");
  // Without the faulty third element the same list reads, which shows that the first two were
  // never the cause.
  list.erase(2);
  EXPECT_EQ(read_record_list<Clip>(list)->size(), 2u);  // object and array elements side by side
}

// Objects and arrays differ in how strict they are. Unknown keys in an object are ignored, but a
// sixth element in an effect array is an error. A keyframe object may leave out easing and
// tangents, while a keyframe array may leave out only tangents: four elements read, three fail.
// Likewise tangents may be {} but not [null], since the array form needs both places filled.
TEST(EffectRecords, EffectAndKeyframeTable) {
  expect_cases({
      {"effect without keyframes", error_of<Effect>(R"({"id":"e","kind":"zoom","enabled":true,"parameters":{}})"),
       "missing field `keyframes`"},
      {"effect with empty keyframes", error_of<Effect>(R"({"id":"e","kind":"zoom","enabled":true,"parameters":{},"keyframes":[]})"), ""},
      {"effect without enabled", error_of<Effect>(R"({"id":"e","kind":"zoom","parameters":{},"keyframes":[]})"),
       "missing field `enabled`"},
      {"effect parameters array", error_of<Effect>(R"({"id":"e","kind":"zoom","enabled":true,"parameters":[],"keyframes":[]})"),
       "invalid type: sequence, expected a map"},
      {"effect keyframes null", error_of<Effect>(R"({"id":"e","kind":"zoom","enabled":true,"parameters":{},"keyframes":null})"),
       "invalid type: null, expected a sequence"},
      {"effect array 4", error_of<Effect>(R"(["e","zoom",true,{}])"), "invalid length 4, expected struct Effect with 5 elements"},
      {"effect array 6", error_of<Effect>(R"(["e","zoom",true,{},[],0])"), "invalid length 6, expected fewer elements in array"},
      {"effect extra keys", error_of<Effect>(R"({"id":"e","kind":"zoom","enabled":true,"parameters":{},"keyframes":[],"label":"x","color":1})"), ""},
      {"track short", error_of<KeyframeTrack>(R"(["scale"])"), "invalid length 1, expected struct KeyframeTrack with 2 elements"},
      {"track keyframes null", error_of<KeyframeTrack>(R"({"property":"scale","keyframes":null})"),
       "invalid type: null, expected a sequence"},
      {"keyframe string value", error_of<Keyframe>(R"({"timeUs":0,"value":"#ffffff","interpolation":"linear"})"), ""},
      {"keyframe null value", error_of<Keyframe>(R"({"timeUs":0,"value":null,"interpolation":"linear"})"), ""},
      {"keyframe without value", error_of<Keyframe>(R"({"timeUs":0,"interpolation":"linear"})"), "missing field `value`"},
      {"keyframe without interpolation", error_of<Keyframe>(R"({"timeUs":0,"value":1})"), "missing field `interpolation`"},
      {"keyframe array 4", error_of<Keyframe>(R"([0, 1.5, "bezier", null])"), ""},
      {"keyframe array 3", error_of<Keyframe>(R"([0, 1.5, "bezier"])"), "invalid length 3, expected struct Keyframe with 5 elements"},
      {"keyframe time 1000.0", error_of<Keyframe>(R"({"timeUs":1000.0,"value":1,"interpolation":"linear"})"),
       "invalid type: floating point `1000.0`, expected i64"},
      {"keyframe time too big", error_of<Keyframe>(R"({"timeUs":9223372036854775808,"value":1,"interpolation":"linear"})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"keyframe negative time", error_of<Keyframe>(R"({"timeUs":-250000,"value":1,"interpolation":"linear"})"), ""},
      {"easing missing member", error_of<Keyframe>(R"({"timeUs":0,"value":1,"interpolation":"bezier","easing":{"x1":0,"y1":0,"y2":1}})"),
       "missing field `x2`"},
      {"easing short", error_of<Keyframe>(R"([0,1,"bezier",[0,0,1]])"), "invalid length 3, expected struct Easing with 4 elements"},
      {"tangents short", error_of<Keyframe>(R"([0,1,"bezier",null,[null]])"),
       "invalid length 1, expected struct KeyframeTangents with 2 elements"},
      {"tangents empty object", error_of<Keyframe>(R"([0,1,"bezier",null,{}])"), ""},
      {"tangent without weight", error_of<Keyframe>(R"([0,1,"bezier",null,{"out":{"slope":0}}])"), "missing field `weight`"},
      {"tangent short", error_of<Keyframe>(R"([0,1,"bezier",null,{"out":[0]}])"),
       "invalid length 1, expected struct KeyframeTangent with 2 elements"},
  });
}

TEST(EffectRecords, KeyframeFieldsRead) {
  // The positions are timeUs, value, interpolation, easing and tangents. The null holds easing's
  // place so that the tangents land in the fifth.
  Keyframe k = read_ok<Keyframe>(R"([0, 1.5, "bezier", null, {"out": {"slope": 0, "weight": 0.5}}])");
  EXPECT_EQ(k.value, 1.5);
  EXPECT_FALSE(k.easing);
  ASSERT_TRUE(k.tangents);
  // The two handles are independent: one may be given without the other.
  EXPECT_FALSE(k.tangents->in);
  ASSERT_TRUE(k.tangents->out);
  EXPECT_EQ(k.tangents->out->weight, 0.5);

  // An empty tangents object must not collapse into an absent one, unlike the null in the next
  // read.
  Keyframe empty_tangents = read_ok<Keyframe>(R"({"timeUs":0,"value":1,"interpolation":"bezier","tangents":{}})");
  ASSERT_TRUE(empty_tangents.tangents);  // present, without handles
  EXPECT_FALSE(empty_tangents.tangents->in);

  Keyframe null_value = read_ok<Keyframe>(R"({"timeUs":0,"value":null,"interpolation":"hold","tangents":null})");
  // For value, null is data and is kept as a JSON null; for tangents, the same null means the
  // field is absent.
  EXPECT_TRUE(null_value.value.is_null());
  EXPECT_FALSE(null_value.tangents);

  // Two tracks name the same property, one as an object and one as an array. Reading neither
  // merges nor refuses them.
  Effect twice = read_ok<Effect>(R"({"id":"e","kind":"zoom","enabled":true,"parameters":{},"keyframes":[
      {"property":"scale","keyframes":[]},["scale",[[0,2,"linear",null]]]]})");
  ASSERT_EQ(twice.keyframes.size(), 2u);
  // Order is kept too: the second track is still the one holding the keyframe with value 2.
  EXPECT_EQ(twice.keyframes[1].keyframes[0].value, 2);
}

}  // namespace
}  // namespace vexlo::nle
