// The document as the routes draw a cross-dissolve: the clip before the cut
// plays on beneath the incoming one for the incoming fade's length.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "vexlo/nle/export/plan/dissolve_overlap.h"

namespace vexlo::nle::testing {
namespace {

using export_plan::with_overlapped_dissolves;

json::Value transition(const char* kind, std::int64_t length) {
  return json::Value{{"kind", kind}, {"durationUs", length}, {"color", nullptr}};
}

struct OverlapCase {
  const char* name;
  const char* out_kind;  // the first clip's transitionOut, "" for none
  const char* in_kind;   // the second clip's transitionIn, "" for none
  std::int64_t in_length;
  std::uint64_t second_start;    // where the second clip starts (the first ends at 1 s)
  const char* track_kind;
  bool second_listed_first;
  // The first clip's length and source length after, its transitionOut
  // kind after ("" for none), and the order of ids after.
  std::int64_t duration, source_duration;
  const char* out_after;
  std::vector<std::string> order;
};

const OverlapCase kCases[] = {
    {"a dissolve across the cut", "cross-dissolve", "cross-dissolve", 500'000, 1'000'000, "video", false, 1'500'000,
     1'500'000, "", {"c1", "c2"}},
    {"only the incoming side", "", "cross-dissolve", 250'000, 1'000'000, "video", false, 1'250'000, 1'250'000, "",
     {"c1", "c2"}},
    {"longer than the incoming clip", "cross-dissolve", "cross-dissolve", 5'000'000, 1'000'000, "video", false,
     3'000'000, 3'000'000, "", {"c1", "c2"}},
    {"listed after the incoming clip", "cross-dissolve", "cross-dissolve", 500'000, 1'000'000, "overlay", true,
     1'500'000, 1'500'000, "", {"c1", "c2"}},
    {"a fade through a colour", "fade-color", "fade-color", 500'000, 1'000'000, "video", false, 1'000'000, 1'000'000,
     "fade-color", {"c1", "c2"}},
    {"a colour out beside a dissolve in", "fade-color", "cross-dissolve", 500'000, 1'000'000, "video", false,
     1'000'000, 1'000'000, "fade-color", {"c1", "c2"}},
    {"only the outgoing side", "cross-dissolve", "", 500'000, 1'000'000, "video", false, 1'000'000, 1'000'000,
     "cross-dissolve", {"c1", "c2"}},
    {"a gap before the incoming clip", "cross-dissolve", "cross-dissolve", 500'000, 1'200'000, "video", false,
     1'000'000, 1'000'000, "cross-dissolve", {"c1", "c2"}},
    {"a sound track", "audio-crossfade", "cross-dissolve", 500'000, 1'000'000, "audio", false, 1'000'000, 1'000'000,
     "audio-crossfade", {"c1", "c2"}},
    {"a length of zero", "cross-dissolve", "cross-dissolve", 0, 1'000'000, "video", false, 1'000'000, 1'000'000,
     "cross-dissolve", {"c1", "c2"}},
};

class DissolveOverlap : public ::testing::TestWithParam<OverlapCase> {};

void PrintTo(const OverlapCase& c, std::ostream* out) { *out << c.name; }

TEST_P(DissolveOverlap, TheOutgoingClipPlaysOnBeneathTheIncomingFade) {
  const OverlapCase& c = GetParam();
  json::Value first = clip("c1", "a1", 0, 1'000'000);
  if (*c.out_kind) first["transitionOut"] = transition(c.out_kind, c.in_length);
  json::Value second = clip("c2", "a1", c.second_start, 2'000'000, {{"sourceStartUs", 1'000'000}});
  if (*c.in_kind) second["transitionIn"] = transition(c.in_kind, c.in_length);
  ExportDoc d;
  d.sequence({"t1"}, 3'000'000);
  d.track("t1", c.track_kind, c.second_listed_first ? std::vector<json::Value>{second, first}
                                                    : std::vector<json::Value>{first, second});
  const json::Value before = d.doc;
  const json::Value drawn = with_overlapped_dissolves(d.doc);
  EXPECT_EQ(d.doc, before) << "the stored document is left as it is";
  const json::Value& clips = drawn["tracks"]["t1"]["clips"];
  ASSERT_EQ(clips.size(), 2u);
  std::vector<std::string> order;
  for (const json::Value& k : clips) order.push_back(k["id"].get<std::string>());
  EXPECT_EQ(order, c.order);
  const json::Value& a = clips[order[0] == "c1" ? 0 : 1];
  const json::Value& b = clips[order[0] == "c1" ? 1 : 0];
  EXPECT_EQ(a["durationUs"].get<std::int64_t>(), c.duration);
  EXPECT_EQ(a["sourceDurationUs"].get<std::int64_t>(), c.source_duration);
  EXPECT_EQ(a["sourceStartUs"], 0);
  if (*c.out_after) {
    EXPECT_EQ(a["transitionOut"]["kind"], c.out_after);
  } else {
    EXPECT_TRUE(!a.contains("transitionOut") || a["transitionOut"].is_null()) << a["transitionOut"].dump();
  }
  // The incoming clip, the sequence and its length stay as they were; an
  // incoming clip laid over the one before says so on its fade (its card
  // casts no shadow there).
  json::Value laid = second;
  if (c.duration != 1'000'000) laid["transitionIn"][export_plan::kOverPreviousKey] = true;
  EXPECT_EQ(b, laid);
  EXPECT_EQ(drawn["sequences"], before["sequences"]);
}

INSTANTIATE_TEST_SUITE_P(Cuts, DissolveOverlap, ::testing::ValuesIn(kCases));

// A clip at twice the speed reads twice the extra stretch of its media.
TEST(DissolveOverlapSpeed, TheSourceRangeGrowsAtTheClipsSpeed) {
  json::Value first = clip("c1", "a1", 0, 1'000'000, {{"speed", 2}, {"sourceDurationUs", 2'000'000}});
  json::Value second = clip("c2", "a1", 1'000'000, 1'000'000,
                            {{"transitionIn", transition("cross-dissolve", 400'000)}});
  ExportDoc d;
  d.sequence({"t1"}, 2'000'000);
  d.track("t1", "video", {first, second});
  const json::Value drawn = with_overlapped_dissolves(d.doc);
  EXPECT_EQ(drawn["tracks"]["t1"]["clips"][0]["durationUs"], 1'400'000);
  EXPECT_EQ(drawn["tracks"]["t1"]["clips"][0]["sourceDurationUs"], 2'800'000);
}

// A cut is found from whole numbers only: a length or time of another type
// finds none and leaves the track as it is; a start left out is the
// timeline's, where the graph draws that clip.
TEST(DissolveOverlapValues, OnlyWholeNumbersFindTheCut) {
  const struct {
    const char* name;
    std::function<void(json::Value& first, json::Value& second)> change;
    std::int64_t first_length;  // the first clip's length after
  } cases[] = {
      {"as made", [](json::Value&, json::Value&) {}, 1'400'000},
      {"fade length written as a text",
       [](json::Value&, json::Value& b) { b["transitionIn"]["durationUs"] = "400000"; }, 1'000'000},
      {"negative fade length", [](json::Value&, json::Value& b) { b["transitionIn"]["durationUs"] = -400000; },
       1'000'000},
      {"fade kind that is not a text", [](json::Value&, json::Value& b) { b["transitionIn"]["kind"] = 3; }, 1'000'000},
      {"incoming length written as a text", [](json::Value&, json::Value& b) { b["durationUs"] = "1000000"; },
       1'000'000},
      {"outgoing length written as a text", [](json::Value& a, json::Value&) { a["durationUs"] = "1000000"; },
       -1},
      {"incoming start written as a text", [](json::Value&, json::Value& b) { b["timelineStartUs"] = "1000000"; },
       1'000'000},
      {"outgoing start left out", [](json::Value& a, json::Value&) { a.erase("timelineStartUs"); }, 1'400'000},
  };
  for (const auto& c : cases) {
    json::Value first = clip("c1", "a1", 0, 1'000'000);
    json::Value second = clip("c2", "a1", 1'000'000, 1'000'000, {{"transitionIn", transition("cross-dissolve", 400'000)}});
    c.change(first, second);
    ExportDoc d;
    d.sequence({"t1"}, 2'000'000);
    d.track("t1", "video", {first, second});
    const json::Value drawn = with_overlapped_dissolves(d.doc);
    const json::Value& length = drawn["tracks"]["t1"]["clips"][0]["durationUs"];
    if (c.first_length < 0) {
      EXPECT_EQ(drawn, d.doc) << c.name;
    } else {
      EXPECT_EQ(length, c.first_length) << c.name;
    }
  }
}

}  // namespace
}  // namespace vexlo::nle::testing
