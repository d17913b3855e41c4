// Fifty random seeks in the editor's preview of the real program, each timed
// from the agent's seek request to the sought frame on screen, beside
// `ffmpeg -ss T -i rec.mp4 -frames:v 1 -f null -` at the same positions.
//
// The recording is ten minutes of 1080p30 whose top strip carries its own
// frame number in fifteen black or white blocks; the bench reads the strip
// from the editor window's pixels, so a frame counts as shown only once the
// screen shows it. The montage is a saved package, so the page previews the
// recording's proxy once the program has made it (the bench waits for it).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge_line_client.h"
#include "app/empty_montage.h"
#include "editor_program.h"
#include "shell_output.h"


namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSeeks = 50;
constexpr int kFrames = 18000;  // ten minutes at 30 frames a second
constexpr int kBits = 15;
constexpr int kBlock = 128;  // source pixels per bit, 15 × 128 = 1920
constexpr int kStrip = 100;  // the strip's height in source pixels

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

using vexlo::bench::run;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

void make_recording(const fs::path& out) {
  std::string boxes = "drawbox=x=0:y=0:w=1920:h=" + std::to_string(kStrip) + ":color=black:t=fill";
  for (int k = 0; k < kBits; ++k)
    boxes += ",drawbox=x=" + std::to_string(k * kBlock) + ":y=0:w=" + std::to_string(kBlock) + ":h=" +
             std::to_string(kStrip) + ":color=white:t=fill:enable='gt(mod(floor(n/" + std::to_string(1 << k) +
             "),2),0)'";
  run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=600 -f lavfi -i "
      "sine=frequency=440:duration=600 -vf \"" + boxes +
      "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" + out.string() + "'");
}

using Bridge = vexlo::test::BridgeLineClient;

// Where the preview shows the top strip: read once from the window by the
// layout the page gives a 1440×900 window (the canvas fits 1920×1080 into
// its stage). The strip is read along its top rows: the mark a stand-in
// carries while its exact frame is drawn ("Drawing the frame…") stands
// inside the picture's top left corner, over the strip's lower rows, and a
// reading there took the proxy's picture of the sought frame for another.
struct Strip {
  int x0 = 305, width = 790, y = 57 + 3;
};

int read_frame(Display* d, Window w, const Strip& s) {
  XImage* image = XGetImage(d, w, s.x0, s.y, static_cast<unsigned>(s.width), 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  int frame = 0;
  for (int k = 0; k < kBits; ++k) {
    const int x = static_cast<int>((k * kBlock + kBlock / 2) * static_cast<double>(s.width) / 1920.0);
    const unsigned long p = XGetPixel(image, x, 0);
    const int luma = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    if (luma > 128) frame |= 1 << k;
  }
  XDestroyImage(image);
  return frame;
}

}  // namespace

