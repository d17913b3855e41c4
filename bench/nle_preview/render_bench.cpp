// The editor preview's native frames in process, step by step: fifty random
// seeks in a ten-minute 1080p30 recording (the positions the window bench
// uses), the decoder's share of each beside the whole frame, FFmpeg's own
// seek at the same positions, and playback at 30 frames a second through the
// render-ahead loop, counting the frames not ready when the screen wants
// them.
//
//   nle_preview_render_bench RECORDING [PROXY [WIDTH HEIGHT]]
//
// The recording is the one nle_preview_seek_bench makes (testsrc2 with
// x264's ultrafast preset, a key frame every 250 pictures). With a proxy
// (as the program makes one: 720 lines, a key frame every 60 pictures) the
// seeks are timed from it too, as the page's scrubbing frames are, and then
// from its light copy once the scrubbing renderer has made it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "video_decoder.h"
#include "vexlo/nle/export/render/preview_renderer.h"
#include "figures.h"

namespace {

using namespace vexlo::bench;
using vexlo::json::Value;

constexpr int kSeeks = 50;
constexpr int kFrames = 18000;
constexpr std::uint64_t kDurationUs = 600'000'000;
constexpr const char* kFingerprint = "5eec0000000000000000000000000000000000000000000000000000000000b3";

// The recording as the importer lays it out: one clip over the sequence.
Value recording_document(const std::string& media) {
  const Value transform{{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1},
                        {"rotation", 0},  {"anchorX", 0.5}, {"anchorY", 0.5}};
  const Value clip{{"id", "c1"},
                   {"assetId", "a1"},
                   {"timelineStartUs", 0},
                   {"durationUs", kDurationUs},
                   {"sourceStartUs", 0},
                   {"sourceDurationUs", kDurationUs},
                   {"speed", 1},
                   {"transform", transform},
                   {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                   {"opacity", 1},
                   {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
                   {"effects", Value::array()}};
  Value doc{{"format", "vexlo-nle-project"}, {"documentVersion", 1}, {"id", "p1"}, {"activeSequenceId", "s1"}};
  doc["assets"]["a1"] = Value{{"id", "a1"},       {"kind", "video"},  {"width", 1920},
                              {"height", 1080},   {"codec", "h264"},  {"fingerprint", {{"partialSha256", kFingerprint}}},
                              {"location", {{"path", media}}}};
  doc["sequences"]["s1"] = Value{{"id", "s1"},          {"width", 1920},         {"height", 1080},
                                 {"durationUs", kDurationUs}, {"background", "#203040"}, {"trackIds", {"v1"}},
                                 {"frameRate", {{"numerator", 30}, {"denominator", 1}}}};
  doc["tracks"]["v1"] = Value{{"id", "v1"}, {"kind", "video"}, {"visible", true}, {"muted", false}, {"clips", {clip}}};
  return doc;
}

std::vector<int> seek_frames() {
  std::mt19937 random(63);
  std::uniform_int_distribution<int> pick(0, kFrames - 1);
  std::vector<int> frames;
  for (int i = 0; i < kSeeks; ++i) frames.push_back(pick(random));
  return frames;
}

std::uint64_t frame_us(int frame) { return static_cast<std::uint64_t>((frame + 0.5) * 1'000'000 / 30); }

using vexlo::bench::run;

// Playback as the page plays: it asks for the frame the clock has reached
// whenever the last one is on screen; a frame it never got is dropped. The
// render-ahead queue answers the asks for one frame after the other. From
// the sources, or (with a package holding the proxy) from its light copy,
// through the scrubbing renderer once it has made that copy, as the page
// plays then.
bool play(vexlo::nle::export_render::PreviewFrameRenderer& renderer, const Value& doc, std::uint32_t width, std::uint32_t height,
          bool light, const std::string& package) {
  const int start = 9000, count = 300;
  using vexlo::nle::export_render::PreviewPace;
  if (!renderer.render(doc, "s1", frame_us(start), width, height, package, PreviewPace::Playing).ok()) return false;
  const auto t0 = Clock::now();
  int shown = 0, last = -1;
  std::vector<double> asks;
  for (;;) {
    const int at = int(ms_since(t0) * 30 / 1000);
    if (at >= count) break;
    if (at == last) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const auto t_ask = Clock::now();
    const std::uint64_t time_us = std::uint64_t(std::floor((start + at) * 1'000'000.0 / 30));
    if (!renderer.render(doc, "s1", time_us, width, height, package, PreviewPace::Playing).ok()) return false;
    asks.push_back(ms_since(t_ask));
    ++shown;
    last = at;
  }
  report(light ? "playback from the light copy: one ask at 30 fps" : "playback: one ask at 30 fps", asks);
  std::printf("playback%s at 30 fps, %d frames: %d shown, %d dropped (%.1f %%), %llu drawn ahead\n",
              light ? " from the light copy" : "", count, shown, count - shown, 100.0 * (count - shown) / count,
              static_cast<unsigned long long>(renderer.frames_taken_ahead()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5 || argc == 4) {
    std::fprintf(stderr, "usage: %s RECORDING [PROXY [WIDTH HEIGHT]]\n", argv[0]);
    return 2;
  }
  const std::string media = argv[1];
  const std::string proxy = argc >= 3 ? argv[2] : "";
  const std::uint32_t width = argc == 5 ? std::uint32_t(std::atoi(argv[3])) : 788;
  const std::uint32_t height = argc == 5 ? std::uint32_t(std::atoi(argv[4])) : 444;
  const Value doc = recording_document(media);
  const std::vector<int> frames = seek_frames();
  std::printf("preview %ux%u, %s\n", width, height, run("cat /proc/loadavg | tr -d '\\n'").c_str());

  // The decoder alone: a seek to the key frame before and decoding on.
  {
    auto decoder = vexlo::nle::export_render::VideoDecoder::open(media, false, 1920, 1080);
    if (!decoder.ok()) return std::fprintf(stderr, "%s\n", decoder.error().message.c_str()), 1;
    std::vector<double> ms;
    std::uint64_t decoded = (*decoder)->decoded_frames();
    std::vector<double> per_frame;
    for (int f : frames) {
      const auto t0 = Clock::now();
      if (!(*decoder)->frame_at(frame_us(f)).ok()) return 1;
      ms.push_back(ms_since(t0));
      const std::uint64_t now = (*decoder)->decoded_frames();
      per_frame.push_back(ms.back() / double(std::max<std::uint64_t>(1, now - decoded)));
      decoded = now;
    }
    report("decoder: seek + decode on + convert", ms);
    report("decoder: per decoded picture", per_frame);
    std::vector<double> next;
    for (int i = 1; i <= 60; ++i) {
      const auto t0 = Clock::now();
      if (!(*decoder)->frame_at(frame_us(frames.back() + i)).ok()) return 1;
      next.push_back(ms_since(t0));
    }
    report("decoder: next picture + convert", next);
  }
  // The whole frame: the renderer's seek, compose and size.
  {
    vexlo::nle::export_render::PreviewFrameRenderer renderer;
    auto t_open = Clock::now();
    if (!renderer.render(doc, "s1", 0, width, height).ok()) return 1;
    std::printf("renderer: first frame (opening) %.1f ms\n", ms_since(t_open));
    std::vector<double> ms;
    for (int f : frames) {
      const auto t0 = Clock::now();
      auto frame = renderer.render(doc, "s1", frame_us(f), width, height);
      if (!frame.ok()) return std::fprintf(stderr, "%s\n", frame.error().message.c_str()), 1;
      ms.push_back(ms_since(t0));
    }
    report("renderer: seek frame from the source", ms);
    // Paused on the same frame again: the frame last answered is kept.
    std::vector<double> still;
    for (int i = 0; i < 10; ++i) {
      const auto t0 = Clock::now();
      (void)renderer.render(doc, "s1", frame_us(frames.back()), width, height);
      still.push_back(ms_since(t0));
    }
    report("renderer: same frame again (kept frame)", still);
    std::vector<double> next;
    for (int i = 1; i <= 60; ++i) {
      const auto t0 = Clock::now();
      (void)renderer.render(doc, "s1", frame_us(frames.back() + i), width, height);
      next.push_back(ms_since(t0));
    }
    report("renderer: next frame, one by one", next);
  }
  // Scrubbing frames from the proxy, kept where the program keeps it.
  if (!proxy.empty()) {
    namespace fs = std::filesystem;
    const fs::path package = fs::temp_directory_path() / ("render-bench-" + std::to_string(::getpid()) + ".vexlo");
    fs::create_directories(package / "cache" / "proxies");
    const fs::path kept = package / "cache" / "proxies" / (std::string("a1-v2-cadence-") + kFingerprint + "-720p.mp4");
    fs::create_symlink(fs::absolute(proxy), kept);
    vexlo::nle::export_render::PreviewFrameRenderer renderer(vexlo::nle::export_render::PreviewSource::Proxy);
    if (!renderer.render(doc, "s1", 0, width, height, package.string()).ok()) return 1;
    std::vector<double> ms;
    for (int f : frames) {
      const auto t0 = Clock::now();
      auto frame = renderer.render(doc, "s1", frame_us(f), width, height, package.string());
      if (!frame.ok()) return std::fprintf(stderr, "%s\n", frame.error().message.c_str()), 1;
      ms.push_back(ms_since(t0));
    }
    report("renderer: seek frame from the proxy", ms);
    // The scrubbing renderer makes the proxy's light copy (a key frame every
    // ten pictures) with an FFmpeg child of its own; once none is left, its
    // frames come from the copy.
    const auto t_light = Clock::now();
    const std::string making = "ps --ppid " + std::to_string(::getpid()) + " -o stat=,comm= | grep -v '^Z' | grep ffmpeg";
    while (ms_since(t_light) < 20 * 60'000 && !run(making).empty()) std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("renderer: light copy made after %.1f s\n", ms_since(t_light) / 1000);
    if (!renderer.render(doc, "s1", 0, width, height, package.string()).ok()) return 1;
    ms.clear();
    for (int f : frames) {
      const auto t0 = Clock::now();
      auto frame = renderer.render(doc, "s1", frame_us(f), width, height, package.string());
      if (!frame.ok()) return std::fprintf(stderr, "%s\n", frame.error().message.c_str()), 1;
      ms.push_back(ms_since(t0));
    }
    report("renderer: seek frame from the proxy's light copy", ms);
    if (!play(renderer, doc, width, height, true, package.string())) return 1;
    fs::remove_all(package);
  }
  {
    vexlo::nle::export_render::PreviewFrameRenderer renderer;
    if (!play(renderer, doc, width, height, false, "")) return 1;
  }
  std::vector<double> ffmpeg;
  for (int f : frames) {
    const auto t0 = Clock::now();
    run("ffmpeg -v error -ss " + std::to_string((f + 0.5) / 30) + " -i '" + media + "' -frames:v 1 -f null - 2>&1");
    ffmpeg.push_back(ms_since(t0));
  }
  report("ffmpeg -ss T -frames:v 1 (same positions)", ffmpeg);
  std::printf("target: seek p95 <= 100 ms, playback drops <= 1 %%\n");
  return 0;
}
