/*
 * Runs three walks over the tracks of one small project document: the first frame effect found, a
 * count of bordered frames, and an iterator over enabled clips. Each walk takes an ordered list of
 * track ids, which may hold numbers and unknown names, and looks the tracks up in the document.
 * Flags are strict: text in "visible", "solo" or "enabled", or the number 0 in "visible", leaves
 * the default in force.
 */
#include <gtest/gtest.h>

#include "vexlo/nle/export/plan/track_rules.h"

namespace {

using vexlo::json::Value;
using namespace vexlo::nle;
using vexlo::nle::export_plan::VideoClipWalk;
using vexlo::nle::export_plan::filter_visible_tracks;
using vexlo::nle::export_plan::filter_visible_video_tracks;
using vexlo::nle::export_plan::find_visible_video_track;

Value frame(bool border, double width, const char* style) {
  return Value{{"kind", "background"}, {"enabled", true},
               {"parameters", {{"borderEnabled", border}, {"borderWidth", width}, {"borderStyle", style}}}};
}
// A null `enabled` leaves the member out, so a clip without the flag differs from one whose flag
// is false or no boolean.
Value clip(const char* id, Value effects = Value::array(), Value enabled = nullptr) {
  Value c{{"id", id}, {"effects", std::move(effects)}};
  if (!enabled.is_null()) c["enabled"] = std::move(enabled);
  return c;
}

Value document() {
  Value tracks = Value::object();
  tracks["hidden"] = {{"kind", "video"}, {"visible", false}, {"clips", Value::array({clip("h1", Value::array({frame(true, 10, "watercolor")}))})}};
  tracks["audio"] = {{"kind", "audio"}, {"visible", "false"}, {"clips", Value::array({clip("a1", Value::array({frame(true, 10, "watercolor")}))})}};
  tracks["video"] = {{"kind", "video"}, {"visible", 0}, {"solo", "true"},
                     {"clips", Value::array({clip("v1", Value::array(), false),
                                               clip("v2", Value::array({frame(true, 0, "liquid-glass")}), "no"),
                                               clip("v3", Value::array({frame(true, 8, "liquid-glass")}))})}};
  tracks["overlay"] = {{"kind", "overlay"}, {"solo", true},
                       {"clips", Value::array({clip("o1", Value::array({frame(true, 4, "watercolor")})),
                                               clip("o2", Value::array({frame(true, 4, "light-glass")})),
                                               clip("o3", Value::array({frame(true, 4, "dark-glass")}))})}};
  tracks["odd"] = {{"kind", "video"}, {"clips", Value{{"x", clip("x1")}}}};
  tracks["video2"] = {{"kind", "video"}, {"clips", Value::array({clip("w1")})}};
  Value doc = Value::object();
  doc["tracks"] = tracks;
  return doc;
}

TEST(TrackWalks, FirstFrameEffect) {
  const Value doc = document();
  const Value ids = Value::array({"hidden", 7, "missing", "audio", "video"});
  auto first = filter_visible_tracks(&ids, doc, false);
  ASSERT_TRUE(first);  // the audio track takes part: its "visible" is a string
  EXPECT_EQ(first->borderStyle, "watercolor");
  EXPECT_FALSE(filter_visible_tracks(&ids, doc, true));  // "solo": "true" is no solo
  const Value overlay_ids = Value::array({"audio", "overlay"});
  // The audio frame is 10 wide, so a width of 4 shows that the audio track, which has no solo
  // flag, was skipped.
  EXPECT_EQ(filter_visible_tracks(&overlay_ids, doc, true)->borderWidth, 4);
}

TEST(TrackWalks, GlassBorderCount) {
  const Value doc = document();
  const Value ids = Value::array({"hidden", "audio", "video", "overlay", "odd", 3});
  // The last argument is a running count that the walk adds to: two matches turn 5 into 7.
  EXPECT_EQ(filter_visible_video_tracks(&ids, doc, false, 5), 5u + 1 + 1);  // v3 and o1
  EXPECT_EQ(filter_visible_video_tracks(&ids, doc, true, 0), 1u);           // only the overlay is solo
}

TEST(TrackWalks, EnabledClipsOfVisibleVideoTracks) {
  const Value doc = document();
  const Value ids = Value::array({"hidden", "overlay", 1, "video", "odd", "missing", "video2"});
  // The walk keeps pointers to the list and the document, so both must outlive it, and it
  // remembers its place between calls.
  VideoClipWalk walk{&ids, &doc};
  std::vector<std::string> seen;
  while (const Value* c = find_visible_video_track(walk)) seen.push_back((*c)["id"].get<std::string>());
  // v1 is disabled by a real false, while the text "no" leaves v2 enabled; the map under "odd" is
  // passed over.
  EXPECT_EQ(seen, (std::vector<std::string>{"v2", "v3", "w1"}));
  EXPECT_EQ(find_visible_video_track(walk), nullptr);
}

}  // namespace
