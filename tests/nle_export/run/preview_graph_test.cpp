// Documents the compositor refuses (a cross-dissolve with a keyed zoom on a
// gradient, retimed clips, those under a text overlay, shadowed cards with
// rounded corners and a glass housing across a cross-dissolve) drawn by the
// preview as the Compatible export draws them, frame by frame, jumping back
// as well as on (each jump a run reading its footage from just before the
// frame, as its assets name their frame rate as the importer's probe does),
// against the real export read back with the real FFmpeg; played on, the
// frames drawn in time are the export's and the others answered late; and
// a source gone between two frames.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
using vexlo::nle::export_render::kPreviewSourceMissing;

namespace {

constexpr std::uint32_t kGraphWidth = 320, kGraphHeight = 180, kGraphFps = 30;
constexpr std::uint64_t kGraphDuration = 2'000'000;

// Two clips of the recording, the first at half speed and the second at
// one and a half.
json::Value retimed_document(ExportRun& run) {
  const std::string media = run.media("retimed-320", "320x180", 4);
  ExportDoc d;
  d.sequence({"v1"}, kGraphDuration, kGraphWidth, kGraphHeight);
  d.asset("a", "video", media, {{"width", kGraphWidth}, {"height", kGraphHeight}, {"durationUs", 4'000'000}});
  d.track("v1", "video",
          {clip("slow", "a", 0, 1'000'000, {{"speed", 0.5}, {"sourceDurationUs", 500'000}}),
           clip("fast", "a", 1'000'000, 1'000'000, {{"speed", 1.5}, {"sourceStartUs", 500'000}, {"sourceDurationUs", 1'500'000}})});
  return d.doc;
}

// The retimed clips under white text, which the export's graph draws from
// its subtitle file.
json::Value retimed_text_document(ExportRun& run) {
  json::Value doc = retimed_document(run);
  doc["sequences"]["s1"]["trackIds"] = json::Value::array({"overlay-track-1", "v1"});
  doc["assets"]["text-1"] = json::Value{{"id", "text-1"}, {"kind", "text"}, {"width", kGraphWidth}, {"height", kGraphHeight},
                                        {"fingerprint", json::Value::object()}, {"location", nullptr}};
  const json::Value parameters{{"role", "textOverlay"}, {"text", "Hello preview"}, {"fontFamily", "Inter Tight"},
                               {"fontWeight", 700},     {"fontSize", 40},          {"color", "#ffffff"},
                               {"x", 0.5},              {"y", 0.5},                {"backgroundOpacity", 0}};
  ExportDoc d;
  d.doc = std::move(doc);
  d.track("overlay-track-1", "overlay",
          {clip("text-clip", "text-1", 300'000, 1'400'000, {{"effects", json::Value::array({effect("custom", parameters)})}})});
  return d.doc;
}

// Every video asset with the frame rate its file has, as the program's
// probe records it: a run then reads its footage from near the frame.
json::Value with_frame_rates(json::Value doc) {
  for (auto& [id, asset] : doc["assets"].items())
    if (asset.value("kind", "") == "video") asset["frameRate"] = json::Value{{"numerator", 30}, {"denominator", 1}};
  return doc;
}

// The cross-dissolve's clips as shadowed cards with rounded corners in a
// glass housing on the gradient, as a presentation's recordings are.
json::Value card_document(ExportRun& run) {
  json::Value doc = run.two_clip_document(kGraphDuration, kGraphWidth, kGraphHeight);
  const json::Value card{{"backgroundType", "gradient"}, {"backgroundValue", "gradient:0:#00ff00,#0000ff"},
                         {"gradientAngle", 0},           {"padding", 0.08},
                         {"radius", 12},                 {"shadow", 40},
                         {"borderEnabled", true},        {"borderStyle", "light-glass"}};
  for (auto& clip : doc["tracks"]["v1"]["clips"]) clip["effects"].push_back(effect("background", card));
  return doc;
}

struct Refused {
  const char* name;
  json::Value (*document)(ExportRun&);
  // Also played on from a paused frame, a frame's time between asks.
  bool played = false;
};

// The preview's frames against the export's, on Y, U and V: each a frame
// number and the picture shown for it.
struct Asked {
  std::uint64_t n;
  BgraFrame frame;
};
std::vector<test_yuv::PlanePsnr> against_export(const stdfs::path& dir, const std::vector<Asked>& asked,
                                                const std::vector<std::string>& film) {
  std::vector<BgraFrame> pictures;
  for (const Asked& a : asked) pictures.push_back(a.frame);
  const std::vector<std::string> shown = preview_planes(dir, pictures, kGraphWidth, kGraphHeight);
  std::vector<test_yuv::PlanePsnr> db;
  for (std::size_t i = 0; i < asked.size(); ++i)
    db.push_back(i < shown.size() && asked[i].n < film.size()
                     ? test_yuv::yuv420_psnr(shown[i], film[asked[i].n], kGraphWidth, kGraphHeight)
                     : test_yuv::PlanePsnr{});
  return db;
}

// Playing on from frame 30: each frame the preview answers is the export's
// own; the others are answered late (the page's simplified picture with
// its mark), never with another frame.
void play_on(const stdfs::path& dir, PreviewFrameRenderer& preview, const json::Value& doc,
             const std::vector<std::string>& film) {
  ASSERT_TRUE(preview.render(doc, "s1", export_frame_times(30, kGraphFps, kGraphDuration).sceneTimeUs, kGraphWidth,
                             kGraphHeight, {}, PreviewPace::Paused)
                  .ok());
  std::vector<Asked> exact;
  int late = 0;
  for (std::uint64_t n = 31; n < 60; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kGraphFps));
    const std::uint64_t at = export_frame_times(n, kGraphFps, kGraphDuration).sceneTimeUs;
    auto frame = preview.render(doc, "s1", at, kGraphWidth, kGraphHeight, {}, PreviewPace::Playing);
    if (!frame.ok()) {
      EXPECT_EQ(frame.error().code, kPreviewLate) << frame.error().message;
      ++late;
      continue;
    }
    exact.push_back({n, std::move(*frame)});
  }
  const std::vector<test_yuv::PlanePsnr> db = against_export(dir, exact, film);
  for (std::size_t i = 0; i < exact.size(); ++i) {
    EXPECT_GE(db[i].y, 40.0) << "played frame " << exact[i].n;
    EXPECT_GE(std::min(db[i].u, db[i].v), 38.0) << "played frame " << exact[i].n;
  }
  std::printf("played frames 31-59: %zu the export's, %d late\n", exact.size(), late);
}

TEST_F(ExportRun, PreviewDrawsDocumentsTheCompositorRefusesAsTheCompatibleExportDoes) {
  const Refused cases[] = {
      {"cross-dissolve", [](ExportRun& run) { return run.two_clip_document(kGraphDuration, kGraphWidth, kGraphHeight); }},
      {"retimed", retimed_document},
      {"retimed-text", retimed_text_document},
      {"cards", card_document, true},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value doc = with_frame_rates(c.document(*this));
    const std::string out = (dir / (std::string(c.name) + ".mp4")).string();
    auto started = start(request(doc, out, kGraphWidth, kGraphHeight, kGraphFps, "compatible", "quality"));
    ASSERT_TRUE(started.ok()) << started.error().message;
    const JobProgress done = wait_end(started->job_id);
    ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
    const std::vector<std::string> film = export_planes(out, kGraphWidth, kGraphHeight);
    PreviewFrameRenderer preview;
    // On, back (each a run of a few frames, its plan without the clips they
    // never show), on by one (read on from the running graph), just past
    // that run's frames (a paused run of its own, as stepping on reads) and the
    // last.
    std::vector<Asked> asked;
    for (std::uint64_t n : {12u, 40u, 22u, 23u, 45u, 59u}) {
      const std::uint64_t at = export_frame_times(n, kGraphFps, kGraphDuration).sceneTimeUs;
      auto frame = preview.render(doc, "s1", at, kGraphWidth, kGraphHeight, {}, PreviewPace::Paused);
      ASSERT_TRUE(frame.ok()) << frame.error().message;
      ASSERT_EQ(frame->pixels.size(), std::size_t(kGraphWidth) * kGraphHeight * 4);
      asked.push_back({n, std::move(*frame)});
    }
    const std::vector<test_yuv::PlanePsnr> db = against_export(dir, asked, film);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      const std::uint64_t n = asked[i].n;
      std::printf("%s frame %llu: PSNR Y %.1f U %.1f V %.1f dB against the export\n", c.name,
                  static_cast<unsigned long long>(n), db[i].y, db[i].u, db[i].v);
      EXPECT_GE(db[i].y, 40.0) << "frame " << n;
      EXPECT_GE(db[i].u, 38.0) << "frame " << n;
      EXPECT_GE(db[i].v, 38.0) << "frame " << n;
    }
    if (c.played) play_on(dir, preview, doc, film);
  }
}

// A source removed after its frames were drawn: the next frame is refused
// as gone (the page then shows its offline picture), not drawn from the
// file the open graph still reads. The first frame is the paused one
// playing starts from (a played frame of a graph not started yet is
// answered late while its run starts).
TEST_F(ExportRun, PreviewRefusesAFrameOfASourceThatIsGone) {
  const stdfs::path copy = dir / "gone.mp4";
  stdfs::copy_file(media("retimed-320", "320x180", 4), copy);
  json::Value doc = retimed_document(*this);
  doc["assets"]["a"]["location"]["path"] = copy.string();
  PreviewFrameRenderer preview;
  ASSERT_TRUE(preview.render(doc, "s1", 100'000, kGraphWidth, kGraphHeight, {}, PreviewPace::Paused).ok());
  stdfs::remove(copy);
  auto frame = preview.render(doc, "s1", 133'333, kGraphWidth, kGraphHeight, {}, PreviewPace::Playing);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().code, kPreviewSourceMissing);
}

}  // namespace
}  // namespace vexlo::nle::testing
