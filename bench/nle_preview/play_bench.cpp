// Playing a saved project in the editor's preview, in process: each video the
// export plan reads (every segment's source, a person matte's mask, webcam
// and background videos) decoded frame after frame on its own, the frame the
// playing renderer draws once its light copies are made, and playback at 30
// frames a second through the render-ahead loop, counting the frames not
// ready when the screen wants them.
//
//   nle_preview_play_bench PACKAGE [WIDTH HEIGHT]
//
// PACKAGE is a saved project folder (project.json, media, cache/proxies), as
// the editor leaves one; the preview's size is 788×444 unless given. With
// PLAY_BENCH_PICTURES naming a folder, frame 23 drawn exactly and from the
// light copies is kept there as a picture of each. The light frames are
// timed twice, with every pixel of a layer drawn over the frame below taken
// by its formula and as drawn, side by side.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_project.h"
#include "figures.h"
#include "scene_kernel.h"
#include "video_decoder.h"
#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace {

namespace fs = std::filesystem;
using namespace vexlo::bench;
using vexlo::json::Value;
using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::PreviewPace;

constexpr int kFps = 30;

std::uint64_t frame_us(int frame) { return static_cast<std::uint64_t>(std::floor(frame * 1'000'000.0 / kFps)); }

// The decoder alone, reading forward one frame after the other as playing
// does.
void time_decoder(const char* what, const std::string& path, bool alpha, std::uint32_t width, std::uint32_t height,
                  const vexlo::nle::export_render::DecoderRole& role, int frames) {
  auto decoder = vexlo::nle::export_render::VideoDecoder::open(path, alpha, width, height, role);
  if (!decoder.ok()) {
    std::printf("%s: %s\n", what, decoder.error().message.c_str());
    return;
  }
  std::vector<double> ms;
  for (int f = 0; f < frames; ++f) {
    const auto t0 = Clock::now();
    if (!(*decoder)->frame_at(frame_us(f)).ok()) break;
    ms.push_back(ms_since(t0));
  }
  if (!ms.empty()) report(what, ms);
}

void time_plan_sources(const vexlo::nle::export_render::CompositorExportPlan& top, int frames) {
  const auto segments = top.segments.empty() ? std::vector<vexlo::nle::export_render::CompositorExportPlan>{top} : top.segments;
  for (const auto& s : segments) {
    std::printf("segment %s: %s%s %ux%u\n", s.primaryClipId.c_str(), s.primarySourcePath.c_str(),
                s.sourceCodec ? (" (" + s.sourceCodec->codec + ", alpha)").c_str() : "", s.sourceWidth, s.sourceHeight);
    time_decoder("  its source, decode + convert", s.primarySourcePath, s.sourceCodec.has_value(), s.sourceWidth,
                 s.sourceHeight, vexlo::nle::export_render::kPrimaryDecoder, frames);
    if (s.personMatte) {
      std::printf("  person matte %s %ux%u\n", s.personMatte->path.c_str(), s.personMatte->width, s.personMatte->height);
      time_decoder("  its mask, decode + convert", s.personMatte->path, false, s.personMatte->width,
                   s.personMatte->height, vexlo::nle::export_render::kMaskDecoder, frames);
    }
    for (const auto& a : s.auxiliarySources) {
      std::printf("  auxiliary %s %ux%u\n", a.path.c_str(), a.width, a.height);
      time_decoder("  auxiliary, decode + convert", a.path, false, a.width, a.height, vexlo::nle::export_render::kAuxiliaryDecoder,
                   frames);
    }
  }
}

