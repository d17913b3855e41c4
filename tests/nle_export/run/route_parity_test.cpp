// One document exported through both routes, the compositor's isolated
// worker and the FFmpeg graph, and the two files compared as a player reads
// them: FFmpeg's own PSNR between the two on Y, U and V.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "../render/compositor_fixture.h"
#include "run_fixture.h"

namespace vexlo::nle::testing {
namespace {

struct Psnr {
  double y = 0, u = 0, v = 0;
};

// The mean PSNR FFmpeg's psnr filter reports between two files.
Psnr file_psnr(const std::string& a, const std::string& b) {
  const std::string log = capture_output("ffmpeg -v info -nostdin -i '" + a + "' -i '" + b +
                                         "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1");
  Psnr p;
  std::smatch m;
  const std::regex line(R"(PSNR y:([0-9.inf]+) u:([0-9.inf]+) v:([0-9.inf]+))");
  if (std::regex_search(log, m, line)) {
    const auto value = [](const std::string& t) { return t == "inf" ? 99.0 : std::stod(t); };
    p = {value(m[1]), value(m[2]), value(m[3])};
  } else {
    ADD_FAILURE() << log;
  }
  return p;
}

struct RouteParity : ExportRun {
  RouteParity() {
    env->worker_program = vexlo_program();
    env->worker_leading_arguments = {};
  }

  // The file each route writes of `doc`.
  std::string export_through(const json::Value& doc, const std::string& name, const std::string& pipeline,
                             std::uint32_t w, std::uint32_t h) {
    const std::string out = (dir / (name + ".mp4")).string();
    auto started = start(request(doc, out, w, h, 30, pipeline, "quality", pipeline == "vaderaziz"));
    EXPECT_TRUE(started.ok()) << started.error().message;
    if (!started.ok()) return out;
    const NleJobProgress done = wait_end(started->job_id);
    EXPECT_EQ(done.phase, "completed") << done.error.value_or("");
    if (pipeline == "vaderaziz") {
      EXPECT_EQ(started->backend, "d3d11-surfaces");
    }
    return out;
  }
};

// A testsrc2 recording on a card: padding 0.08, corners 24, shadow 40, a
// light-glass border, on a gradient; a keyed zoom, the cursor and clicks.
ExportDoc recording_import(const std::string& recording, const std::string& telemetry, std::uint64_t duration,
                           std::uint32_t w, std::uint32_t h) {
  ExportDoc d;
  d.sequence({"v1"}, duration, w, h);
  d.asset("a1", "video", recording, {{"width", w}, {"height", h}, {"durationUs", duration + 1'000'000}});
  d.asset("t1", "telemetry", telemetry, {{"width", w}, {"height", h}});
  json::Value zoom = effect("zoom", {{"scale", 1}});
  zoom["keyframes"] = json::Value::array(
      {json::Value{{"property", "scale"},
                   {"keyframes",
                    {json::Value{{"id", "z0"}, {"timeUs", 0}, {"value", 1.0}, {"interpolation", "linear"}},
                     json::Value{{"id", "z1"}, {"timeUs", 5'000'000}, {"value", 1.6}, {"interpolation", "linear"}}}}}});
  json::Value card = clip("c1", "a1", 0, duration);
  card["effects"] = json::Value::array(
      {effect("background", {{"backgroundType", "gradient"},
                             {"backgroundValue", "gradient:135:#203040,#406080"},
                             {"gradientAngle", 135},
                             {"padding", 0.08},
                             {"radius", 24},
                             {"shadow", 40},
                             {"borderEnabled", true},
                             {"borderStyle", "light-glass"}}),
       zoom,
       effect("cursor", {{"telemetryAssetId", "t1"}, {"style", "vexlo"}, {"scale", 1}, {"smoothing", 0}, {"motionBlur", 0}}),
       effect("click", {{"clicksEnabled", true}, {"style", "ring"}, {"color", "#ff0000"}})});
  d.track("v1", "video", {card});
  return d;
}

std::string cursor_telemetry(const std::string& name, std::uint64_t duration) {
  json::Value t{{"cursorSamples", json::Value::array()}, {"clicks", json::Value::array()},
                {"captureSegments", json::Value::array()}};
  const std::uint64_t ms = duration / 1000;
  for (std::uint64_t at = 0; at <= ms; at += 50)
    t["cursorSamples"].push_back({{"timeMs", at}, {"x", 0.3 + 0.4 * double(at) / double(ms)}, {"y", 0.45},
                                  {"visible", true}});
  t["clicks"].push_back({{"timeMs", ms / 2}, {"x", 0.5}, {"y", 0.45}, {"button", "left"}});
  const stdfs::path path = scratch() / name;
  write_export_text(path, json::to_compact(t));
  return path.string();
}

TEST_F(RouteParity, TheRecordingImportDocumentDrawsAlikeOnBothRoutes) {
  const char* size = std::getenv("PARITY_SIZE");
  const std::uint32_t w = size ? 1920 : 640, h = size ? 1080 : 360;
  const std::uint64_t duration = 1'000'000;
  const std::string recording = media("parity-rec-" + std::to_string(w), std::to_string(w) + "x" + std::to_string(h), 2);
  const ExportDoc d = recording_import(recording, cursor_telemetry("parity-telemetry.json", duration), duration, w, h);
  const std::string gpu = export_through(d.doc, "gpu", "vaderaziz", w, h);
  const std::string graph = export_through(d.doc, "graph", "compatible", w, h);
  const Psnr p = file_psnr(gpu, graph);
  std::printf("recording import %ux%u: PSNR y %.2f u %.2f v %.2f dB\n", w, h, p.y, p.u, p.v);
  if (std::getenv("PARITY_KEEP")) {
    stdfs::copy_file(gpu, "/tmp/rp_gpu.mp4", stdfs::copy_options::overwrite_existing);
    stdfs::copy_file(graph, "/tmp/rp_graph.mp4", stdfs::copy_options::overwrite_existing);
  }
  EXPECT_GE(p.y, 40.0);
  EXPECT_GE(p.u, 40.0);
  EXPECT_GE(p.v, 40.0);
}

TEST(RouteParityDebug, DISABLED_Graph) {
  const ExportDoc d = recording_import("/tmp/rec.mp4", "/tmp/tel.json", 1'000'000, 1920, 1080);
  auto p = build_ffmpeg_export_plan(d.doc, inputs_for("s1"));
  ASSERT_TRUE(p.ok()) << p.error().message;
  std::string g = p->filter_graph;
  for (std::size_t i = 0; (i = g.find(';', i)) != std::string::npos; ++i) g.replace(i, 1, ";\n");
  std::printf("%s\n", g.c_str());
}

}  // namespace
}  // namespace vexlo::nle::testing
