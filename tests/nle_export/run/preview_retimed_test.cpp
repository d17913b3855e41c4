// A recording cut early with its long second half at half speed, as a
// person retimes a presentation: paused frames far into that half, and at
// and past its end, against the Compatible export read back with the real
// FFmpeg; playing to the end answers each frame drawn or late, never with a
// failure the page would hold against the whole document. And asks that
// queue while a frame is drawn: only the newest is drawn, the older ones are
// answered as replaced, and the frame drawn is the export's.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "../render/compositor_fixture.h"
#include "preview_against_export.h"
#include "run_fixture.h"
#include "vexlo/nle/export/render/frame_timing.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::PreviewPace;
using vexlo::nle::export_render::export_frame_times;
using vexlo::nle::export_render::kPreviewLate;
using vexlo::nle::export_render::kPreviewSuperseded;

namespace {

constexpr std::uint32_t kRetimedW = 320, kRetimedH = 180, kRetimedFps = 30;

// 17.735 s of recording cut at 1.5 s: the first half at 1.5×, the second at
// `second_speed`, with the frame rate the importer's probe records.
json::Value long_retimed_document(ExportRun& run, double second_speed) {
  const std::string media = run.media("long-retimed-320", "320x180", 18);
  const std::uint64_t source = 17'735'000, cut = 1'500'000, first_us = 1'000'000;
  const std::uint64_t second_us = std::uint64_t(double(source - cut) / second_speed);
  ExportDoc d;
  d.sequence({"v1"}, first_us + second_us, kRetimedW, kRetimedH);
  d.asset("a", "video", media,
          {{"width", kRetimedW}, {"height", kRetimedH}, {"durationUs", 18'000'000},
           {"frameRate", json::Value{{"numerator", 30}, {"denominator", 1}}}});
  d.track("v1", "video",
          {clip("fast", "a", 0, first_us, {{"speed", 1.5}, {"sourceDurationUs", cut}}),
           clip("slow", "a", first_us, second_us,
                {{"speed", second_speed}, {"sourceStartUs", cut}, {"sourceDurationUs", source - cut}})});
  return d.doc;
}

struct Exported {
  json::Value doc;
  std::uint64_t total_us = 0;
  std::vector<std::string> film;
};

Exported exported(ExportRun& run, double second_speed, const std::string& name) {
  Exported e;
  e.doc = long_retimed_document(run, second_speed);
  e.total_us = e.doc["sequences"]["s1"]["durationUs"].get<std::uint64_t>();
  const std::string out = (run.dir / (name + ".mp4")).string();
  auto started = run.start(run.request(e.doc, out, kRetimedW, kRetimedH, kRetimedFps, "compatible", "quality"));
  EXPECT_TRUE(started.ok()) << started.error().message;
  if (!started.ok()) return e;
  const JobProgress done = run.wait_end(started->job_id);
  EXPECT_EQ(done.phase, "completed") << done.error.value_or("");
  e.film = export_planes(out, kRetimedW, kRetimedH);
  return e;
}

std::uint64_t time_of(const Exported& e, std::uint64_t n) {
  return export_frame_times(n, kRetimedFps, e.total_us).sceneTimeUs;
}

}  // namespace

TEST_F(ExportRun, PreviewDrawsPausedFramesFarIntoARetimedHalf) {
  struct Case {
    double speed;
    std::vector<double> seconds;
  };
  for (const Case& c : {Case{0.5, {3.0, 12.0, 14.0, 20.0, 32.4, 32.46, 40.0}}, Case{1.5, {3.0, 6.0, 9.0, 11.8}}}) {
    SCOPED_TRACE(c.speed);
    const Exported e = exported(*this, c.speed, "retimed-" + std::to_string(int(c.speed * 10)));
    ASSERT_FALSE(e.film.empty());
    PreviewFrameRenderer preview;
    std::vector<BgraFrame> pictures;
    std::vector<std::uint64_t> ns;
    for (double s : c.seconds) {
      const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(s * kRetimedFps), e.film.size() - 1);
      auto frame = preview.render(e.doc, "s1", time_of(e, n), kRetimedW, kRetimedH, {}, PreviewPace::Paused);
      ASSERT_TRUE(frame.ok()) << s << " s: " << frame.error().message;
      pictures.push_back(std::move(*frame));
      ns.push_back(n);
    }
    // Played over the end of the sequence: each frame is drawn or late.
    for (std::uint64_t n = e.film.size() - 45; n < e.film.size() + 5; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kRetimedFps));
      auto played = preview.render(e.doc, "s1", time_of(e, n), kRetimedW, kRetimedH, {}, PreviewPace::Playing);
      if (!played.ok()) {
        EXPECT_EQ(played.error().code, kPreviewLate) << n << ": " << played.error().message;
      }
    }
    // Paused again where it was, after playing.
    auto again = preview.render(e.doc, "s1", time_of(e, ns[1]), kRetimedW, kRetimedH, {}, PreviewPace::Paused);
    ASSERT_TRUE(again.ok()) << again.error().message;
    pictures.push_back(std::move(*again));
    ns.push_back(ns[1]);
    const std::vector<std::string> shown = preview_planes(dir, pictures, kRetimedW, kRetimedH);
    ASSERT_EQ(shown.size(), ns.size());
    for (std::size_t i = 0; i < ns.size(); ++i) {
      const test_yuv::PlanePsnr db = test_yuv::yuv420_psnr(shown[i], e.film[ns[i]], kRetimedW, kRetimedH);
      std::printf("%.1fx frame %llu: PSNR Y %.1f dB against the export\n", c.speed, (unsigned long long)ns[i], db.y);
      EXPECT_GE(db.y, 40.0) << "frame " << ns[i];
    }
  }
}

// Three jumps, each asked while the one before is still drawn: the older two
// give way to the newest, which is drawn as the export draws it.
TEST_F(ExportRun, PreviewDrawsOnlyTheNewestOfAsksQueuedBehindAFrame) {
  const Exported e = exported(*this, 0.5, "queued");
  ASSERT_FALSE(e.film.empty());
  PreviewFrameRenderer preview;
  const auto ask = [&](std::uint64_t n) {
    return std::async(std::launch::async, [&, n] {
      return preview.render(e.doc, "s1", time_of(e, n), kRetimedW, kRetimedH, {}, PreviewPace::Paused);
    });
  };
  // The first opens the graph and starts its run, which takes a good part
  // of a second before its first frame; the others come meanwhile.
  auto first = ask(600);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  auto second = ask(90);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  auto newest = preview.render(e.doc, "s1", time_of(e, 420), kRetimedW, kRetimedH, {}, PreviewPace::Paused);
  auto older = second.get();
  (void)first.get();
  ASSERT_TRUE(newest.ok()) << newest.error().message;
  ASSERT_FALSE(older.ok()) << "the frame asked before the newest was drawn as well";
  EXPECT_EQ(older.error().code, kPreviewSuperseded);
  EXPECT_GE(preview.asks_superseded(), 1u);
  const std::vector<std::string> shown = preview_planes(dir, {*newest}, kRetimedW, kRetimedH);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_GE(test_yuv::yuv420_psnr(shown[0], e.film[420], kRetimedW, kRetimedH).y, 40.0);
}

}  // namespace vexlo::nle::testing
