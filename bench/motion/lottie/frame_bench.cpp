// Cost of one 1920x1080 frame of a lower-third title card: a translucent
// panel sliding in, a rounded bar, three pulsing dots and an outlined
// accent, 60 frames at 30 fps ("Busy": 48 dots in a grid). "library" is
// render_lottie_frame with its straight-alpha conversion; "engine" is
// rlottie's renderSync alone into a premultiplied buffer, on the same
// document text. A third row draws the same card with a line of text laid
// out by the library; the last pair draws it offset in a wider frame.
#include <benchmark/benchmark.h>
#include <rlottie.h>

#include <fstream>
#include <sstream>

#include "vexlo/lottie/canvas.h"
#include "vexlo/lottie/fonts.h"

namespace {

using namespace vexlo::lottie;

// Written with `ty` first in every object, as the engine reads it.
std::string card(bool with_text, int dots = 3) {
  const std::string fixed_fill = R"({"ty":"fl","c":{"a":0,"k":[0.1,0.2,0.6]},"o":{"a":0,"k":70},"r":1})";
  std::string layers =
      R"([{"ty":4,"ip":0,"op":60,"st":0,"ks":{"o":{"a":0,"k":100},"p":{"a":1,"k":[)"
      R"({"t":0,"s":[-600,860,0],"i":{"x":0.2,"y":1},"o":{"x":0.4,"y":0}},{"t":20,"s":[700,860,0]}]}},)"
      R"("shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[1300,260]},"r":{"a":0,"k":30}},)" +
      fixed_fill + R"(]},)"
      R"({"ty":4,"ip":0,"op":60,"st":0,"ks":{"p":{"a":0,"k":[700,760,0]},"s":{"a":1,"k":[)"
      R"({"t":0,"s":[0,100,100],"i":{"x":[0.3],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":25,"s":[100,100,100]}]}},)"
      R"("shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[1200,16]},"r":{"a":0,"k":8}},)"
      R"({"ty":"fl","c":{"a":0,"k":[1,0.7,0.1]},"o":{"a":0,"k":100},"r":1}]})";
  for (int i = 0; i < dots; ++i) {
    layers += R"(,{"ty":4,"ip":0,"op":60,"st":0,"ks":{"p":{"a":0,"k":[)" + std::to_string(1500 + (i % 4) * 90) +
              "," + std::to_string(860 - (i / 4) * 70) + R"(,0]},"s":{"a":1,"k":[{"t":)" + std::to_string(i * 5) +
              R"(,"s":[60,60,100],"i":{"x":[0.5],"y":[1]},"o":{"x":[0.5],"y":[0]}},{"t":)" + std::to_string(30 + i * 5 % 30) +
              R"(,"s":[120,120,100]}]}},"shapes":[{"ty":"el","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[60,60]}},)"
              R"({"ty":"fl","c":{"a":0,"k":[1,1,1]},"o":{"a":0,"k":90},"r":1},)"
              R"({"ty":"st","c":{"a":0,"k":[1,0.7,0.1]},"o":{"a":0,"k":100},"w":{"a":0,"k":6},"lc":2,"lj":2}]})";
  }
  if (with_text) {
    layers += R"(,{"ty":5,"ip":0,"op":60,"st":0,"ks":{"p":{"a":0,"k":[120,880,0]}},"t":{"d":{"k":[{"t":0,"s":)"
              R"({"t":"Vexlo title card","f":"Bench Sans","s":96,"fc":[1,1,1],"j":0,"tr":0,"lh":115}}]},"a":[]}})";
  }
  layers += "]";
  return R"({"v":"5.7.0","fr":30,"ip":0,"op":60,"w":1920,"h":1080,"layers":)" + layers + "}";
}

void library_frame(benchmark::State& state, bool with_text, int dots = 3, std::uint32_t canvas_width = 1920) {
  if (with_text) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!register_lottie_font("Bench Sans", bytes.str()).ok()) return state.SkipWithError("font");
  }
  RejectExternalLottieAssets refuse;
  auto doc = open_lottie_document(card(with_text, dots), refuse);
  auto canvas = create_lottie_canvas(canvas_width, 1080);
  if (!doc.ok() || !canvas.ok()) return state.SkipWithError("open");
  std::vector<std::uint8_t> out(std::size_t{canvas_width} * 1080 * 4);
  int frame = 0;
  for (auto _ : state) {
    if (!render_lottie_frame(*canvas, *doc, static_cast<float>(frame++ % 60), out).ok()) {
      return state.SkipWithError("render");
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_LibraryFrame(benchmark::State& state) { library_frame(state, false); }
void BM_LibraryFrameWithText(benchmark::State& state) { library_frame(state, true); }
void BM_LibraryFrameBusy(benchmark::State& state) { library_frame(state, false, 48); }
// The card on a 2560-wide canvas: the picture sits 320 pixels into each row.
void BM_LibraryFramePillarbox(benchmark::State& state) { library_frame(state, false, 3, 2560); }

void engine_alone(benchmark::State& state, int dots) {
  auto engine = rlottie::Animation::loadFromData(card(false, dots), "bench", "", false);
  if (!engine) return state.SkipWithError("load");
  std::vector<std::uint32_t> pixels(1920 * 1080);
  std::size_t frame = 0;
  for (auto _ : state) {
    engine->renderSync(frame++ % 60, rlottie::Surface(pixels.data(), 1920, 1080, 1920 * 4));
    benchmark::DoNotOptimize(pixels.data());
  }
}

void BM_EngineRenderSyncAlone(benchmark::State& state) { engine_alone(state, 3); }

// The engine drawing the card 320 pixels into the rows of a 2560-wide
// buffer (a spare row for its clearing), as the library must.
void BM_EngineRenderSyncAlonePillarbox(benchmark::State& state) {
  auto engine = rlottie::Animation::loadFromData(card(false), "bench", "", false);
  if (!engine) return state.SkipWithError("load");
  std::vector<std::uint32_t> pixels(2560 * 1081);
  std::size_t frame = 0;
  for (auto _ : state) {
    engine->renderSync(frame++ % 60, rlottie::Surface(pixels.data() + 320, 1920, 1080, 2560 * 4), false);
    benchmark::DoNotOptimize(pixels.data());
  }
}
void BM_EngineRenderSyncAloneBusy(benchmark::State& state) { engine_alone(state, 48); }

}  // namespace

BENCHMARK(BM_EngineRenderSyncAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryFrameWithText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineRenderSyncAloneBusy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryFrameBusy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineRenderSyncAlonePillarbox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryFramePillarbox)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
