// Milliseconds per 1920×1080 frame for each kind of compositor pass, with 1
// and 8 threads, beside FFmpeg composing comparable frames (scale with
// Lanczos and overlay on a colour; 16 overlaid pictures; a mask merged as
// alpha; gblur) to the null muxer in the same run. RecordingImportFrame is
// the whole frame of an imported recording: zoomed card with shadows and
// housing on its gradient, cursor and click rings.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "filter_kernels.h"
#include "person_matte.h"
#include "scene_kernel.h"

namespace {

using namespace vexlo::nle;
using vexlo::nle::export_plan::ColorAdjustment;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::SceneConstants;
using vexlo::nle::export_render::SceneTexture;
using vexlo::nle::export_render::apply_person_matte;
using vexlo::nle::export_render::apply_source_filters;
using vexlo::nle::export_render::default_scene;
using vexlo::nle::export_render::draw_caption_pass;
using vexlo::nle::export_render::draw_gradient_pass;
using vexlo::nle::export_render::draw_layer_pass;
using vexlo::nle::export_render::kSceneClickRows;
using vexlo::nle::export_render::set_skip_beyond_reach;
using vexlo::nle::export_render::texture_of;

constexpr std::uint32_t kW = 1920, kH = 1080;

BgraFrame picture() {
  BgraFrame f{kW, kH, std::vector<std::uint8_t>(std::size_t(kW) * kH * 4)};
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &f.pixels[(std::size_t(y) * kW + x) * 4];
      p[0] = std::uint8_t(x * 7 + y);
      p[1] = std::uint8_t(x ^ y);
      p[2] = std::uint8_t(y * 3);
      p[3] = 255;
    }
  return f;
}

// A recording card at 80 % with rounded corners over the backdrop.
SceneConstants card(bool monitor) {
  SceneConstants s = default_scene(kW, kH);
  s.sourceRect = s.maskRect = {-float(kW) / 2, -float(kH) / 2, float(kW), float(kH)};
  s.cardRow0 = {0.8f, 0, 0, 0};
  s.cardRow1 = {0, 0.8f, 0, 0};
  s.style = {20, monitor ? 12.0f : 0.0f, monitor ? 4.0f : 0.0f, 0};
  s.background = {0.1f, 0.2f, 0.5f, 1};
  s.backgroundEnd = {0.8f, 0.3f, 0.2f, 1};
  s.composition = {monitor ? 1.0f : 0.0f, 0.7f, 1, monitor ? 1.0f : 0.0f};
  s.renderPolicy = {monitor ? 1.0f : 0.0f, 0, 0, 1};
  if (!monitor) s.shadowNear.w = s.shadowFar.w = 0;
  return s;
}

void run(benchmark::State& state, const SceneConstants& scene, const BgraFrame* background, const BgraFrame* cursor) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  static const BgraFrame source = picture();
  BgraFrame out{kW, kH, std::vector<std::uint8_t>(std::size_t(kW) * kH * 4)};
  const SceneTexture bg = background ? texture_of(*background) : SceneTexture{};
  const SceneTexture cur = cursor ? texture_of(*cursor) : SceneTexture{};
  for (auto _ : state) {
    draw_layer_pass(scene, texture_of(source), background ? &bg : nullptr, cursor ? &cur : nullptr, nullptr, out);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}

void AuthoredCardLanczos(benchmark::State& state) { run(state, card(false), nullptr, nullptr); }

// A recording scaled to 60 % on one colour, the frame's first layer: the
// pixels beyond its reach given the colour, and beside it every pixel
// worked out by the card's formula, as the pass drew them before.
SceneConstants card_on_colour() {
  SceneConstants s = card(false);
  s.cardRow0 = {0.6f, 0, 0, 0};
  s.cardRow1 = {0, 0.6f, 0, 0};
  s.composition.z = 0;
  return s;
}

void AuthoredCardOnColour(benchmark::State& state) { run(state, card_on_colour(), nullptr, nullptr); }

void AuthoredCardOnColourByFormula(benchmark::State& state) {
  set_skip_beyond_reach(false);
  run(state, card_on_colour(), nullptr, nullptr);
  set_skip_beyond_reach(true);
}

