// A recording's cursor swept across the picture while the first automatic
// zoom eases in, tilting as it goes (sway on, as a recording project opens
// with it): the preview's paused frame at each of those frames is the
// Compatible export's frame there, read back with the real FFmpeg. The
// graph draws the cursor from its subtitle file and the preview's
// compositor from its raster; both tilt it the same way about its hotspot,
// and a flick's trail reaches as far behind it on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

namespace {

constexpr std::uint32_t kSwaySourceWidth = 1280, kSwaySourceHeight = 720;
constexpr std::uint32_t kSwayWidth = 640, kSwayHeight = 360, kSwayFps = 60;
constexpr std::uint64_t kSwayDuration = 1'500'000;

// A grey recording at 60 frames a second: a flat picture the encoder keeps
// nearly whole, so what differs between two frames is what is drawn on it.
std::string sway_grey_recording() {
  const stdfs::path path = scratch() / "sway-grey-1280x720-60.mp4";
  if (!stdfs::exists(path)) {
    EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i color=c=0x707070:s=1280x720:r=60:d=2 -c:v libx264 "
                          "-preset ultrafast -pix_fmt yuv420p '" + path.string() + "'"),
              0);
  }
  return path.string();
}

// The pointer sweeping from the left to the right third and down in
// `sweep_ms`, then resting, and clicking there: sampled every 10 ms, as the
// recorder does.
std::string sway_telemetry(const std::string& name, double sweep_ms) {
  json::Value t{{"cursorSamples", json::Value::array()},
                {"clicks", {{{"timeMs", 900}, {"x", 0.7}, {"y", 0.6}, {"button", "left"}}}},
                {"captureSegments", json::Value::array()}};
  for (int ms = 0; ms <= 1500; ms += 10) {
    const double k = std::min(ms / sweep_ms, 1.0);
    t["cursorSamples"].push_back({{"timeMs", ms}, {"x", 0.2 + 0.5 * k}, {"y", 0.3 + 0.3 * k}, {"visible", true}});
  }
  const stdfs::path path = scratch() / ("sway-telemetry-" + name + ".json");
  write_export_text(path, json::to_compact(t));
  return path.string();
}

// How fast the pointer sweeps, and the cursor's motion blur: the import's
// (0.6), or the most, whose trail for a fast sweep is longer than a trail
// is drawn.
struct Sweep {
  const char* name;
  double sweep_ms;
  double motion_blur;
  std::vector<std::uint64_t> frames;  // asked paused, out of order, as ruler clicks land
};

// The recording as the import lays it out: on its card, the first zoom
// easing in from 0.2 s to 0.6 s as an automatic zoom's keys do, and the
// cursor with the import's smoothing and sway.
json::Value swaying_document(const Sweep& sweep) {
  ExportDoc d;
  d.sequence({"v1"}, kSwayDuration, kSwaySourceWidth, kSwaySourceHeight, kSwayFps);
  d.asset("a1", "video", sway_grey_recording(),
          {{"width", kSwaySourceWidth}, {"height", kSwaySourceHeight}, {"codec", "h264"}, {"durationUs", 2'000'000}});
  d.asset("t1", "telemetry", sway_telemetry(sweep.name, sweep.sweep_ms), {{"width", kSwaySourceWidth}, {"height", kSwaySourceHeight}});
  const json::Value ease{{"x1", 0.22}, {"y1", 1.0}, {"x2", 0.36}, {"y2", 1.0}};
  const auto key = [&](const char* id, std::uint64_t at, double value) {
    return json::Value{{"id", id}, {"timeUs", at}, {"value", value}, {"interpolation", "bezier"}, {"easing", ease}};
  };
  json::Value zoom = effect("zoom", {{"scale", 1}, {"centerX", 0.6}, {"centerY", 0.5}});
  zoom["keyframes"] = json::Value::array(
      {json::Value{{"property", "scale"},
                   {"keyframes", {key("z0", 0, 1.0), key("z1", 200'000, 1.0), key("z2", 600'000, 1.5)}}}});
  json::Value card = clip("c1", "a1", 0, kSwayDuration);
  card["effects"] = json::Value::array(
      {recording_card(), zoom,
       effect("cursor", {{"telemetryAssetId", "t1"}, {"style", "vexlo"}, {"scale", 1.65}, {"smoothing", 67},
                         {"motionBlur", sweep.motion_blur}, {"sway", true}, {"swayAmount", 0.4}}),
       effect("click", {{"telemetryAssetId", "t1"}, {"clicksEnabled", true}, {"style", "ring"}, {"color", "#71ad91"}})});
  d.track("v1", "video", {card});
  return d.doc;
}

using CursorSway = ExportRun;

TEST_F(CursorSway, PausedFramesOfASwayingCursorInAZoomsEaseAreTheCompatibleExports) {
  // Frames 15 to 45 lie in the sweep and the zoom's ease (0.25 s to 0.75 s);
  // the flick's fastest frames come before 0.3 s.
  const Sweep sweeps[] = {
      {"sweep", 700, 0.6, {27, 15, 33, 21, 45, 18, 39, 24, 30, 36}},
      {"flick", 250, 2.0, {12, 6, 15, 9, 18, 21, 8, 24}},
  };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.name);
    const json::Value doc = swaying_document(sweep);
    const std::string out = (dir / (std::string(sweep.name) + ".mp4")).string();
    auto started = start(request(doc, out, kSwayWidth, kSwayHeight, kSwayFps, "compatible", "quality"));
    ASSERT_TRUE(started.ok()) << started.error().message;
    const JobProgress done = wait_end(started->job_id);
    ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
    const std::vector<std::string> film = export_planes(out, kSwayWidth, kSwayHeight);
    ASSERT_GE(film.size(), 60u);
    PreviewFrameRenderer preview;
    std::vector<BgraFrame> pictures;
    for (std::uint64_t n : sweep.frames) {
      auto frame = preview.render(doc, "s1", export_frame_times(n, kSwayFps, kSwayDuration).sceneTimeUs, kSwayWidth,
                                  kSwayHeight, {}, PreviewPace::Paused);
      ASSERT_TRUE(frame.ok()) << frame.error().message;
      pictures.push_back(std::move(*frame));
    }
    const std::vector<std::string> shown = preview_planes(dir, pictures, kSwayWidth, kSwayHeight);
    ASSERT_EQ(shown.size(), sweep.frames.size());
    for (std::size_t i = 0; i < sweep.frames.size(); ++i) {
      const std::uint64_t n = sweep.frames[i];
      const test_yuv::PlanePsnr db = test_yuv::yuv420_psnr(shown[i], film[n], kSwayWidth, kSwayHeight);
      std::printf("%s frame %llu: PSNR Y %.1f U %.1f V %.1f dB against the export\n", sweep.name,
                  static_cast<unsigned long long>(n), db.y, db.u, db.v);
      // On the flat picture the frames agree to some 47.5 dB; the cursor
      // tilted the other way about a hotspot a pixel or two off took them to
      // 39, and the faint copies of a flick's trail drawn further behind to
      // under 45.5.
      EXPECT_GE(db.y, 46.0) << "frame " << n;
      EXPECT_GE(std::min(db.u, db.v), 38.0) << "frame " << n;
    }
  }
}

}  // namespace
}  // namespace vexlo::nle::testing
