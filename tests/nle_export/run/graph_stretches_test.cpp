// A graph too slow for one run to keep up with plays by runs of
// consecutive stretches side by side: the stretches asked cover the frames
// from where playing starts on, one after the other with no gap and no
// frame twice; the runs prepared while paused are the ones the play takes
// its frames from; and every frame they draw is the export's own, the one
// a paused run of the same graph draws at that frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "graph_preview.h"
#include "run_fixture.h"
#include "vexlo/media_probe/media_tools.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::GraphPreview;
using vexlo::nle::export_render::played_lead;

// Named, not anonymous: the unity build joins this file to the other
// graph tests, whose helpers have the same names.
namespace stretched {

constexpr std::uint32_t kWidth = 320, kHeight = 180;
constexpr std::uint64_t kDurationUs = 4'000'000, kFrames = 120;
// A frame's time and a half at 30 frames a second: one run falls behind.
constexpr std::uint64_t kSlowFrameUs = 50'000;

std::uint64_t frame_us(std::uint64_t n) { return (n * 1'000'000 + 29) / 30; }

using Stretches = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The stretches follow one another from `from` on, each a stretch long
// but the last, which ends at the sequence's end or before.
void expect_consecutive(const Stretches& s, std::uint64_t from, std::uint64_t length) {
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front().first, from);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(s[i].first, s[i - 1].second) << "stretch " << i;
    }
    EXPECT_EQ(s[i].second - s[i].first, std::min(length, kFrames - s[i].first)) << "stretch " << i;
  }
}

