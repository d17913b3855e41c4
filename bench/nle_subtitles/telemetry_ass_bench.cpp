// telemetry.ass of a 10-minute 60 fps sequence: a screen recording with
// cursor telemetry (a sample every 16 ms) and a left click every second,
// and 200 karaoke caption cues. Prints the write time, the file size and
// FFmpeg's time for a 1080p null encode of the first N seconds (default
// 60) with and without the ass filter, side by side.
//   nle_subtitles_bench [seconds] [scratch folder]
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"
#include "vexlo/nle/export/plan/export_plan.h"

namespace {

using namespace vexlo;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 600,000,000 us. The counts below follow from it: 37,501 cursor samples, 600 clicks and 200 cues
// of 3 s each.
constexpr std::int64_t kSequenceUs = 10LL * 60 * 1'000'000;

// The clip spans the whole sequence from 0 at speed 1, so source time and sequence time agree: a
// click at 500 ms in the telemetry belongs at 500 ms in the sequence. Transform, crop, opacity and
// gain are neutral.
json::Value clip(const std::string& id, const std::string& asset, json::Value effects) {
  return json::Value{{"id", id}, {"assetId", asset}, {"timelineStartUs", 0}, {"durationUs", kSequenceUs},
                     {"sourceStartUs", 0}, {"sourceDurationUs", kSequenceUs}, {"speed", 1},
                     {"transform", {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0},
                                    {"anchorX", 0.5}, {"anchorY", 0.5}}},
                     {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}}, {"opacity", 1},
                     {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}}, {"effects", std::move(effects)}};
}

// kind doubles as the id, so ids stay distinct within a clip only while it has one effect of each
// kind, as both clips here do.
json::Value effect(const std::string& kind, json::Value parameters) {
  return json::Value{{"id", kind}, {"kind", kind}, {"enabled", true}, {"parameters", std::move(parameters)},
                     {"keyframes", json::Value::array()}};
}

