/*
 * Checks two lookups on generic JSON: finding a clip id through a list of track names, and
 * gathering the distinct ids in a list. Both pass over elements of the wrong type.
 */
#include "vexlo/nle/document/timeline_lookup.h"

#include <gtest/gtest.h>

namespace vexlo::nle {
namespace {

json::Value doc(const char* text) { return json::Value::parse(text); }

TEST(TimelineLookup, FirstClipIdFromTheLastNamedTrackWithOne) {
  const json::Value d = doc(R"({"tracks":{
      "a":{"clips":[{"name":"no id"},{"id":7},{"id":"a1"},{"id":"a2"}]},
      "b":{"clips":[]},
      "c":{"clips":[{"id":3}]},
      "x/y":{"clips":[{"id":"slash"}]},
      "x":{"y":{"clips":[{"id":"nested"}]}},
      "t~1":{"clips":[{"id":"tilde"}]},
      "t/":{"clips":[{"id":"wrong"}]}}})");
  struct Case {
    std::vector<json::Value> tracks;
    std::optional<std::string> id;
  };
  // Names are not treated as paths: "x/y" must not reach "nested", nor "t~1" be decoded to "t/".
  const Case cases[] = {
      {{"a", "b"}, "a1"},
      {{"b", "a"}, "a1"},
      {{"a", "c"}, "a1"},          // a track whose clips carry no string id is passed over
      {{"a", 5, nullptr}, "a1"},   // elements that are not strings are skipped
      {{"missing"}, std::nullopt},
      {{}, std::nullopt},
      {{"x/y"}, "slash"},          // the name is one token
      {{"t~1"}, "tilde"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_clip_id_in_tracks(d, c.tracks), c.id);
  // Tracks may also be an array, with "0" as its index, but clips must not be an object.
  EXPECT_EQ(first_clip_id_in_tracks(doc(R"({"tracks":[{"clips":[{"id":"i0"}]}]})"), {"0"}), "i0");
  EXPECT_EQ(first_clip_id_in_tracks(doc(R"({"tracks":{"a":{"clips":{"id":"x"}}}})"), {"a"}), std::nullopt);
}

TEST(TimelineLookup, CollectsStringIdsOfObjects) {
  // The repeated "a" is stored once.
  const json::Value list = doc(R"([{"id":"a"},{"id":"b"},{"id":"a"},{"id":4},"id",null,{"name":"c"}])");
  EXPECT_EQ(collect_string_ids(list.get<std::vector<json::Value>>()), (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vexlo::nle
