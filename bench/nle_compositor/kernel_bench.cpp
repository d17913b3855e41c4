// Milliseconds per 1920×1080 frame for each kind of compositor pass, with 1
// and 8 threads, beside FFmpeg composing comparable frames (scale with
// Lanczos and overlay on a colour; gblur) to the null muxer in the same run.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "filter_kernels.h"
#include "scene_kernel.h"

namespace {

using namespace vexlo::nle;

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
  s.sourceRect = s.maskRect = {-kW / 2.0f, -kH / 2.0f, float(kW), float(kH)};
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

void BlurFilter(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(0)));
  static const BgraFrame source = picture();
  for (auto _ : state) {
    BgraFrame out = apply_source_filters(source, {{"blur", 0.25, 0.25, 0.5, 0.5, 24}}, std::nullopt);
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

}  // namespace

BENCHMARK(AuthoredCardLanczos)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(MonitorCardShadowsHousingGradient)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(WebcamLayer)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorWith32Rings)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BlurFilter)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(FfmpegCardLanczos)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FfmpegBlur)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
