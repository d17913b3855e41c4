// The editor preview's text overlays in process: a 1080p30 recording under
// one text overlay (the "Add text" defaults), 90 frames asked one after the
// other as playback asks them, beside the same recording without the text,
// and the subtitle filter's burn alone over one frame at the preview's size.
//
//   nle_preview_text_bench RECORDING [WIDTH HEIGHT]
//
// The recording is any 1080p30 video of ten seconds or more.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "preview_text.h"
#include "figures.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace {

using namespace vexlo::bench;
using vexlo::json::Value;

// The sequence's length and the clip's timeline and source lengths all take this one value, which
// agrees with speed 1. The latest time asked for below is 6,000,000 us, so each request falls
// inside it.
constexpr std::uint64_t kDurationUs = 10'000'000;
constexpr int kFrames = 90;

// The recording and the text both go through here, so the two clips share full length, neutral
// transform, no crop and full opacity, and differ only in id, asset and effects.
Value clip(const std::string& id, const std::string& asset, Value effects) {
  return Value{{"id", id},
               {"assetId", asset},
               {"timelineStartUs", 0},
               {"durationUs", kDurationUs},
               {"sourceStartUs", 0},
               {"sourceDurationUs", kDurationUs},
               {"speed", 1},
               {"transform",
                {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0}, {"anchorX", 0.5},
                 {"anchorY", 0.5}}},
               {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
               {"opacity", 1},
               {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
               {"effects", std::move(effects)}};
}

// The flag changes nothing but the clip list of track o1: asset t1 and the overlay track are there
// either way, so the two runs differ by the text clip alone.
Value document(const std::string& media, bool text) {
  Value doc{{"format", "vexlo-nle-project"}, {"documentVersion", 1}, {"id", "p1"}, {"activeSequenceId", "s1"}};
  doc["assets"]["a1"] = Value{{"id", "a1"},     {"kind", "video"}, {"width", 1920},
                              {"height", 1080}, {"codec", "h264"}, {"location", {{"path", media}}}};
  doc["assets"]["t1"] = Value{{"id", "t1"}, {"kind", "text"}, {"width", 1920}, {"height", 1080}, {"location", nullptr}};
  doc["sequences"]["s1"] = Value{{"id", "s1"},          {"width", 1920},         {"height", 1080},
                                 {"durationUs", kDurationUs}, {"background", "#203040"}, {"trackIds", {"o1", "v1"}},
                                 {"frameRate", {{"numerator", 30}, {"denominator", 1}}}};
  doc["tracks"]["v1"] = Value{{"id", "v1"}, {"kind", "video"}, {"visible", true}, {"muted", false},
                              {"clips", {clip("c1", "a1", Value::array())}}};
  const Value parameters{{"role", "textOverlay"}, {"text", "Quarterly review"}, {"fontFamily", "Inter Tight"},
                         {"fontWeight", 700},     {"fontSize", 64},             {"color", "#ffffff"},
                         {"x", 0.5},              {"y", 0.5},                   {"backgroundOpacity", 0}};
  const Value effect{{"id", "e1"}, {"kind", "custom"}, {"enabled", true}, {"parameters", parameters},
                     {"keyframes", Value::array()}};
  doc["tracks"]["o1"] = Value{{"id", "o1"}, {"kind", "overlay"}, {"visible", true}, {"muted", false},
                              {"clips", text ? Value{clip("x1", "t1", Value::array({effect}))} : Value::array()}};
  return doc;
}

// One renderer, frame after frame from the third second, as playback asks.
int played(const char* what, const Value& doc, std::uint32_t width, std::uint32_t height) {
  // Kept for the whole run, so what the first render opens is not charged to the later frames; the
  // next document gets a renderer of its own.
  vexlo::nle::export_render::PreviewFrameRenderer renderer;
  const auto t_open = Clock::now();
  // 3,000,000 us is frame 90 at 30 frames a second. It is timed apart, so the opening does not
  // weigh on the played frames' figures.
  if (auto first = renderer.render(doc, "s1", 3'000'000, width, height); !first.ok())
    return std::fprintf(stderr, "%s\n", first.error().message.c_str()), 1;
  std::printf("%s: first frame (opening) %.1f ms\n", what, ms_since(t_open));
  std::vector<double> ms;
  // Starts at the frame after the opening one and ends at k = 180, which is 6,000,000 us.
  for (int k = 91; k < 91 + kFrames; ++k) {
    const auto t0 = Clock::now();
    // The division rounds down: k = 91 gives 3,033,333 us. A failed render ends the run before any
    // played figures are reported.
    if (!renderer.render(doc, "s1", std::uint64_t(k) * 1'000'000 / 30, width, height).ok()) return 1;
    ms.push_back(ms_since(t0));
  }
  report((std::string(what) + ": played frame").c_str(), ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A width without a height is refused, with exit code 2 to tell wrong usage from a failed
  // render's 1.
  if (argc != 2 && argc != 4) return std::fprintf(stderr, "usage: %s RECORDING [WIDTH HEIGHT]\n", argv[0]), 2;
  // The default size is the one the window bench reads its preview at, 788x444.
  const std::uint32_t width = argc == 4 ? std::uint32_t(std::atoi(argv[2])) : 788;
  const std::uint32_t height = argc == 4 ? std::uint32_t(std::atoi(argv[3])) : 444;
  std::printf("preview %ux%u\n", width, height);
  if (played("without text", document(argv[1], false), width, height) != 0) return 1;
  if (played("with text", document(argv[1], true), width, height) != 0) return 1;
  // The burn alone, over the same picture at times inside the text's clip.
  vexlo::nle::export_render::PreviewTextFilters filters;
  auto text = filters.open(document(argv[1], true), "s1", width, height);
  // A successful open can still hand back an empty filter, so both are checked before the loop
  // dereferences it.
  if (!text.ok() || !*text) return std::fprintf(stderr, "no text filter\n"), 1;
  // Four bytes a pixel, 1,399,488 at the default size. The cast comes first so that the whole
  // product is computed as size_t.
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, 90);
  std::vector<double> ms;
  // Times run from 0 to 2,966,666 us. The buffer is not refilled between calls, so each burn goes
  // over what the one before left.
  for (int k = 0; k < kFrames; ++k) {
    const auto t0 = Clock::now();
    if (!(*text)->apply(pixels.data(), std::uint64_t(k) * 1'000'000 / 30).ok()) return 1;
    ms.push_back(ms_since(t0));
  }
  report("subtitle filter: burn over one frame", ms);
  return 0;
}