// The temporary stream is closed at the end of the statement, so the text has been handed to the
// system before the next step reads the file.
void write_file(const stdfs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Writes the telemetry and caption files into dir, which must exist, and returns a document that
// refers to them by path. screen.mp4 is named but not created; the encodes in main draw over a
// generated colour instead.
json::Value build(const stdfs::path& dir) {
  json::Value samples = json::Value::array(), clicks = json::Value::array();
  // The end is included: 600,000 ms is exactly 37,500 steps of 16, so the last sample lies on the
  // sequence's end.
  for (std::int64_t ms = 0; ms <= kSequenceUs / 1000; ms += 16) {
    const double t = ms / 1000.0;
    // Both coordinates swing 0.3 around 0.5 and so stay between 0.2 and 0.8. The differing rates
    // keep the path from being a straight line.
    samples.push_back({{"timeMs", ms}, {"x", 0.5 + 0.3 * std::sin(t * 0.7)}, {"y", 0.5 + 0.3 * std::cos(t * 0.5)},
                       {"visible", true}});
  }
  // Each click sits half a second into its second, from 500 ms to 599,500 ms, so none falls on
  // either end of the sequence.
  for (std::int64_t s = 0; s < kSequenceUs / 1'000'000; ++s) {
    clicks.push_back({{"timeMs", s * 1000 + 500}, {"x", 0.5}, {"y", 0.5}, {"button", "left"}});
  }
  write_file(dir / "telemetry.json", json::Value{{"cursorSamples", samples}, {"clicks", clicks}}.dump());
  json::Value cues = json::Value::array();
  // 3,000,000 us a cue. Each ends 100,000 us before the next begins, so cues do not overlap: cue 1
  // runs from 3.0 s to 5.9 s, and the last ends at 599.9 s.
  const std::int64_t span = kSequenceUs / 200;
  for (int i = 0; i < 200; ++i) {
    cues.push_back({{"id", "cue-" + std::to_string(i)}, {"startUs", i * span}, {"endUs", i * span + span - 100000},
                    {"text", "the quick brown fox jumps over the lazy dog"}});
  }
  write_file(dir / "captions-bench.json", json::Value{{"cues", cues}}.dump());
  // The parts are joined by id: activeSequenceId names s1, its trackIds name v1 and c1, and their
  // clips name assets. An id changed in one place must change in the others.
  json::Value doc{{"format", "vexlo-nle-project"}, {"documentVersion", 1}, {"id", "p"}, {"activeSequenceId", "s1"}};
  doc["assets"] = {{"screen", {{"id", "screen"}, {"kind", "video"}, {"width", 1920}, {"height", 1080},
                               {"location", {{"path", (dir / "screen.mp4").string()}}}}},
                   {"tele", {{"id", "tele"}, {"kind", "telemetry"}, {"location", {{"path", (dir / "telemetry.json").string()}}}}},
                   {"caps", {{"id", "caps"}, {"kind", "caption"}, {"location", {{"path", (dir / "captions-bench.json").string()}}}}}};
  doc["sequences"]["s1"] = {{"id", "s1"}, {"width", 1920}, {"height", 1080}, {"durationUs", kSequenceUs},
                            {"background", "#000000"}, {"trackIds", {"v1", "c1"}},
                            {"frameRate", {{"numerator", 60}, {"denominator", 1}}}};
  // Cursor and click effects share the one telemetry asset through telemetryAssetId, whereas the
  // caption clip reaches its cues through its own assetId.
  doc["tracks"]["v1"] = {{"id", "v1"}, {"kind", "video"}, {"visible", true}, {"muted", false}, {"solo", false},
                         {"clips", {clip("screen-clip", "screen",
                                         {effect("cursor", {{"telemetryAssetId", "tele"}, {"motionBlur", 1}}),
                                          effect("click", {{"telemetryAssetId", "tele"}})})}}};
  doc["tracks"]["c1"] = {{"id", "c1"}, {"kind", "caption"}, {"visible", true}, {"muted", false}, {"solo", false},
                         {"clips", {clip("caption-clip", "caps", {effect("caption", {{"wordAnimation", "karaoke"}})})}}};
  return doc;
}

// std::system returns when the command has ended, so the time includes starting the shell and
// FFmpeg. WIFEXITED is tested first because the exit status has a meaning only after a normal
// exit. A failure is printed and the elapsed time still returned.
double seconds_of(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are positional, so a scratch folder can be given only after the seconds. Above
  // 600 the encode runs past the sequence's end, where there is nothing to draw, and the cost per
  // frame drops.
  const int burn_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const stdfs::path dir = argc > 2 ? stdfs::path(argv[2]) : stdfs::temp_directory_path() / "vexlo-captions-bench";
  // Has to come before build, since an output stream does not create missing folders. An existing
  // folder is accepted and its files are overwritten.
  stdfs::create_directories(dir);
  const json::Value doc = build(dir);
  write_file(dir / "project.json", doc.dump());
  const stdfs::path ass = dir / "telemetry.ass";
  const auto start = Clock::now();
  auto written = vexlo::nle::burned_subtitles::write_telemetry_ass(doc, "s1", ass);
  const double write_s = std::chrono::duration<double>(Clock::now() - start).count();
  // Two outcomes stop the run: an error, or success holding false, which means nothing was drawn.
  // ok() is tested first, so the value is read only when there is one.
  if (!written.ok() || !*written) {
    std::fprintf(stderr, "%s\n", written.ok() ? "nothing to draw" : written.error().message.c_str());
    return 1;
  }
  std::printf("telemetry.ass: written in %.3f s, %ju bytes\n", write_s,
              static_cast<std::uintmax_t>(stdfs::file_size(ass)));
  // Both encodes share this prefix, so they differ just in the filter. Its size and rate match the
  // sequence's 1920x1080 at 60 fps.
  const std::string source = "ffmpeg -v error -nostdin -y -f lavfi -i color=c=0x303030:s=1920x1080:r=60:d=" +
                             std::to_string(burn_seconds);
  // The graph goes through a file, so the quoting inside the filter text does not have to survive
  // the shell as well. The [v] label is what -map selects below.
  write_file(dir / "graph.txt", "[0:v]" + nle::export_plan::subtitle_filter(ass.string(), std::nullopt) + "[v]");
  const double plain = seconds_of(source + " -f null -");
  const double burnt =
      seconds_of(source + " -filter_complex_script '" + (dir / "graph.txt").string() + "' -map '[v]' -f null -");
  // The difference between the runs is the filter's cost. At 60 s there are 3,600 frames, so 7.2 s
  // added would print as 2.00 ms a frame.
  std::printf("ffmpeg 1080p60 %d s -f null: without ass %.2f s, with ass %.2f s, added %.2f s (%.2f ms a frame)\n",
              burn_seconds, plain, burnt, burnt - plain, (burnt - plain) * 1000 / (burn_seconds * 60.0));
  return 0;
}