// The stretches started on a thread of the preview's own once the paused
// frame was answered and rested on.
Stretches prepared_stretches(const GraphPreview& graph) {
  Stretches prepared;
  for (int i = 0; i < 2000 && (prepared = graph.stretches()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return prepared;
}

// The mean difference of two pictures' bytes.
double mean_difference(const BgraFrame& a, const BgraFrame& b) {
  if (a.pixels.size() != b.pixels.size()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / double(a.pixels.size());
}

// Frames `first` to `end` played, each waited for, held to the paused
// graph's frame there.
void expect_played_frames_are_the_exports(GraphPreview& graph, GraphPreview& paused, std::uint64_t first,
                                          std::uint64_t end) {
  for (std::uint64_t n = first; n < end; ++n) {
    auto played = graph.frame(frame_us(n), false, 30'000'000);
    ASSERT_TRUE(played.ok()) << "played frame " << n << ": " << played.error().message;
    auto own = paused.frame(frame_us(n));
    ASSERT_TRUE(own.ok()) << "paused frame " << n << ": " << own.error().message;
    EXPECT_LE(mean_difference(*played, *own), 0.5) << "frame " << n;
  }
}

// A graph to play and another of the same document whose paused frames,
// the export's own, the played ones are held to.
struct PlayedAndPaused {
  std::unique_ptr<GraphPreview> played, paused;
};

// Both graphs opened on `doc`'s sequence at the tests' size.
::testing::AssertionResult open_both(const json::Value& doc, PlayedAndPaused& graphs) {
  auto played = GraphPreview::open(doc, "s1", kWidth, kHeight);
  auto paused = GraphPreview::open(doc, "s1", kWidth, kHeight);
  if (!played.ok()) return ::testing::AssertionFailure() << "the played graph: " << played.error().message;
  if (!paused.ok()) return ::testing::AssertionFailure() << "the paused graph: " << paused.error().message;
  graphs.played = std::move(*played);
  graphs.paused = std::move(*paused);
  return ::testing::AssertionSuccess();
}

TEST_F(ExportRun, ASlowGraphPlaysByConsecutiveStretchesOfTheExportsFrames) {
  PlayedAndPaused graphs;
  ASSERT_TRUE(open_both(two_clip_document(kDurationUs, kWidth, kHeight), graphs));
  GraphPreview& graph = *graphs.played;
  graph.take_frame_time(kSlowFrameUs);
  const std::uint64_t lead = played_lead(graph.played_lead_inputs(0));
  ASSERT_LT(lead + 2, kFrames);
  (void)graph.frame(frame_us(0), false, 0);
  EXPECT_EQ(graph.runs_started(), 0u) << "one run to the end was started";
  const Stretches asked = graph.stretches();
  expect_consecutive(asked, lead, graph.stretch_length());
  EXPECT_EQ(graph.stretch_runs_started(), asked.size());

  // Played across the first stretch's end into the next: every frame is
  // the export's, whichever run drew it.
  const std::uint64_t across = std::min(kFrames, asked.front().second + 3);
  expect_played_frames_are_the_exports(graph, *graphs.paused, lead, across);
  // The next stretches' runs were started a lead ahead of them as the
  // playhead came, following on from the first's end.
  const Stretches later = graph.stretches();
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(later.front().first, asked.front().second) << "the stretch the playhead passed is done with";
  expect_consecutive(later, asked.front().second, graph.stretch_length());
  EXPECT_EQ(graph.stretch_runs_started(), 1 + later.size());
}

// One run to the end keeps up with the playhead by its queue as long as it
// draws a frame within the frame's time; past that it falls further behind
// with every frame, and the played frames are drawn by stretches.
TEST_F(ExportRun, OnlyAGraphSlowerThanTheFrameRatePlaysByStretches) {
  const json::Value doc = two_clip_document(kDurationUs, kWidth, kHeight);
  const struct {
    const char* name;
    std::uint64_t frame_us;
    bool stretches;
  } cases[] = {
      {"nine tenths of a frame's time", 30'000, false},
      {"a fifth more than a frame's time", 40'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = GraphPreview::open(doc, "s1", kWidth, kHeight);
    ASSERT_TRUE(opened.ok());
    GraphPreview& graph = **opened;
    graph.take_frame_time(c.frame_us);
    (void)graph.frame(frame_us(0), false, 0);
    EXPECT_EQ(!graph.stretches().empty(), c.stretches);
    EXPECT_EQ(graph.runs_started(), c.stretches ? 0u : 1u);
  }
}

TEST_F(ExportRun, StretchesPreparedWhilePausedAreThePlaysOwn) {
  PlayedAndPaused graphs;
  ASSERT_TRUE(open_both(two_clip_document(kDurationUs, kWidth, kHeight), graphs));
  GraphPreview& graph = *graphs.played;
  graph.take_frame_time(kSlowFrameUs);
  const std::uint64_t paused_at = 30;
  ASSERT_TRUE(graph.frame(frame_us(paused_at)).ok());
  Stretches prepared = prepared_stretches(graph);
  expect_consecutive(prepared, paused_at, graph.stretch_length());
  const std::uint64_t started = graph.stretch_runs_started();
  EXPECT_EQ(started, prepared.size());

  // Space: the first played frame is the paused one's, from the stretch
  // prepared for it; no run was started for it.
  auto first = graph.frame(frame_us(paused_at), false, 30'000'000);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(graph.stretch_runs_started(), started) << "the prepared stretch was not the one played";
  EXPECT_EQ(graph.stretches().front(), prepared.front());
  EXPECT_EQ(graph.runs_started(), 1u) << "only the paused frame's own run";
  expect_played_frames_are_the_exports(graph, *graphs.paused, paused_at + 1, prepared.front().second + 2);

  // A paused frame elsewhere leaves none of those runs going (the played
  // runs measured this small graph's true pace, which is held slow again).
  graph.take_frame_time(kSlowFrameUs);
  ASSERT_TRUE(graph.frame(frame_us(100)).ok());
  expect_consecutive(prepared_stretches(graph), 100, graph.stretch_length());
}

// A graph that keeps up: the run a play from the paused frame reads is one
// to the end, started while paused and played from at Space; measured too
// slow once playing, that run plays on only until where its frames would
// fall behind, and stretches follow it from there.
TEST_F(ExportRun, ARunPreparedWhilePausedIsPlayedAndCutWhereItFallsBehind) {
  PlayedAndPaused graphs;
  ASSERT_TRUE(open_both(two_clip_document(kDurationUs, kWidth, kHeight), graphs));
  GraphPreview& graph = *graphs.played;
  const std::uint64_t paused_at = 30;
  ASSERT_TRUE(graph.frame(frame_us(paused_at)).ok());
  const Stretches prepared = prepared_stretches(graph);
  ASSERT_EQ(prepared, (Stretches{{paused_at, kFrames}})) << "one run to the end";

  auto first = graph.frame(frame_us(paused_at), false, 30'000'000);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(graph.stretch_runs_started(), 1u) << "the prepared run was not the one played";
  EXPECT_EQ(graph.runs_started(), 1u) << "only the paused frame's own run";
  expect_played_frames_are_the_exports(graph, *graphs.paused, paused_at + 1, paused_at + 4);

  graph.take_frame_time(kSlowFrameUs);
  auto on = graph.frame(frame_us(paused_at + 4), false, 30'000'000);
  ASSERT_TRUE(on.ok()) << on.error().message;
  const Stretches cut = graph.stretches();
  ASSERT_GE(cut.size(), 2u);
  EXPECT_EQ(cut.front().first, paused_at);
  EXPECT_GT(cut.front().second, paused_at + 4);
  EXPECT_LT(cut.front().second, kFrames) << "the run to the end was not cut";
  expect_consecutive(Stretches(cut.begin() + 1, cut.end()), cut.front().second, graph.stretch_length());
  expect_played_frames_are_the_exports(graph, *graphs.paused, paused_at + 5, std::min(kFrames, cut.front().second + 3));
}

// The FFmpeg processes this test's process started that are still alive
// (the graph's runs are its children).
std::size_t ffmpeg_children() {
  std::size_t n = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(ffmpeg)") == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    n += parent == self && state != "Z";
  }
  return n;
}

// A graph of `doc` paused at frame 30, its frames timed slow, with the
// stretches' runs prepared for a play from there; null on a failure.
std::unique_ptr<GraphPreview> paused_with_stretches(const json::Value& doc, Stretches& prepared) {
  auto opened = GraphPreview::open(doc, "s1", kWidth, kHeight);
  if (!opened.ok()) {
    ADD_FAILURE() << opened.error().message;
    return nullptr;
  }
  (*opened)->take_frame_time(kSlowFrameUs);
  if (!(*opened)->frame(frame_us(30)).ok()) {
    ADD_FAILURE() << "the paused frame was not drawn";
    return nullptr;
  }
  prepared = prepared_stretches(**opened);
  if (prepared.size() < 2) ADD_FAILURE() << "fewer than two stretches were prepared";
  return prepared.size() < 2 ? nullptr : std::move(*opened);
}

// Closed while paused with runs prepared for a play (the program's end):
// every run ends, its process with it, and a later ask is refused without
// starting a run.
TEST_F(ExportRun, ClosedWhilePreparedForAPlayEndsEveryRun) {
  Stretches prepared;
  const std::unique_ptr<GraphPreview> opened = paused_with_stretches(two_clip_document(kDurationUs, kWidth, kHeight), prepared);
  ASSERT_TRUE(opened);
  GraphPreview& graph = *opened;
  // The paused frame's own run, its queue full, waits with its process
  // (the stretches' runs may have drawn their few frames and ended).
  EXPECT_GE(graph.runs_going(), 1u);
  EXPECT_GE(ffmpeg_children(), 1u);

  graph.close();
  EXPECT_EQ(graph.runs_going(), 0u);
  EXPECT_TRUE(graph.stretches().empty());
  EXPECT_EQ(ffmpeg_children(), 0u) << "a run's process outlived the close";

  const std::uint64_t runs = graph.runs_started(), stretch_runs = graph.stretch_runs_started();
  EXPECT_FALSE(graph.frame(frame_us(60)).ok());
  EXPECT_FALSE(graph.frame(frame_us(61), false, 30'000).ok());
  // Past the wait before the runs for a play are prepared.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(graph.runs_started(), runs);
  EXPECT_EQ(graph.stretch_runs_started(), stretch_runs);
  EXPECT_EQ(ffmpeg_children(), 0u);
}

// A paused ask still wanted, waiting on a run that never draws (a graph
// stalled on a loaded machine, as far as the ask can tell): the close
// answers it at once and ends the run's process group.
TEST_F(ExportRun, ClosedWhileAnAskWaitsOnARunAnswersItAndEndsTheRun) {
  const json::Value doc = two_clip_document(kDurationUs, kWidth, kHeight);
  const std::filesystem::path tools = dir / "stalled-tools";
  std::filesystem::create_directories(tools);
  {
    std::ofstream script(tools / "ffmpeg");
    script << "#!/bin/sh\nsleep 600\n";
  }
  std::filesystem::permissions(tools / "ffmpeg", std::filesystem::perms::owner_all);
  ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
  auto opened = GraphPreview::open(doc, "s1", kWidth, kHeight);
  ::unsetenv("VEXLO_FFMPEG_DIR");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  GraphPreview& graph = **opened;

  std::atomic<bool> answered{false};
  std::thread asker([&] {
    (void)graph.frame(frame_us(10), true, 0, [] { return true; });
    answered = true;
  });
  for (int i = 0; i < 500 && ffmpeg_children() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(ffmpeg_children(), 1u) << "the run never started";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(answered) << "the stalled run answered";

  graph.close();
  for (int i = 0; i < 300 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(answered) << "the ask still waits on a closed graph";
  asker.join();
  EXPECT_EQ(graph.runs_going(), 0u);
  EXPECT_EQ(ffmpeg_children(), 0u) << "the run's process outlived the close";
}

// A document edited while runs are prepared for a play from its paused
// frame: the close of its graph kills every run's process before it waits
// for any. The paused frame's own run here is slow to be done with after
// its kill (a process outside its group holds its pipes open, as a loaded
// machine's slow reaping would): the stretches' runs, stalled, must not
// draw on meanwhile, beside the next state's frames.
TEST_F(ExportRun, ClosingEndsEveryRunsProcessBeforeWaitingForAny) {
  auto real = vexlo::media_probe::locate_media_tool(vexlo::media_probe::kFfmpeg);
  ASSERT_TRUE(real.ok()) << real.error().message;
  const std::filesystem::path tools = dir / "held-tools", release = dir / "release";
  std::filesystem::create_directories(tools);
  {
    std::ofstream script(tools / "ffmpeg");
    script << "#!/bin/sh\n"
              "if mkdir '" << (dir / "first").string() << "' 2>/dev/null; then\n"
              "  setsid sh -c 'i=0; while [ ! -e \"$0\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done' '"
           << release.string() << "' &\n"
              "  exec '" << *real << "' \"$@\"\n"
              "fi\n"
              "sleep 600\n";
  }
  std::filesystem::permissions(tools / "ffmpeg", std::filesystem::perms::owner_all);
  struct Released {
    std::filesystem::path file;
    ~Released() { std::ofstream{file}; }
  } released{release};
  ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
  Stretches prepared;
  const std::unique_ptr<GraphPreview> opened = paused_with_stretches(two_clip_document(kDurationUs, kWidth, kHeight), prepared);
  ::unsetenv("VEXLO_FFMPEG_DIR");
  ASSERT_TRUE(opened);
  GraphPreview& graph = *opened;
  for (int i = 0; i < 500 && ffmpeg_children() < 1 + prepared.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(ffmpeg_children(), 1 + prepared.size()) << "the paused run and each stretch's run";

  std::thread closer([&] { graph.close(); });
  for (int i = 0; i < 500 && ffmpeg_children() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ffmpeg_children(), 0u) << "the stretches' runs drew on while the close waited for the paused run";
  EXPECT_GE(graph.runs_going(), 1u) << "the paused run was done with before its pipes closed";
  std::ofstream{release};
  closer.join();
  EXPECT_EQ(graph.runs_going(), 0u);
}

}  // namespace stretched

}  // namespace vexlo::nle::testing