void MonitorCardShadowsHousingGradient(benchmark::State& state) {
  static const BgraFrame gradient = [] {
    BgraFrame g{kW, kH, std::vector<std::uint8_t>(std::size_t(kW) * kH * 4)};
    draw_gradient_pass(card(true), g);
    return g;
  }();
  run(state, card(true), &gradient, nullptr);
}

void WebcamLayer(benchmark::State& state) {
  SceneConstants s = card(true);
  s.cardRow0 = {0.25f, 0, 600, 0};
  s.cardRow1 = {0, 0.25f, 300, 0};
  s.style = {120, 0, 0, 0};
  s.shadowNear.w = 0;
  s.renderPolicy.z = 0;
  run(state, s, nullptr, nullptr);
}

void CursorWith32Rings(benchmark::State& state) {
  static const BgraFrame raster = [] {
    BgraFrame r{304, 304, std::vector<std::uint8_t>(304 * 304 * 4, 200)};
    return r;
  }();
  SceneConstants s = card(false);
  s.cursorRect = {900, 500, 76, 76};
  s.cursorStyle = {1, 1, 0.2f, 304};
  s.cursorPivot = {918, 515, 0, 0};
  for (std::size_t i = 0; i < kSceneClickRows; ++i) {
    s.clickGeometry[i] = {float(100 + 50 * i), 540, 40, 60};
    s.clickStyle[i] = {20, 0.8f, 0.4f, 0.2f};
    s.clickColor[i] = {0.4f, 0.7f, 0.6f, 3};
  }
  run(state, s, nullptr, &raster);
}

// The imported recording's frame: the card zoomed by 1.3 about a point off
// centre, both shadows and a glass housing, standing on the prepared
// gradient, with the cursor and a few rings.
void RecordingImportFrame(benchmark::State& state) {
  static const BgraFrame gradient = [] {
    BgraFrame g{kW, kH, std::vector<std::uint8_t>(std::size_t(kW) * kH * 4)};
    draw_gradient_pass(card(true), g);
    return g;
  }();
  static const BgraFrame raster{304, 304, std::vector<std::uint8_t>(304 * 304 * 4, 200)};
  SceneConstants s = card(true);
  s.cardRow0 = {0.85f * 1.3f, 0, -180, 0};
  s.cardRow1 = {0, 0.85f * 1.3f, 90, 0};
  s.style = {20, 10, 2, 0};
  s.cursorRect = {900, 500, 76, 76};
  s.cursorStyle = {1, 1, 0.2f, 304};
  s.cursorPivot = {918, 515, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    s.clickGeometry[i] = {float(800 + 90 * i), 520, 30, 45};
    s.clickStyle[i] = {16, 0.8f, 0.4f, 0.2f};
    s.clickColor[i] = {0.4f, 0.7f, 0.6f, 3};
  }
  run(state, s, &gradient, &raster);
}

// The editor's recording import as its export draws every frame: the card
// at 84 % (8 % padding) with corners of 24, a 16-pixel glass housing and
// both shadows (the ones its shadow of 40 gives) on the prepared gradient,
// the cursor and a ring. Most of the frame outside the card lies in the
// shadows' reach.
void RecordingImportExportFrame(benchmark::State& state) {
  static const BgraFrame gradient = [] {
    BgraFrame g{kW, kH, std::vector<std::uint8_t>(std::size_t(kW) * kH * 4)};
    SceneConstants s = card(true);
    s.composition.y = 0;
    draw_gradient_pass(s, g);
    return g;
  }();
  static const BgraFrame raster{304, 304, std::vector<std::uint8_t>(304 * 304 * 4, 200)};
  SceneConstants s = card(true);
  s.cardRow0 = {0.84f, 0, 0, 0};
  s.cardRow1 = {0, 0.84f, 0, 0};
  s.style = {24, 16, 2, 0};
  s.shadowNear = {0, 7, 12, 0.28f};
  s.shadowFar = {0, 26, 46, 0.35f};
  s.composition = {1, 0, 1, 1};
  s.cursorRect = {900, 500, 76, 76};
  s.cursorStyle = {1, 1, 0.2f, 304};
  s.cursorPivot = {918, 515, 0, 0};
  s.clickGeometry[0] = {800, 520, 30, 45};
  s.clickStyle[0] = {16, 0.8f, 0.4f, 0.2f};
  s.clickColor[0] = {0.4f, 0.7f, 0.6f, 3};
  run(state, s, &gradient, &raster);
}

