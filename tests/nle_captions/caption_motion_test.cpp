/*
 * Pins how a caption's style object turns into a CaptionMotion, what that motion shows at a given
 * age, and at which instants it is sampled. Styles are parsed from JSON text and go through
 * build_caption_motion, whose result feeds the evaluation and the sampling. Rasters take a
 * separate road: lists built in memory go to check_caption_raster_list, while JSON documents go to
 * read_caption_rasters in object or array form. Times are in microseconds, except in style keys
 * ending in Ms.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vexlo/nle/captions/caption_motion.h"
#include "vexlo/nle/captions/caption_raster.h"

namespace vexlo::nle {

using vexlo::nle::captions::CaptionAnimationState;
using vexlo::nle::captions::CaptionMotion;
using vexlo::nle::captions::CaptionPop;
using vexlo::nle::captions::CaptionRaster;
using vexlo::nle::captions::CaptionRasterProblem;
using vexlo::nle::captions::build_caption_motion;
using vexlo::nle::captions::caption_animation_sample_times;
using vexlo::nle::captions::check_caption_raster_list;
using vexlo::nle::captions::ease_caption_progress;
using vexlo::nle::captions::evaluate_caption_animation;
using vexlo::nle::captions::read_caption_rasters;

namespace {

// Takes value() straight from the parse result, so a literal passed here must be well-formed JSON.
json::Value j(const char* text) { return json::parse_value(text).value(); }

TEST(CaptionMotion, StyleKeys) {
  CaptionMotion slide = build_caption_motion(j(R"({"animation":"slide"})"));
  EXPECT_TRUE(slide.legacy);
  EXPECT_EQ(slide.distance, 28);
  EXPECT_EQ(slide.exit, "fade");
  // The presence of wordStagger, even as "none", ends the legacy reading, and the default distance
  // drops from 28 to 10.
  CaptionMotion newer = build_caption_motion(j(R"({"animation":"slide","wordStagger":"none"})"));
  EXPECT_FALSE(newer.legacy);
  EXPECT_EQ(newer.distance, 10);
  EXPECT_FALSE(newer.stagger);
  struct Row {
    const char* style;
    double duration;
  };
  // Milliseconds are rounded to a whole number before conversion, so 12.5 gives 13,000 and not
  // 12,500. 5000 ms is cut to 3,000,000 us, a negative length becomes 0, and a number inside a
  // string is not parsed but leaves the default of 180,000.
  for (const Row& r : {Row{R"({"animationDurationMs":5000})", 3'000'000}, Row{R"({"animationDurationMs":12.5})", 13'000},
                       Row{R"({"animationDurationMs":-3})", 0}, Row{R"({"animationDurationMs":"9"})", 180'000}}) {
    EXPECT_EQ(build_caption_motion(j(r.style)).durationUs, r.duration) << r.style;
  }
  // Out-of-range numbers are pulled to the nearest limit, while a value of the wrong type, here a
  // string for a flag, leaves the default.
  const CaptionMotion m = build_caption_motion(j(R"({"animationScale":0,"animationDistance":1000,"animationOpacity":"no"})"));
  EXPECT_DOUBLE_EQ(m.fromScale, 0.1);
  EXPECT_EQ(m.distance, 400);
  EXPECT_TRUE(m.fade);
  // An entry of "none" also switches off the exit, even when the style asks for one by name.
  EXPECT_EQ(build_caption_motion(j(R"({"animation":"none","exitAnimation":"zoom"})")).exit, "none");
  EXPECT_EQ(build_caption_motion(j(R"({"animation":"pop"})")).exit, "fade");
  const CaptionMotion empty = build_caption_motion(j("{}"));
  EXPECT_EQ(empty.entry, "fade");
  EXPECT_EQ(empty.easing, "cubic");
  EXPECT_EQ(empty.exitUs, 120000);
  EXPECT_TRUE(build_caption_motion(j(R"({"wordStagger":"word"})")).stagger);
}

TEST(CaptionMotion, EasingAndEvaluation) {
  // An unknown name must still give a curve that runs from 0 to 1, or a caption would not settle
  // in its place.
  for (const char* name : {"back", "linear", "smooth", "cubic", "other"}) {
    EXPECT_NEAR(ease_caption_progress(name, 0), 0, 1e-12) << name;
    EXPECT_NEAR(ease_caption_progress(name, 1), 1, 1e-12) << name;
  }
  // "back" overshoots: it passes 1 between 0.36 and 0.38 and is near 1.1 at 0.58 before it returns
  // to 1. Callers must not assume that eased progress stays within 0 to 1.
  EXPECT_LT(ease_caption_progress("back", 0.36), 1);
  EXPECT_GT(ease_caption_progress("back", 0.38), 1);
  EXPECT_NEAR(ease_caption_progress("back", 0.58), 1.1, 0.001);
  EXPECT_DOUBLE_EQ(ease_caption_progress("smooth", 0.5), 0.5);

  CaptionMotion pop = build_caption_motion(j(R"({"animation":"pop","exitAnimation":"none"})"));
  // The second argument is the age and the third the time left; 1e9 left keeps the exit out of the
  // result. Pop reaches full opacity at 5/9 of its entry, so one microsecond earlier it is still
  // below 1.
  EXPECT_LT(evaluate_caption_animation(pop, pop.durationUs * 5 / 9 - 1, 1e9).opacity, 1);
  EXPECT_DOUBLE_EQ(evaluate_caption_animation(pop, pop.durationUs * 5 / 9, 1e9).opacity, 1);
  pop.fade = false;
  EXPECT_DOUBLE_EQ(evaluate_caption_animation(pop, 0, 1e9).opacity, 1);
  EXPECT_DOUBLE_EQ(evaluate_caption_animation(pop, 0, 1e9).scale, 0.82);

  // With zero lengths there is no ramp to divide by: the caption is fully shown at age 0, even
  // with no time left, and hidden one microsecond earlier.
  CaptionMotion instant = build_caption_motion(j(R"({"animationDurationMs":0,"exitDurationMs":0})"));
  EXPECT_DOUBLE_EQ(evaluate_caption_animation(instant, 0, 0).opacity, 1);
  EXPECT_DOUBLE_EQ(evaluate_caption_animation(instant, -1, 0).opacity, 0);

  const CaptionMotion fade = build_caption_motion(j("{}"));
  // The caption lives 100 ms, shorter than its 180 ms entry and 120 ms exit, so both ramps apply
  // at once and the lower one wins. The highest point is at 60,000, where 60/180 and 40/120 are
  // both one third.
  for (double t = 0; t <= 100000; t += 10000) {
    const double o = evaluate_caption_animation(fade, t, 100000 - t).opacity;
    EXPECT_DOUBLE_EQ(o, std::min(t / 180000, (100000 - t) / 120000));
    EXPECT_LT(o, 1);
  }
  const CaptionMotion slide = build_caption_motion(j(R"({"animation":"slide","animationDirection":"left","animationDistance":50})"));
  const CaptionAnimationState start = evaluate_caption_animation(slide, 0, 1e9);
  EXPECT_DOUBLE_EQ(start.offsetX, 50);  // starts behind its place, travels left
  EXPECT_DOUBLE_EQ(start.offsetY, 0);
}

TEST(CaptionMotion, SampleTimes) {
  const CaptionMotion m = build_caption_motion(j("{}"));
  std::vector<std::int64_t> expected;
  // The grid step is 20,000, so this loop already ends on 180,000 and the push after it adds a
  // duplicate.
  for (std::int64_t t = 0; t <= 180000; t += 20000) expected.push_back(t);
  expected.push_back(180000);
  // The default exit takes 120,000, so its samples start at 1,000,000 - 120,000 = 880,000. Nothing
  // is sampled between entry and exit, where the caption does not change.
  for (std::int64_t t = 880000; t <= 1000000; t += 20000) expected.push_back(t);
  // std::unique drops neighbouring equals, which suffices because the list is ascending.
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(caption_animation_sample_times(m, 0, 1000000, 0, 1000000, 1), expected);
  // Only the instants inside the window are kept; a slow clip stretches the entry.
  EXPECT_EQ(caption_animation_sample_times(m, 100000, 150000, 0, 1000000, 1),
            (std::vector<std::int64_t>{100000, 120000, 140000, 150000}));
  // At speed 0.5 the 180,000 entry covers 360,000 on the timeline, so this window lies wholly
  // inside it.
  EXPECT_EQ(caption_animation_sample_times(m, 350000, 360000, 0, 1000000, 0.5),
            (std::vector<std::int64_t>{350000, 360000}));
  // The window's end is sampled even when the entry is already over, or when it is off the grid,
  // like 150,000 above.
  EXPECT_EQ(caption_animation_sample_times(m, 340000, 400000, 0, 1000000, 0.5).back(), 400000);
  CaptionMotion none = m;
  // The durations keep their defaults here; the names alone switch the sampling off, leaving the
  // two ends of the window.
  none.entry = none.exit = "none";
  EXPECT_EQ(caption_animation_sample_times(none, 0, 1000000, 0, 1000000, 1), (std::vector<std::int64_t>{0, 1000000}));
}

// Gives a raster that passes the checks when start is below end, so a test can spoil one field and
// know what caused the refusal.
CaptionRaster raster(std::uint64_t start, std::uint64_t end) {
  CaptionRaster r;
  r.clipId = "c";
  r.startUs = start;
  r.endUs = end;
  r.animation = "fade";
  r.rect = {0, 0, 100, 40};
  r.png = "AAAA";
  return r;
}

TEST(CaptionRaster, Checks) {
  EXPECT_FALSE(check_caption_raster_list({raster(0, 100), raster(100, 200)}));
  // Seventeen rasters on one span are too many at the same moment; sixteen are still accepted.
  std::vector<CaptionRaster> many(17, raster(0, 10));
  EXPECT_EQ(check_caption_raster_list(many), CaptionRasterProblem::Overlap);
  many.pop_back();
  EXPECT_FALSE(check_caption_raster_list(many));
  CaptionRaster wide = raster(0, 1);
  wide.rect[2] = 8193;
  CaptionRaster still = raster(0, 1);
  still.speed = 0;
  CaptionRaster peaked = raster(0, 1);
  peaked.pop = CaptionPop{0, 1.6, {0, 0}, 1000};
  CaptionRaster empty = raster(5, 5);
  // Each bad raster is checked in a list of its own, so one refusal cannot hide that another was
  // let through.
  for (const CaptionRaster& bad : {wide, still, peaked, empty}) {
    EXPECT_EQ(check_caption_raster_list({bad}), CaptionRasterProblem::Geometry);
  }
  // These rasters also overlap far beyond sixteen, yet the answer is Budget: the list's size is
  // judged before the overlap.
  EXPECT_EQ(check_caption_raster_list(std::vector<CaptionRaster>(10001, raster(0, 1))), CaptionRasterProblem::Budget);
}

TEST(CaptionRaster, ReadsTheDocumentList) {
  // A document without the key reads as an empty list, not as an error.
  auto none = read_caption_rasters(j(R"({"format":"x"})"));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // ageStartUs may be negative, and an explicit null for motion reads as absent.
  auto list = read_caption_rasters(j(R"({"_captionRasters":[{"clipId":"c","startUs":0,"endUs":10,"ageStartUs":-5,
      "ageEndUs":10,"speed":1,"animation":"pop","pivot":[1,2],"rect":[0,0,10,10],"png":"AAAA","motion":null,
      "pop":{"startUs":0,"peak":1.2,"pivot":[0,0],"durationUs":1000}}]})"));
  ASSERT_TRUE(list.ok()) << list.error().message;
  EXPECT_EQ((*list)[0].ageStartUs, -5);
  EXPECT_FALSE((*list)[0].motion);
  EXPECT_TRUE((*list)[0].pop);
  EXPECT_FALSE(read_caption_rasters(j(R"({"_captionRasters":[{"clipId":"c","startUs":-1}]})")).ok());
  EXPECT_FALSE(read_caption_rasters(j(R"({"_captionRasters":{}})")).ok());
  EXPECT_FALSE(read_caption_rasters(j(R"({"_captionRasters":[{"clipId":"c","startUs":0,"endUs":10,"ageStartUs":0,
      "ageEndUs":10,"speed":1,"animation":"pop","pivot":[1],"rect":[0,0,10,10],"png":""}]})")).ok());
}

TEST(CaptionRaster, ArrayFormMayEndBeforeMotionAndPop) {
  // Holds the ten required values and leaves the array open, so that each row can end it at a
  // different point.
  const std::string head = R"(["c",0,10,-5,10,1,"pop",[1,2],[0,0,10,10],"AAAA")";
  const std::string pop = R"([0,1.2,[0,0],1000])";
  struct Row {
    std::string list, failure;  // empty failure: reads
    bool motion, pop;
  };
  // Position decides the meaning: motion is the eleventh element and pop the twelfth, so a pop
  // without motion needs a null before it. Ten to twelve elements read; nine and thirteen fail,
  // each with its own message.
  const Row rows[] = {
      {"[" + head + "]]", "", false, false},
      {"[" + head + ",null]]", "", false, false},
      {"[" + head + ",null," + pop + "]]", "", false, true},
      {"[" + head + ",null,null]]", "", false, false},
      {"[" + head + ",null,null,1]]", "invalid length 13, expected fewer elements in array", false, false},
      {R"([["c",0,10,-5,10,1,"pop",[1,2],[0,0,10,10]]])", "invalid length 9, expected struct CaptionRaster with 12 elements",
       false, false},
  };
  for (const Row& row : rows) {
    auto list = read_caption_rasters(j(("{\"_captionRasters\":" + row.list + "}").c_str()));
    if (!row.failure.empty()) {
      ASSERT_FALSE(list.ok()) << row.list;
      EXPECT_EQ(list.error().message, row.failure);
      continue;
    }
    ASSERT_TRUE(list.ok()) << row.list << ": " << list.error().message;
    EXPECT_EQ((*list)[0].png, "AAAA");
    EXPECT_EQ((*list)[0].motion.has_value(), row.motion) << row.list;
    EXPECT_EQ((*list)[0].pop.has_value(), row.pop) << row.list;
  }
}

}  // namespace
}  // namespace vexlo::nle