// The light copies the renderer makes one at a time, each started by an
// ask: asked again until no FFmpeg child of ours is left.
void wait_for_light_copies(PreviewFrameRenderer& renderer, const Value& doc, const std::string& sequence,
                           std::uint32_t width, std::uint32_t height, const std::string& package) {
  const auto t0 = Clock::now();
  const std::string making = "ps --ppid " + std::to_string(::getpid()) + " -o stat=,comm= | grep -v '^Z' | grep ffmpeg";
  int idle = 0;
  while (idle < 3 && ms_since(t0) < 10 * 60'000) {
    (void)renderer.render(doc, sequence, 0, width, height, package);
    idle = run(making).empty() ? idle + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::printf("light copies made after %.1f s\n", ms_since(t0) / 1000);
}

// One frame after the other, each asked paused: nothing drawn ahead, so
// each ask is the whole cost of one frame.
void time_frames(const char* what, PreviewFrameRenderer& renderer, const Value& doc, const std::string& sequence,
                 std::uint32_t width, std::uint32_t height, const std::string& package, int frames) {
  std::vector<double> ms;
  for (int f = 1; f <= frames; ++f) {
    const auto t0 = Clock::now();
    auto frame = renderer.render(doc, sequence, frame_us(f), width, height, package);
    if (!frame.ok()) {
      std::printf("%s: %s\n", what, frame.error().message.c_str());
      return;
    }
    ms.push_back(ms_since(t0));
  }
  report(what, ms);
}

// Playback as the page plays: the frame the clock has reached is asked
// whenever the last one is answered; a frame never asked is dropped.
void play(const char* what, PreviewFrameRenderer& renderer, const Value& doc, const std::string& sequence,
          std::uint32_t width, std::uint32_t height, const std::string& package, int count) {
  if (!renderer.render(doc, sequence, 0, width, height, package, PreviewPace::Playing).ok()) return;
  const std::uint64_t ahead_before = renderer.frames_taken_ahead();
  const auto t0 = Clock::now();
  int shown = 0, last = 0;
  std::vector<double> asks;
  for (;;) {
    const int at = int(ms_since(t0) * kFps / 1000);
    if (at >= count) break;
    if (at == last) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const auto t_ask = Clock::now();
    if (!renderer.render(doc, sequence, frame_us(at), width, height, package, PreviewPace::Playing).ok()) return;
    asks.push_back(ms_since(t_ask));
    ++shown;
    last = at;
  }
  if (asks.empty()) return;
  report(what, asks);
  std::printf("%s: %d frames due after the first, %d shown, %d dropped (%.1f %%), %llu drawn ahead\n", what,
              count - 1, shown, count - 1 - shown, 100.0 * (count - 1 - shown) / (count - 1),
              static_cast<unsigned long long>(renderer.frames_taken_ahead() - ahead_before));
}

// The frame as a PPM picture in the folder PLAY_BENCH_PICTURES names, to be
// looked at beside the exact one; nothing without it.
void keep_picture(PreviewFrameRenderer& renderer, const Value& doc, const std::string& sequence, std::uint32_t width,
                  std::uint32_t height, const std::string& package, const std::string& name) {
  const char* folder = std::getenv("PLAY_BENCH_PICTURES");
  if (!folder) return;
  auto frame = renderer.render(doc, sequence, frame_us(23), width, height, package);
  if (!frame.ok()) return;
  std::ofstream out(fs::path(folder) / (name + ".ppm"), std::ios::binary);
  out << "P6\n" << frame->width << " " << frame->height << "\n255\n";
  for (std::size_t i = 0; i < frame->pixels.size(); i += 4)
    out << char(frame->pixels[i + 2]) << char(frame->pixels[i + 1]) << char(frame->pixels[i]);
}

}  // namespace

int main(int argc, char** argv) {
  BenchProject project;
  if (const int status = read_bench_project(argc, argv, project)) return status;
  const std::string& package = project.package;
  const std::uint32_t width = project.width, height = project.height;
  const Value& doc = project.doc;
  const std::string& sequence = project.sequence;
  auto plan = vexlo::nle::export_render::resolve_compositor_export_plan(doc, sequence);
  if (!plan.ok()) return std::fprintf(stderr, "plan: %s\n", plan.error().message.c_str()), 1;
  const int frames = int(std::min<std::uint64_t>(plan->sequenceDurationUs * kFps / 1'000'000, 300));
  std::printf("preview %ux%u, %d frames, load %s\n", width, height, frames, run("cat /proc/loadavg | tr -d '\\n'").c_str());
  time_plan_sources(*plan, frames);

  {
    PreviewFrameRenderer exact;
    time_frames("exact renderer: one frame after the other", exact, doc, sequence, width, height, package, frames - 1);
    play("exact renderer: playback at 30 fps", exact, doc, sequence, width, height, package, frames);
    keep_picture(exact, doc, sequence, width, height, package, "exact-23");
  }
  PreviewFrameRenderer light(vexlo::nle::export_render::PreviewSource::Proxy);
  if (auto first = light.render(doc, sequence, 0, width, height, package); !first.ok()) {
    std::printf("playing renderer: %s\n", first.error().message.c_str());
    return 0;
  }
  wait_for_light_copies(light, doc, sequence, width, height, package);
  // The same frames with every pixel of an overlay's pass worked out by its
  // formula, as before the pixels beyond its reach were left to the frame
  // below, beside the frames as drawn now.
  vexlo::nle::export_render::set_skip_beyond_reach(false);
  time_frames("playing renderer, every pixel by formula", light, doc, sequence, width, height, package, frames - 1);
  vexlo::nle::export_render::set_skip_beyond_reach(true);
  time_frames("playing renderer: one frame after the other", light, doc, sequence, width, height, package, frames - 1);
  play("playing renderer: playback at 30 fps", light, doc, sequence, width, height, package, frames);
  keep_picture(light, doc, sequence, width, height, package, "playing-23");
  std::printf("target: playback drops <= 1 %%\n");
  return 0;
}