// Sixteen caption pictures, each 900×96 and premultiplied, laid over the
// frame one pass after another.
void Captions16(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  static const BgraFrame caption = [] {
    BgraFrame c{900, 96, std::vector<std::uint8_t>(900 * 96 * 4)};
    for (std::size_t i = 0; i < c.pixels.size(); i += 4) {
      const std::uint8_t a = std::uint8_t((i / 4) % 900 < 450 ? 220 : 90);
      c.pixels[i] = c.pixels[i + 1] = c.pixels[i + 2] = std::uint8_t(a * 9 / 10);
      c.pixels[i + 3] = a;
    }
    return c;
  }();
  BgraFrame frame = picture();
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) {
      SceneConstants s = default_scene(kW, kH);
      s.captionPolicy = {1, 0, 0, 0};
      s.cursorStyle = {0.9f, 1.05f, 0, 0};
      s.cursorPivot = {960, float(40 + 64 * i), 0, 0};
      s.sourceRect = {510, float(64 * i), 900, 96};
      draw_caption_pass(s, texture_of(caption), frame);
    }
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}

// The person matte: the mask's luma as the recording's alpha, feathered.
void Matte(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  static const BgraFrame source = picture();
  static const BgraFrame mask = [] {
    BgraFrame m = picture();
    for (std::size_t i = 0; i < m.pixels.size(); i += 4) m.pixels[i] = m.pixels[i + 1] = m.pixels[i + 2];
    return m;
  }();
  for (auto _ : state) {
    BgraFrame out = apply_person_matte(source, mask, false, 3, 0.1f);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}

void BlurFilter(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  static const BgraFrame source = picture();
  for (auto _ : state) {
    BgraFrame out = apply_source_filters(source, {{"blur", 0.25, 0.25, 0.5, 0.5, 24}}, std::nullopt);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}

// The colour adjustment alone over a 1080p picture.
void ColourAdjust(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  static const BgraFrame source = picture();
  for (auto _ : state) {
    BgraFrame out = apply_source_filters(source, {}, ColorAdjustment{0.05, 1.1, 0.8});
    benchmark::DoNotOptimize(out.pixels.data());
  }
}

// FFmpeg composing 30 comparable frames; the time reported is per frame.
void FfmpegGraph(benchmark::State& state, const std::string& graph) {
  const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080:r=30 -frames:v 30 -threads " +
                              std::to_string(state.range(0)) + " -filter_threads " + std::to_string(state.range(0)) +
                              " -filter_complex '" + graph + "' -f null - ";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / 30);
  }
}

void FfmpegCardLanczos(benchmark::State& state) {
  FfmpegGraph(state, "color=c=0x1a3380:s=1920x1080:r=30[bg];[0:v]scale=1536:864:flags=lanczos[fg];"
                     "[bg][fg]overlay=192:108:shortest=1");
}
void FfmpegBlur(benchmark::State& state) { FfmpegGraph(state, "gblur=sigma=12:steps=2"); }
void FfmpegOverlays16(benchmark::State& state) {
  std::string graph = "color=c=white@0.8:s=900x96,format=rgba,split=16";
  for (int i = 0; i < 16; ++i) graph += "[c" + std::to_string(i) + "]";
  graph += ";[0:v]null[f0]";
  for (int i = 0; i < 16; ++i)
    graph += ";[f" + std::to_string(i) + "][c" + std::to_string(i) + "]overlay=510:" + std::to_string(64 * i) +
             ":shortest=1[f" + std::to_string(i + 1) + "]";
  graph += ";[f16]null";
  FfmpegGraph(state, graph);
}
void FfmpegMatte(benchmark::State& state) {
  FfmpegGraph(state, "color=c=0x203040:s=1920x1080:r=30[bg];[0:v]split[a][m];[m]format=gray,gblur=sigma=3[mk];"
                     "[a][mk]alphamerge[cut];[bg][cut]overlay=0:0:shortest=1");
}

}  // namespace

BENCHMARK(AuthoredCardLanczos)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(AuthoredCardOnColour)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(AuthoredCardOnColourByFormula)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(MonitorCardShadowsHousingGradient)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(WebcamLayer)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorWith32Rings)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordingImportFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordingImportExportFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(Captions16)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(Matte)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BlurFilter)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourAdjust)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(FfmpegCardLanczos)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FfmpegBlur)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FfmpegOverlays16)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FfmpegMatte)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
