// Automatic zoom segments and click focus scores, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexlo/presentation/auto_zoom.h"

namespace vexlo::presentation {
namespace {

// Builds a click at `t` milliseconds. The defaults put it in the middle of the frame, so that a
// case spells out only what it is about. The button is a parameter in spite of the function's
// name, since the cases also need "LEFT", "left " and "right".
ClickEvent left(std::uint64_t t, float x = 0.5f, float y = 0.5f, std::string button = "left") {
  return ClickEvent{t, x, y, std::move(button)};
}

TEST(AutoZoomSegments, GroupsAndBoundsFollowTheClicks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<ClickEvent> clicks;
    std::uint64_t duration;
    // Start and end of each segment in milliseconds: 500 before the group's first click to 500
    // after its last, kept within 0 and `duration`. Clicks at 1000, 3500 and 6000 give 500 to
    // 6500; one at 200 would start at -300 and so starts at 0.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  } cases[] = {
      {"no clicks", {}, 10000, {}},
      {"gaps of exactly 2500 make one group", {left(1000), left(3500), left(6000)}, 10000, {{500, 6500}}},
      {"a gap of 2501 splits", {left(1000), left(3501)}, 10000, {{500, 1500}, {3001, 4001}}},
      {"a first click at 200 starts at 0", {left(200)}, 10000, {{0, 700}}},
      {"exactly 500 before the end counts and ends at the end", {left(9500)}, 10000, {{9000, 10000}}},
      {"499 before the end does not count", {left(9501)}, 10000, {}},
      {"after the end does not count", {left(12000)}, 10000, {}},
      {"upper-case LEFT counts", {left(1000, 0.5f, 0.5f, "LEFT")}, 10000, {{500, 1500}}},
      {"mixed-case Left counts", {left(1000, 0.5f, 0.5f, "Left")}, 10000, {{500, 1500}}},
      {"a trailing space does not", {left(1000, 0.5f, 0.5f, "left ")}, 10000, {}},
      {"another button does not", {left(1000, 0.5f, 0.5f, "right")}, 10000, {}},
      {"x of 1.2 is ignored", {left(1000, 1.2f, 0.5f)}, 10000, {}},
      {"y not a number is ignored", {left(1000, 0.5f, nan)}, 10000, {}},
      {"edges 0 and 1 count", {left(1000, 0.0f, 1.0f)}, 10000, {{500, 1500}}},
      {"unsorted input is sorted", {left(6000), left(1000), left(3500)}, 10000, {{500, 6500}}},
  };
  for (const Case& c : cases) {
    const auto segments = build_auto_zoom_segments(c.clicks, {}, c.duration);
    // An assertion and not an expectation, because the loop below indexes both lists by the same
    // `i`.
    ASSERT_EQ(segments.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].startMs, c.expected[i].first) << c.name;
      EXPECT_EQ(segments[i].endMs, c.expected[i].second) << c.name;
      EXPECT_EQ(segments[i].scale, 1.5f) << c.name;
      EXPECT_EQ(segments[i].mode, "auto") << c.name;
    }
  }
}

// Makes `n` samples 150 ms apart, the first at `from` + 150 and already one step away from the
// start. For a click at `from` all of them count: the first lies past the excluded +100, and ten
// samples end at +1500, before the limit of +2000.
std::vector<CursorSample> path(std::uint64_t from, float x0, float y0, float dx, float dy, int n) {
  std::vector<CursorSample> out;
  for (int i = 1; i <= n; ++i)
    out.push_back({from + 150 * static_cast<std::uint64_t>(i), x0 + dx * static_cast<float>(i),
                   y0 + dy * static_cast<float>(i), false});
  return out;
}

// Each case scores one click at 1000, so samples count when their time is above 1100 and at most
// 3000. With fewer than three such samples the score stays at 1100: in the "+100" case the sample
// at 1100 drops out, which leaves two.
TEST(AutoZoomSegments, FocusScoresRankTheCursorAfterTheClick) {
  const ClickEvent click = left(1000, 0.5f, 0.5f);
  struct Case {
    const char* name;
    std::vector<CursorSample> samples;
    std::uint16_t expected;
  } cases[] = {
      {"two samples: 1100 whatever the cursor did", {{1200, 0.9f, 0.9f, true}, {1300, 0.1f, 0.1f, true}}, 1100},
      {"cursor stayed near the click", path(1000, 0.5f, 0.5f, 0.001f, 0.001f, 5), 1100},
      {"x grows by 0.01 a sample: 1300", path(1000, 0.5f, 0.5f, 0.01f, 0.0f, 10), 1300},
      {"y grows by 0.05 a sample: 1200", path(1000, 0.5f, 0.5f, 0.002f, 0.05f, 5), 1200},
      {"equal steps: 900", path(1000, 0.5f, 0.5f, 0.02f, 0.02f, 5), 900},
      {"exactly +100 is not taken", {{1100, 0.6f, 0.5f, true}, {2000, 0.6f, 0.5f, true}, {2500, 0.6f, 0.5f, true}},
       1100},
      {"exactly +2000 is taken", {{2000, 0.6f, 0.5f, true}, {2500, 0.6f, 0.5f, true}, {3000, 0.6f, 0.5f, true}},
       1300},
      {"samples past +2000 are not taken", {{3001, 0.9f, 0.5f, true}, {3002, 0.9f, 0.5f, true}, {3003, 0.9f, 0.5f, true}},
       1100},
  };
  for (const Case& c : cases) EXPECT_EQ(click_focus_score(click, c.samples), c.expected) << c.name;
}

TEST(AutoZoomSegments, TheBestScoredClickCentresItsGroupAndTheFirstWinsTies) {
  // First click: cursor moves right afterwards (1300); second: stays (1100).
  std::vector<CursorSample> samples = path(1000, 0.2f, 0.2f, 0.01f, 0.0f, 10);
  // The clicks are 2000 ms apart, within the 2500 that keeps them in one group. The samples end at
  // 2500, before the second click, so that one has none to be scored by.
  std::vector<ClickEvent> clicks = {left(1000, 0.2f, 0.2f), left(3000, 0.7f, 0.7f)};
  auto segments = build_auto_zoom_segments(clicks, samples, 10000);
  ASSERT_EQ(segments.size(), 1u);
  // The centre is the winning click's own position, so exact equality holds; an average of the two
  // clicks would give 0.45.
  EXPECT_EQ(segments[0].centerX, 0.2f);
  // Equal scores (no samples at all): the earlier one.
  segments = build_auto_zoom_segments(clicks, {}, 10000);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].centerX, 0.2f);
  // A later click with a strictly higher score takes over.
  clicks = {left(1000, 0.7f, 0.7f), left(2000, 0.2f, 0.2f)};
  // The samples run from 2150 to 3500. The first click's span reaches to 3000, so it takes six of
  // them too (2150 to 2900) and must still score lower than the second click.
  samples = path(2000, 0.2f, 0.2f, 0.01f, 0.0f, 10);
  segments = build_auto_zoom_segments(clicks, samples, 10000);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].centerX, 0.2f);
}

}  // namespace
}  // namespace vexlo::presentation
