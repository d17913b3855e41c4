// How far ahead of the playhead the preview's graph starts a played run of a
// document the compositor refuses, and when it leaves a run going: worked
// out from what the runs before it measured (their start-up, their time a
// frame), never from a fixed guess once a run was measured; and a played
// run that keeps up with its asker is never started again.
#include <gtest/gtest.h>

#include "graph_preview.h"
#include "run_fixture.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_render::GraphPreview;
using vexlo::nle::export_render::PlayedLeadInputs;
using vexlo::nle::export_render::catches_up;
using vexlo::nle::export_render::kPreviewLate;
using vexlo::nle::export_render::played_lead;

namespace {

struct LeadCase {
  const char* name;
  PlayedLeadInputs in;
  std::uint64_t lead;
};

// At 30 frames a second, a run starting in 0.4 s is given 0.6 s (18
// frames) and 4 to spare; one drawing 15 frames a second fills its queue of
// 24 in 1.6 s, 48 frames more; near the end it starts where it can still
// draw every frame to the end in time.
const LeadCase kLeads[] = {
    {"keeps up", {30, 400'000, 20'000, 24, 1000}, 22},
    {"not timed yet", {30, 400'000, 0, 24, 1000}, 22},
    {"exactly at the frame rate", {30, 400'000, 33'333, 24, 1000}, 22},
    {"the one-second start measured", {30, 1'000'000, 20'000, 24, 1000}, 49},
    {"at 60 frames a second", {60, 400'000, 10'000, 24, 1000}, 40},
    {"half the frame rate", {30, 400'000, 66'666, 24, 1000}, 70},
    {"a fifth of it, the bank held to twice the queue", {30, 400'000, 200'000, 24, 1000}, 70},
    // The last frame, due 2.97 s on, is drawn 0.73 s plus 33 frames of
    // 66.7 ms after the run starts: 34 frames from 56 on.
    {"half the frame rate, 90 frames left", {30, 400'000, 66'666, 24, 90}, 56},
    // 0.97 s left: 4 frames from 26 on.
    {"half the frame rate, 30 frames left", {30, 400'000, 66'666, 24, 30}, 26},
    {"half the frame rate, too near the end for any", {30, 400'000, 66'666, 24, 20}, 70},
    {"half the frame rate, at the last frame", {30, 400'000, 66'666, 24, 1}, 70},
    // A stretch's run of 30 frames at 60 a second, 50 ms each, draws its
    // last 0.675 s plus 1.5 s after it starts (131 frames of the
    // playhead's, and 4 to spare), which is due a lead and 29 frames on:
    // 106, not the 91 its queue asks for.
    {"a stretch slower than the frame rate", {60, 450'000, 50'000, 23, 1000, 30}, 106},
    {"a stretch shorter than its queue asks for", {60, 450'000, 50'000, 23, 1000, 4}, 91},
};

TEST(GraphPlayedLead, IsTheMeasuredStartAndForASlowGraphItsQueue) {
  for (const LeadCase& c : kLeads) EXPECT_EQ(played_lead(c.in), c.lead) << c.name;
}

struct CatchCase {
  const char* name;
  std::uint64_t behind, frame_us;
  std::uint32_t fps;
  std::uint64_t lead;
  bool catches;
};

// A run drawing a frame every 25 ms gains a quarter of a frame on the
// playhead each frame: 5 frames behind, it is there after 15, sooner than
// a new run 20 frames ahead; 10 behind, after 30.
const CatchCase kCatches[] = {
    {"five behind, three quarters of a frame each", 5, 25'000, 30, 20, true},
    {"ten behind, three quarters of a frame each", 10, 25'000, 30, 20, false},
    {"at the frame rate", 5, 33'334, 30, 20, false},
    {"slower than the frame rate", 1, 50'000, 30, 100, false},
    {"not timed", 5, 0, 30, 20, false},
    {"far faster", 30, 5'000, 30, 20, true},
};

TEST(GraphPlayedLead, ARunBehindIsLeftGoingWhenItReachesThePlayheadSooner) {
  for (const CatchCase& c : kCatches) EXPECT_EQ(catches_up(c.behind, c.frame_us, c.fps, c.lead), c.catches) << c.name;
}

constexpr std::uint32_t kWidth = 320, kHeight = 180;
constexpr std::uint64_t kDurationUs = 4'000'000;

std::uint64_t frame_us(std::uint64_t n) { return (n * 1'000'000 + 29) / 30; }

}  // namespace

// A paused frame measures a run's start-up: the first played run is started
// ahead by what it measured, not by a second's guess; asked on frame by
// frame as it draws them, that run is never started again, and its own
// start-up and time a frame are what the next played run is given.
TEST_F(ExportRun, PlayedGraphRunStartsAheadByWhatTheRunsBeforeMeasured) {
  const json::Value doc = two_clip_document(kDurationUs, kWidth, kHeight);
  auto opened = GraphPreview::open(doc, "s1", kWidth, kHeight);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  GraphPreview& graph = **opened;
  EXPECT_EQ(graph.played_lead_inputs(0).start_us, 1'000'000u) << "nothing was measured yet";

  ASSERT_TRUE(graph.frame(0).ok());
  // Past the paused run's frames: a played run of its own.
  const std::uint64_t asked = 25;
  const PlayedLeadInputs measured = graph.played_lead_inputs(asked);
  EXPECT_NE(measured.start_us, 1'000'000u);
  EXPECT_GT(measured.start_us, 0u);
  EXPECT_EQ(measured.frame_us, 0u) << "no played run was timed yet";
  EXPECT_EQ(measured.remaining, 120u - asked);
  auto late = graph.frame(frame_us(asked), false, 0);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, kPreviewLate);
  const std::uint64_t first = graph.last_run_from();
  EXPECT_EQ(first, asked + played_lead(measured));
  EXPECT_EQ(graph.runs_started(), 2u);
  ASSERT_LT(first + 10, 120u) << "the run's start-up was measured at " << measured.start_us << " µs";

  for (std::uint64_t n = first; n < first + 10; ++n) {
    auto frame = graph.frame(frame_us(n), false, 30'000'000);
    ASSERT_TRUE(frame.ok()) << "played frame " << n << ": " << frame.error().message;
  }
  EXPECT_EQ(graph.runs_started(), 2u) << "a run keeping up was started again";
  const PlayedLeadInputs played = graph.played_lead_inputs(first + 10);
  EXPECT_GT(played.start_us, 0u);
  EXPECT_NE(played.start_us, measured.start_us) << "the played run's own start-up is the next one's";
  EXPECT_GT(played.frame_us, 0u) << "the played run's frames were timed";
}

}  // namespace vexlo::nle::testing
