// One move in a screenshot group of twenty 1920 x 1080 captures laid out
// four by five (7680 x 5400): the edit, the re-render of the whole canvas
// and the clipboard hand-over (the toolkit gets its own copy of the
// pixels); beside ImageMagick's `convert ... -layers merge` of the same
// twenty layers at the same places, read and written raw. A second pair
// adds the PNG a paste asks for, against ImageMagick writing a PNG of the
// same compression level.
//
// Then the memory figure: resident memory before and after fifty-one moves
// of a 4000 x 3000 capture (the history holds fifty entries).
//
//   build/collage_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/collage/composition.h"
#include "vexlo/collage/group_state.h"
#include "vexlo/collage/item_edits.h"

namespace {

using namespace vexlo;
using namespace vexlo::collage;
namespace fs = std::filesystem;

capture::RgbaImage layer(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  capture::RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = image.pixels.data() + (std::size_t{y} * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x + seed);
      p[1] = static_cast<std::uint8_t>(y * 3 + seed);
      p[2] = static_cast<std::uint8_t>((x ^ y) + seed);
      p[3] = 255;
    }
  return image;
}

struct Group {
  GroupState state;
  fs::path dir;
  std::string convert_raw, convert_png;
};

Group& twenty() {
  static Group* group = [] {
    auto* g = new Group;
    auto token = g->state.begin_mutation().value();
    (void)g->state.run_edit(token, Language::English, [](ScreenshotGroup& group, Language l) -> Status {
      for (int i = 0; i < 20; ++i) {
        GroupItem item;
        item.id = static_cast<std::uint64_t>(i + 1);
        item.image = make_pixels(layer(1920, 1080, static_cast<std::uint8_t>(i * 11)));
        item.x = (i % 4) * 1920;
        item.y = (i / 4) * 1080;
        group.record.items.push_back(std::move(item));
      }
      group.record.last_item_id = 20;
      return render_group_canvas(group, l);
    });
    char pattern[] = "/tmp/vexlo-collage-bench-XXXXXX";
    g->dir = mkdtemp(pattern);
    std::string layers = "convert -size 1920x1080 -depth 8";
    const auto status = g->state.status();
    for (const auto& item : status.items) {
      const fs::path raw = g->dir / ("layer" + std::to_string(item.id) + ".rgba");
      auto pixels = layer(1920, 1080, static_cast<std::uint8_t>((item.id - 1) * 11));
      std::ofstream(raw, std::ios::binary)
          .write(reinterpret_cast<const char*>(pixels.pixels.data()), static_cast<std::streamsize>(pixels.pixels.size()));
      layers += " -page +" + std::to_string(item.x) + "+" + std::to_string(item.y) + " rgba:" + raw.string();
    }
    layers += " -background none -layers merge ";
    g->convert_raw = layers + "rgba:" + (g->dir / "merged.rgba").string();
    g->convert_png = layers + "-define png:compression-level=1 " + (g->dir / "merged.png").string();
    std::fprintf(stderr, "group canvas %ux%u\n", status.canvasWidth, status.canvasHeight);
    return g;
  }();
  return *group;
}

// A move of an inner item by ten pixels and back: the canvas keeps its size.
void move_once(benchmark::State& s, Group& g, bool& right) {
  right = !right;
  auto token = g.state.begin_mutation().value();
  auto status = g.state.run_edit(token, Language::English, [right](ScreenshotGroup& group, Language l) {
    const auto& item = group.record.items[5];
    return move_group_item(group, item.id, item.x + (right ? 10 : -10), item.y, l);
  });
  if (!status) s.SkipWithError(status.error().message.c_str());
}

// The hand-over as the application makes it: the toolkit's image owns a
// copy of the canvas pixels.
void BM_GroupMoveRenderHandOver(benchmark::State& s) {
  Group& g = twenty();
  bool right = false;
  for (auto _ : s) {
    move_once(s, g, right);
    auto canvas = g.state.canvas();
    std::vector<std::uint8_t> owned(canvas->pixels.begin(), canvas->pixels.end());
    benchmark::DoNotOptimize(owned.data());
  }
}

void BM_ImageMagickLayersMergeRaw(benchmark::State& s) {
  Group& g = twenty();
  for (auto _ : s)
    if (std::system(g.convert_raw.c_str()) != 0) s.SkipWithError("convert failed");
}

void BM_GroupMoveRenderPastePng(benchmark::State& s) {
  Group& g = twenty();
  bool right = false;
  for (auto _ : s) {
    move_once(s, g, right);
    auto canvas = g.state.canvas();
    auto png = capture::encode_png(canvas->pixels.data(), canvas->width, canvas->height);
    benchmark::DoNotOptimize(png);
  }
}

void BM_ImageMagickLayersMergePng(benchmark::State& s) {
  Group& g = twenty();
  for (auto _ : s)
    if (std::system(g.convert_png.c_str()) != 0) s.SkipWithError("convert failed");
}

std::uint64_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

void BM_FiftyOneMovesOf4000x3000Resident(benchmark::State& s) {
  for (auto _ : s) {
    GroupState state;
    auto pixels = make_pixels(layer(4000, 3000, 1));
    auto token = state.begin_mutation().value();
    (void)state.run_edit(token, Language::English, [pixels](ScreenshotGroup& g, Language l) {
      return append_group_image_item(g, pixels, "", l);
    });
    pixels.reset();
    const std::uint64_t before = resident_bytes();
    for (int i = 0; i < 51; ++i)
      (void)state.run_edit(token, Language::English,
                           [i](ScreenshotGroup& g, Language l) { return move_group_item(g, 1, i, 0, l); });
    const std::uint64_t after = resident_bytes();
    s.counters["rss_growth_MB"] = static_cast<double>(after > before ? after - before : 0) / (1 << 20);
  }
}

}  // namespace

BENCHMARK(BM_GroupMoveRenderHandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_ImageMagickLayersMergeRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3);
BENCHMARK(BM_GroupMoveRenderPastePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_ImageMagickLayersMergePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3);
BENCHMARK(BM_FiftyOneMovesOf4000x3000Resident)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
