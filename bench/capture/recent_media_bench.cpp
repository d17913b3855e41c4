// The recent list's first listing (every preview decoded, scaled and
// encoded, each image admitted for a media URL, the reply written) of 120
// screenshots of 1920 x 1080, beside ImageMagick making the same previews
// (`convert -thumbnail 420x280`, eight files at a time), and the second
// listing of the unchanged folder, which reuses every preview.
//
//   recent_media_bench [--benchmark_filter=...]
// The files live in $VEXLO_BENCH_TMP, else the system's temporary folder,
// and are removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/capture/recent_media.h"
#include "vexlo/media/local_media_registry.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vexlo;

constexpr int kFiles = 120;
constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

// A desktop-like picture: panels, bars of "text" and a photo-like corner,
// different for every seed, so the PNGs compress as screenshots do.
std::vector<std::uint8_t> screenshot_pixels(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4, 255);
  const auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t r,
                        std::uint8_t g, std::uint8_t b) {
    for (std::uint32_t y = y0; y < std::min(kHeight, y0 + h); ++y)
      for (std::uint32_t x = x0; x < std::min(kWidth, x0 + w); ++x) {
        std::uint8_t* p = &px[(std::size_t{y} * kWidth + x) * 4];
        p[0] = r, p[1] = g, p[2] = b;
      }
  };
  fill(0, 0, kWidth, kHeight, 30 + seed % 40, 32, 40);
  for (int panel = 0; panel < 6; ++panel) {
    const std::uint32_t x = random() % 1500, y = random() % 800, w = 200 + random() % 600, h = 100 + random() % 400;
    fill(x, y, w, h, 200 + random() % 55, 200 + random() % 55, 200 + random() % 55);
    for (std::uint32_t line = y + 12; line + 10 < y + h; line += 22)
      for (std::uint32_t word = x + 10; word + 10 < x + w;) {
        const std::uint32_t len = 20 + random() % 70;
        fill(word, line, std::min(len, x + w - 10 - word), 10, 40, 40, 50);
        word += len + 8;
      }
  }
  for (std::uint32_t y = 700; y < kHeight; ++y)
    for (std::uint32_t x = 1400; x < kWidth; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * kWidth + x) * 4];
      const std::uint32_t n = random();
      p[0] = static_cast<std::uint8_t>((x + (n & 15)) & 255);
      p[1] = static_cast<std::uint8_t>((y + ((n >> 4) & 15)) & 255);
      p[2] = static_cast<std::uint8_t>(((x ^ y) + ((n >> 8) & 15)) & 255);
    }
  return px;
}

const stdfs::path& folder() {
  static const stdfs::path dir = [] {
    const char* env = std::getenv("VEXLO_BENCH_TMP");
    const stdfs::path base = env && *env ? stdfs::path(env) : stdfs::temp_directory_path();
    const stdfs::path d = base / ("vexlo-recent-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(d / "shots");
    stdfs::create_directories(d / "videos");
    stdfs::create_directories(d / "magick");
    for (int i = 0; i < kFiles; ++i) {
      const auto px = screenshot_pixels(static_cast<std::uint32_t>(i));
      auto png = capture::encode_png(px.data(), kWidth, kHeight);
      if (!png) std::abort();
      FILE* f = std::fopen((d / "shots" / ("shot-" + std::to_string(1000 + i) + ".png")).c_str(), "wb");
      if (!f || std::fwrite(png->data(), 1, png->size(), f) != png->size()) std::abort();
      std::fclose(f);
    }
    std::atexit([] {
      std::error_code ec;
      stdfs::remove_all(folder(), ec);
    });
    return d;
  }();
  return dir;
}

std::vector<stdfs::path> roots() { return {stdfs::canonical(folder() / "shots"), stdfs::canonical(folder() / "videos")}; }

// What get_recent_screenshots does after its settings: a new epoch, the
// listing, a URL for every image, the reply.
std::size_t list(capture::RecentThumbnailCache& cache, media::LocalMediaRegistry& registry) {
  const auto r = roots();
  auto token = registry.begin_media_owner_epoch("main", capture::kRecentOwnerKey);
  if (!token) std::abort();
  std::lock_guard lock(cache.mutex());
  auto entries = capture::collect_recent_media(r, cache);
  if (!entries) std::abort();
  for (auto& entry : *entries)
    if (auto url = capture::recent_media_url(registry, *token, r, entry)) entry.resourceUrl = std::move(url).value();
  return capture::write_recent_media_entries_json(*entries).size() + entries->size();
}

void BM_RecentFirstListing(benchmark::State& state) {
  folder();
  for (auto _ : state) {
    state.PauseTiming();
    capture::RecentThumbnailCache cache;
    media::LocalMediaRegistry registry;
    state.ResumeTiming();
    benchmark::DoNotOptimize(list(cache, registry));
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_RecentUnchangedSecondListing(benchmark::State& state) {
  folder();
  capture::RecentThumbnailCache cache;
  media::LocalMediaRegistry registry;
  list(cache, registry);
  for (auto _ : state) benchmark::DoNotOptimize(list(cache, registry));
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ImageMagickThumbnails8Jobs(benchmark::State& state) {
  folder();
  const std::string shots = (folder() / "shots").string(), out = (folder() / "magick").string();
  const std::string command = "cd '" + shots + "' && ls *.png | xargs -P 8 -I{} convert {} -thumbnail 420x280 '" + out +
                              "/{}'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      return;
    }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Three repetitions of each; --benchmark_enable_random_interleaving=true mixes them.
BENCHMARK(BM_RecentFirstListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_ImageMagickThumbnails8Jobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_RecentUnchangedSecondListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
