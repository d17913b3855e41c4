// The spring step and the redrawn cursor at one instant.
#include <gtest/gtest.h>

#include <cmath>

#include "vexlo/nle/document/cursor.h"

namespace vexlo::nle {
namespace {

// Arguments run damping ratio, frequency, position, velocity, target, time step. The ratios 0.5, 1
// and 2 pick the under, critically and overdamped solutions, and a zero step has to give back the
// start position in each, even with a velocity of 1.
TEST(SpringStep, Cases) {
  EXPECT_DOUBLE_EQ(spring_step(0.5, 20, 0.3, 1, 1, 0).position, 0.3);
  EXPECT_DOUBLE_EQ(spring_step(1, 20, 0.3, 0, 1, 0).position, 0.3);
  EXPECT_DOUBLE_EQ(spring_step(2, 20, 0.3, 0, 1, 0).position, 0.3);
  // Critically damped exactly at 1: e^(-wt)(d + w d t) for v = 0.
  const SpringState critical = spring_step(1, 10, 0, 0, 1, 0.1);
  // With w = 10 and t = 0.1 the product is 1, so the expected position is 1 - 2/e, about 0.264.
  EXPECT_NEAR(critical.position, 1 - std::exp(-1.0) * 2, 1e-12);
  // Underdamped oscillates about the target.
  bool overshot = false;
  SpringState s{0, 0};
  // 200 steps of 0.01 cover 2 seconds. The first peak, about 1.16, comes near 0.18 s, and by the
  // end the envelope e^(-0.5 * 20 * 2) is far below the 1e-3 tolerance.
  for (int i = 0; i < 200; ++i) {
    s = spring_step(0.5, 20, s.position, s.velocity, 1, 0.01);
    overshot = overshot || s.position > 1;
  }
  EXPECT_TRUE(overshot);
  EXPECT_NEAR(s.position, 1, 1e-3);
  // Overdamped never passes the target, even pushed towards it.
  s = SpringState{0, 50};
  // From a distance of 1, the exact overdamped solution crosses the target once the start velocity
  // exceeds 20 * (2 + sqrt(3)), about 74.6. The 50 used here stays below that limit.
  for (int i = 0; i < 200; ++i) {
    s = spring_step(2, 20, s.position, s.velocity, 1, 0.01);
    ASSERT_LE(s.position, 1);
  }
  // A huge step drives growing and decaying exponentials to infinity and zero, whose product would
  // be NaN, so finiteness is checked as well as the settled value.
  const SpringState far = spring_step(2, 20, 0, 0, 1, 1e6);
  EXPECT_TRUE(std::isfinite(far.position));
  EXPECT_NEAR(far.position, 1, 1e-9);
}

// Sample and click times are in milliseconds, while evaluate_cursor_effect takes microseconds:
// 50000 falls halfway between the samples at 0 and 100. The cursor rests at (0.4, 0.6) from 100 to
// 2000, so later tests can look at clicks without movement.
TelemetryData path(std::vector<TelemetryClick> clicks = {}) {
  TelemetryData t;
  t.cursorSamples = {{0, 0.2, 0.2, true}, {100, 0.4, 0.6, false}, {2000, 0.4, 0.6, true}};
  t.clicks = std::move(clicks);
  return t;
}

// Expects a JSON object, since each key and its value is copied into the map.
ParameterMap params(json::Value object) {
  ParameterMap p;
  for (auto& [key, value] : object.items()) p[key] = value;
  return p;
}

TEST(CursorEffect, RecordedPathWithoutSmoothing) {
  // Halfway between (0.2, 0.2) and (0.4, 0.6) is (0.3, 0.4). With smoothing at 0 the velocity
  // stays 0 although the recorded path is moving.
  auto state = evaluate_cursor_effect(path(), 50000, params({{"smoothing", 0}}), {}, 1000, 1000);
  ASSERT_TRUE(state);
  EXPECT_NEAR(state->position.first, 0.3, 1e-12);
  EXPECT_NEAR(state->position.second, 0.4, 1e-12);
  EXPECT_FALSE(state->visible);  // f = 0.5: the later sample's visibility
  EXPECT_EQ(state->velocity.first, 0);
  EXPECT_EQ(state->scale, 1.65);
  EXPECT_EQ(state->style, "vexlo");
  EXPECT_EQ(state->rotation, 0);
  EXPECT_TRUE(state->rings.empty());
  // Without samples there is no state at all, rather than a hidden cursor.
  EXPECT_FALSE(evaluate_cursor_effect(TelemetryData{}, 0, {}, {}, 0, 0));
}

TEST(CursorEffect, SmoothedPathLagsAndBlurs) {
  auto state = evaluate_cursor_effect(path(), 80000, {}, {}, 1920, 1080);
  ASSERT_TRUE(state);
  EXPECT_LT(state->position.first, 0.36);  // behind the recorded 0.36
  EXPECT_GT(state->position.first, 0.2);
  EXPECT_GT(state->velocity.first, 0);
  const double speed = std::hypot(state->velocity.first, state->velocity.second);
  // The default blur factor is 0.4. The calls below share the same path, instant and frame size,
  // so this speed is valid for them too.
  EXPECT_NEAR(state->motionBlur, speed * 0.4 * 0.08, 1e-9);
  // A setting of 40 acts as a factor of 2, five times the default, not as 40.
  auto tenths = evaluate_cursor_effect(path(), 80000, params({{"motionBlur", 40}}), {}, 1920, 1080);
  EXPECT_NEAR(tenths->motionBlur, speed * 2 * 0.08, 1e-9);
  auto none = evaluate_cursor_effect(path(), 80000, params({{"motionBlur", 0}}), {}, 1920, 1080);
  EXPECT_EQ(none->motionBlur, 0);
  auto sway = evaluate_cursor_effect(path(), 80000, params({{"sway", true}, {"swayAmount", 5}}), {}, 1920, 1080);
  EXPECT_GT(sway->rotation, 0);
  EXPECT_LE(sway->rotation, 0.17453292519943295 * 2 * 3);
  // The sample at time 0 is visible, so the false comes from showCursor. A state is still
  // returned, even for a 0 by 0 frame.
  auto hidden = evaluate_cursor_effect(path(), 0, params({{"showCursor", false}}), {}, 0, 0);
  EXPECT_FALSE(hidden->visible);
}

TEST(CursorEffect, PressFigures) {
  // The upper case button name must count as a left click. At 1000 ms the press is 100 ms old,
  // which puts k at sin(100 pi / 350).
  const TelemetryData t = path({{900, 0.4, 0.6, "LEFT"}});
  auto squash = evaluate_cursor_effect(t, 1000000, {}, {}, 100, 100);
  const double k = std::sin(M_PI * 100.0 / 350.0);
  EXPECT_NEAR(k, 0.7818, 1e-4);
  // 1 - 0.28 * 0.7818 is about 0.781, above the 0.72 floor, so the floor does not act here.
  EXPECT_NEAR(squash->scale, 1.65 * std::max(1 - 0.28 * k, 0.72), 1e-12);
  EXPECT_NEAR(squash->scale / 1.65, 0.781, 1e-3);
  auto magnify = evaluate_cursor_effect(t, 1000000, {}, params({{"magnify", true}}), 100, 100);
  EXPECT_NEAR(magnify->scale / 1.65, 1.149, 1e-3);
  auto right = evaluate_cursor_effect(path({{900, 0.4, 0.6, "right"}}), 1000000, {}, {}, 100, 100);
  EXPECT_EQ(right->scale, 1.65);
  auto disabled = evaluate_cursor_effect(t, 1000000, {}, params({{"clicksEnabled", false}}), 100, 100);
  EXPECT_EQ(disabled->scale, 1.65);
  EXPECT_TRUE(disabled->rings.empty());
}

TEST(CursorEffect, Rings) {
  const TelemetryData t = path({{900, 0.4, 0.6, "left"}});
  EXPECT_TRUE(evaluate_cursor_effect(t, 1000000, {}, {}, 100, 100)->rings.empty());  // age 100 - 175 < 0
  // A ring starts 175 ms after its click: 900 + 175 = 1075 ms is ring age 0, hence radius 0 and
  // the starting opacity of 0.6.
  auto first = evaluate_cursor_effect(t, 1075000, {}, params({{"color", "#ABCDEF"}}), 100, 100);
  ASSERT_EQ(first->rings.size(), 1u);
  EXPECT_EQ(first->rings[0].strokeWidth, 2);
  EXPECT_EQ(first->rings[0].primaryRadius, 0);
  EXPECT_EQ(first->rings[0].primaryOpacity, 0.6);
  EXPECT_EQ(first->rings[0].color, "#ABCDEF");
  EXPECT_EQ(first->rings[0].style, "ring");
  // The final g is not a hex digit, so the whole colour is replaced by the default.
  auto bad_color = evaluate_cursor_effect(t, 1075000, {}, params({{"color", "#abcdeg"}}), 100, 100);
  EXPECT_EQ(bad_color->rings[0].color, "#71ad91");
  auto pulse = evaluate_cursor_effect(t, 1075000, {}, params({{"style", "pulse"}}), 100, 100);
  // 0.45 * 24 * 1.65 is 17.82, which beats the minimum of 10. Unlike the ring, a pulse has a
  // radius from its first instant.
  EXPECT_DOUBLE_EQ(pulse->rings[0].primaryRadius, std::max(0.45 * 24 * 1.65, 10.0));
  EXPECT_EQ(pulse->rings[0].fillOpacity, 0.14);
  auto none = evaluate_cursor_effect(t, 1075000, {}, params({{"style", "none"}}), 100, 100);
  EXPECT_TRUE(none->rings.empty());
  EXPECT_NE(none->scale, 1.65);  // the press still acts

  std::vector<TelemetryClick> six;
  // Each click gets its own x, so the surviving rings can be traced back: 0.2 to 0.5 are the last
  // four clicks, oldest first.
  for (int i = 0; i < 6; ++i) six.push_back({1000.0 + 20 * i, 0.1 * i, 0.5, "left"});
  auto crowded = evaluate_cursor_effect(path(six), 1400000, {}, {}, 100, 100);
  ASSERT_EQ(crowded->rings.size(), 4u);
  EXPECT_NEAR(crowded->rings.front().x, 0.2, 1e-12);
  EXPECT_NEAR(crowded->rings.back().x, 0.5, 1e-12);
}

TEST(CursorEffect, SnapHoldsThePathAroundClicks) {
  // Clicks switched off still pull the smoothed cursor onto the recorded path.
  const TelemetryData t = path({{80, 0.36, 0.52, "left"}});
  // At this same instant SmoothedPathLagsAndBlurs, which has no click, requires x to stay below
  // 0.36.
  auto snapped = evaluate_cursor_effect(t, 80000, {}, params({{"clicksEnabled", false}}), 1000, 1000);
  EXPECT_NEAR(snapped->position.first, 0.36, 1e-12);
  EXPECT_NEAR(snapped->position.second, 0.52, 1e-12);
}

TEST(CursorEffect, CaptureSegmentsBoundTheSamples) {
  TelemetryData t = path();
  t.captureSegments = {{0, {}, {}, {}, {}}, {100, {}, {}, {}, {}}, {3000, {}, {}, {}, {}}};
  auto at_start = evaluate_cursor_effect(t, 100000, params({{"smoothing", 0}}), {}, 100, 100);
  ASSERT_TRUE(at_start);
  EXPECT_NEAR(at_start->position.first, 0.4, 1e-12);  // the sample at 100 belongs to the segment starting there
  EXPECT_FALSE(evaluate_cursor_effect(t, 3500000, {}, {}, 100, 100));  // no sample after 3000 ms
  // Samples out of order never read outside the list.
  TelemetryData unsorted = path();
  std::swap(unsorted.cursorSamples[0], unsorted.cursorSamples[2]);
  unsorted.captureSegments = t.captureSegments;
  // The results are ignored because the order of the samples gives them no meaning. The times
  // reach the first segment, its border at 100 ms and the second segment.
  for (std::int64_t us : {0, 50000, 100000, 1000000, 2500000}) evaluate_cursor_effect(unsorted, us, {}, {}, 0, 0);
}

}  // namespace
}  // namespace vexlo::nle