int main() {
  const std::string build = env("VEXLO_BUILD_DIR");
  const fs::path work = env("VEXLO_TEST_TMP").empty() ? fs::temp_directory_path() : fs::path(env("VEXLO_TEST_TMP"));
  if (build.empty() || env("DISPLAY").empty()) {
    std::fprintf(stderr, "run under tests/run_isolated.sh --xvfb with VEXLO_BUILD_DIR set\n");
    return 2;
  }
  // SEEK_BENCH_RECORDING names where the recording is kept between runs.
  const fs::path recording = env("SEEK_BENCH_RECORDING").empty() ? work / "rec.mp4" : fs::path(env("SEEK_BENCH_RECORDING"));
  if (!fs::exists(recording)) {
    auto t_make = Clock::now();
    make_recording(recording);
    std::printf("recording: %.1f s to make\n", ms_since(t_make) / 1000);
  }
  std::printf("recording: %.1f MB\n", static_cast<double>(fs::file_size(recording)) / 1e6);

  const fs::path package = work / "Bench.vexlo";
  std::ofstream(work / "create.json") << R"({"projectPath":")" + package.string() + R"(","document":)" + vexlo::test::kEmptyMontage + "}";
  run(build + "/vexlo-devtool call nle_create_project - < '" + (work / "create.json").string() + "'");
  if (!fs::exists(package / "project.json")) {
    std::fprintf(stderr, "the package was not made\n");
    return 1;
  }

  const pid_t pid = vexlo::bench::spawn_editor(build, package);
  if (pid < 0) return 1;
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  const fs::path session_file = fs::path(env("XDG_DATA_HOME")) / "vexlo" / "agent-bridge" / "session.json";
  json session;
  for (int i = 0; i < 600 && !session.is_object(); ++i) {
    std::this_thread::sleep_for(100ms);
    std::ifstream in(session_file);
    if (in) session = json::parse(in, nullptr, false);
  }
  Bridge bridge;
  if (!session.is_object() || !bridge.connect_to(session["port"], session["token"])) {
    std::fprintf(stderr, "no agent bridge\n");
    return 1;
  }
  for (int i = 0; i < 600; ++i) {
    const json status = bridge.ask("bridge.status", json::object());
    if (status["result"]["editor"]["attached"] == true && bridge.ask("editor.state", json::object())["result"]["ready"] == true)
      break;
    std::this_thread::sleep_for(100ms);
  }
  const json imported = bridge.ask("media.import", json{{"paths", {recording.string()}}});
  if (imported.value("ok", false) != true) {
    std::fprintf(stderr, "import refused: %s\n", imported.dump().c_str());
    return 1;
  }
  // The proxy: its file appears in the package's cache once it is whole.
  auto t_proxy = Clock::now();
  bool proxy = false;
  for (int i = 0; i < 3000 && !proxy; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(package / "cache" / "proxies", ec))
      if (e.path().extension() == ".mp4" && e.path().string().find(".partial") == std::string::npos) proxy = true;
    if (!proxy) std::this_thread::sleep_for(200ms);
  }
  std::printf("proxy: %s after %.1f s\n", proxy ? "made" : "not made", ms_since(t_proxy) / 1000);
  std::this_thread::sleep_for(3s);

  Display* d = XOpenDisplay(nullptr);
  const Window w = static_cast<Window>(std::strtoul(run("xdotool search --onlyvisible --classname '^nle-editor$' | head -1").c_str(), nullptr, 10));
  if (!d || !w) {
    std::fprintf(stderr, "no editor window\n");
    return 1;
  }
  const Strip strip;
  // One seek first, not counted: the player's first fragments, and the
  // program starts its light copy of the proxy for still pictures.
  bridge.ask("playback.seek", json{{"timeUs", 1'000'000}});
  std::this_thread::sleep_for(2s);
  std::vector<int> frames;
  auto measure = [&](const char* phase) {
    std::mt19937 random(63);
    std::uniform_int_distribution<int> pick(0, kFrames - 1);
    frames.clear();
    std::vector<double> shown;
    std::map<std::string, int> pictures;
    int missed = 0;
    std::string misses;
    for (int i = 0; i < kSeeks; ++i) {
      const int frame = pick(random);
      frames.push_back(frame);
      const long long time_us = static_cast<long long>((frame + 0.5) * 1'000'000 / 30);
      const auto t0 = Clock::now();
      bridge.send_line(json{{"id", "seek"}, {"method", "playback.seek"}, {"params", {{"timeUs", time_us}}}}.dump());
      bool seen = false;
      int last = -1;
      while (ms_since(t0) < 10'000) {
        if ((last = read_frame(d, w, strip)) == frame) {
          seen = true;
          break;
        }
        std::this_thread::sleep_for(1ms);
      }
      if (!seen) misses += " " + std::to_string(frame) + "->" + std::to_string(last);
      const double ms = ms_since(t0);
      (void)bridge.line();  // the seek's reply
      if (!seen) ++missed;
      shown.push_back(ms);
      // Which picture reached the screen first: the proxy's or the exact one.
      const std::string picture = bridge.ask("playback.state", json::object())["result"].value("preview", "");
      ++pictures[picture];
    }
    std::printf("%s: preview seek to frame on screen (%d seeks, %d never shown within 10 s): p50 %.0f ms, p95 %.0f ms, max %.0f ms (%s)\n",
                phase, kSeeks, missed, percentile(shown, 0.5), percentile(shown, 0.95),
                *std::max_element(shown.begin(), shown.end()), run("cat /proc/loadavg | tr -d \"\\n\"").c_str());
    if (!misses.empty()) std::printf("never shown (asked->on screen):%s\n", misses.c_str());
    for (const auto& [picture, count] : pictures) std::printf("  first picture %s: %d\n", picture.c_str(), count);
    std::fflush(stdout);
  };
  measure("from the proxy");
  // The light copy is made by an FFmpeg child of the program; once none is
  // left, still pictures come from it.
  auto t_light = Clock::now();
  const std::string making = "ps --ppid " + std::to_string(pid) + " -o stat=,comm= | grep -v '^Z' | grep ffmpeg";
  while (ms_since(t_light) < 20 * 60'000 && !run(making).empty()) std::this_thread::sleep_for(1s);
  std::printf("light copy: made after %.1f s more\n", ms_since(t_light) / 1000);
  bridge.ask("playback.seek", json{{"timeUs", 2'000'000}});
  std::this_thread::sleep_for(1s);
  measure("from the light copy");
  // Playback for ten seconds from the middle: every frame number the
  // window shows, against the 300 the clock passed.
  bridge.ask("playback.seek", json{{"timeUs", 300'000'000}});
  std::this_thread::sleep_for(2s);
  bridge.ask("playback.play", json::object());
  std::vector<bool> seen(kFrames, false);
  const auto t_play = Clock::now();
  int first = -1, last_seen = -1;
  while (ms_since(t_play) < 10'500) {
    const int f = read_frame(d, w, strip);
    if (f >= 0 && f < kFrames) {
      seen[f] = true;
      if (first < 0 && f > 9000) first = f;
      last_seen = std::max(last_seen, f);
    }
    std::this_thread::sleep_for(2ms);
  }
  // The page's own counter, read while it still plays: the frames it was
  // due to paint since playing started and those it painted.
  const json counted = bridge.ask("playback.state", json::object())["result"].value("frames", json());
  bridge.ask("playback.pause", json::object());
  if (counted.is_object() && counted.value("due", 0) > 0) {
    const int due = counted.value("due", 0), painted = counted.value("painted", 0), exact = counted.value("exact", 0);
    std::printf("playback, the page's own counter: %d of %d due frames painted (%d exact), %d dropped (%.1f %%) (%s)\n",
                painted, due, exact, due - painted, 100.0 * (due - painted) / due, run("cat /proc/loadavg | tr -d \"\\n\"").c_str());
  } else {
    std::printf("playback, the page's own counter: not given (%s)\n", counted.dump().c_str());
  }
  if (first >= 0 && last_seen > first) {
    int shown = 0;
    for (int f = first; f <= last_seen; ++f) shown += seen[f] ? 1 : 0;
    const int passed = last_seen - first + 1;
    std::printf("playback: %d of %d frames on screen, %d dropped (%.1f %%) (%s)\n", shown, passed, passed - shown,
                100.0 * (passed - shown) / passed, run("cat /proc/loadavg | tr -d \"\\n\"").c_str());
  } else {
    std::printf("playback: the window showed no frame after the start\n");
  }
  XCloseDisplay(d);

  std::vector<double> ffmpeg;
  for (int frame : frames) {
    const double seconds = (frame + 0.5) / 30;
    const auto t0 = Clock::now();
    run("ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + recording.string() + "' -frames:v 1 -f null - 2>&1");
    ffmpeg.push_back(ms_since(t0));
  }
  std::printf("ffmpeg -ss T -frames:v 1 at the same positions: p50 %.0f ms, p95 %.0f ms, max %.0f ms\n",
              percentile(ffmpeg, 0.5), percentile(ffmpeg, 0.95), *std::max_element(ffmpeg.begin(), ffmpeg.end()));
  std::printf("target: p95 <= 100 ms\n");
  return 0;
}
