// The editor's paused preview against the export, in the real program on a
// real X server: a saved montage of a three-second 1080p recording imported
// by the agent, saved with Ctrl+S; at ten random frames the preview's
// picture read from the window beside the frame the real export worker
// writes of the saved project at the preview's size, read back with FFmpeg.
// The two agree to a luma PSNR of 40 dB or more. The page is never waited for by
// the clock: each frame counts once two readings of the window agree and
// differ from the frame before.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "empty_montage.h"
#include "program_agent.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }

// The preview's picture in a 1440×900 window: 1920×1080 fitted into its
// stage, drawn for the screen's pixels. Found in the window once shown.
int kX0 = 0, kY0 = 0, kW = 0, kH = 0;
constexpr int kFps = 30;

std::string window_rgb(Display* d, ::Window w, int x0 = kX0, int y0 = kY0, int width = kW, int height = kH) {
  XImage* image = XGetImage(d, w, x0, y0, width, height, AllPlanes, ZPixmap);
  if (!image) return "";
  std::string rgb(std::size_t(width) * height * 3, '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      char* o = &rgb[(std::size_t(y) * width + x) * 3];
      o[0] = static_cast<char>((p >> 16) & 0xFF);
      o[1] = static_cast<char>((p >> 8) & 0xFF);
      o[2] = static_cast<char>(p & 0xFF);
    }
  XDestroyImage(image);
  return rgb;
}

// Luma PSNR (BT.709, full range) of the window's RGB against the export's
// luma plane: the export's H.264 keeps colour at half resolution, which
// alone takes a saturated colour edge's RGB far from the exact picture.
double luma_psnr(const std::string& rgb, const std::string& luma) {
  double squared = 0;
  for (std::size_t i = 0; i < luma.size(); ++i) {
    const auto c = [&](int k) { return double(static_cast<unsigned char>(rgb[i * 3 + k])); };
    const double d = 0.2126 * c(0) + 0.7152 * c(1) + 0.0722 * c(2) - double(static_cast<unsigned char>(luma[i]));
    squared += d * d;
  }
  const double mse = squared / double(luma.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The picture's rectangle: where a row and a column through it leave and
// meet again the stage's own colour, read left of the picture.
bool find_picture(Display* d, ::Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return false;
  const std::string all = window_rgb(d, w, 0, 0, a.width, a.height);
  const auto at = [&](int x, int y) { return all.substr((std::size_t(y) * a.width + x) * 3, 3); };
  const int row = 250, column = 600;
  const std::string stage = at(250, row);
  // The canvas's edge, blended into the stage, is no part of the picture.
  const auto is_stage = [&](int x, int y) {
    const std::string p = at(x, y);
    int off = 0;
    for (int c = 0; c < 3; ++c) off += std::abs(int(static_cast<unsigned char>(p[c])) - int(static_cast<unsigned char>(stage[c])));
    return off < 24;
  };
  int x0 = 250;
  while (x0 < a.width / 2 && is_stage(x0, row)) ++x0;
  int x1 = x0;
  while (x1 < a.width && !is_stage(x1, row)) ++x1;
  int y0 = 45;
  while (y0 < row && is_stage(column, y0)) ++y0;
  int y1 = y0;
  while (y1 < a.height && !is_stage(column, y1)) ++y1;
  kX0 = x0, kY0 = y0, kW = x1 - x0, kH = y1 - y0;
  std::printf("picture at %d,%d %dx%d\n", kX0, kY0, kW, kH);
  return kW > 100 && kH > 100;
}

void keep_ppm(const std::string& rgb, const std::string& name, int width = kW, int height = kH) {
  const fs::path folder = fs::path(std::getenv("VEXLO_BUILD_DIR")) / "test-shots" / "editor-preview";
  fs::create_directories(folder);
  const fs::path ppm = tmp() / (name + ".ppm");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n" << rgb;
  }
  run("ffmpeg -v error -y -i '" + ppm.string() + "' '" + (folder / (name + ".png")).string() + "'");
}

TEST(EditorPreview, PausedFramesMatchTheExportAtTenRandomTimes) {
  keep_display_alive();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  XSetErrorHandler(ignore_vanished_windows);
  const fs::path recording = tmp() / "rec.mp4";
  run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3 -f lavfi -i "
      "sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
      recording.string() + "'");
  ASSERT_TRUE(fs::exists(recording));
  const fs::path package = tmp() / "Parity.vexlo";
  devtool("nle_create_project", R"({"projectPath":")" + package.string() + R"(","document":)" + kEmptyMontage + "}");
  ASSERT_TRUE(fs::exists(package / "project.json"));

  fs::remove(Bridge::session_file());
  setenv("VEXLO_NLE_PROJECT", package.string().c_str(), 1);
  setenv("VEXLO_OPEN_NLE", "1", 1);
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  Program program(program_log());
  ASSERT_TRUE(program.ok());
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file());
  ASSERT_TRUE(wait_for([&] { return agent.ask("bridge.status", json::object())["result"]["editor"]["attached"] == true; }, 90s));
  const json imported = agent.ask("media.import", {{"paths", {recording.string()}}});
  ASSERT_EQ(imported["ok"], true) << imported.dump();
  ::Window editor = 0;
  ASSERT_TRUE(wait_for([&] {
    editor = static_cast<::Window>(
        std::strtoul(run("xdotool search --onlyvisible --classname '^nle-editor$' | head -1").c_str(), nullptr, 10));
    return editor != 0;
  }, 60s));

  // Saved by hand as a user would: the project file then holds the
  // document the preview draws.
  const auto saved = [&] {
    std::ifstream in(package / "project.json");
    const json doc = json::parse(in, nullptr, false);
    return doc.is_object() && doc["assets"].is_object() && !doc["assets"].empty() ? doc : json();
  };
  ASSERT_TRUE(wait_for([&] {
    run("xdotool windowfocus " + std::to_string(editor) + " mousemove --window " + std::to_string(editor) +
        " 100 600 click 1 key --clearmodifiers ctrl+s 2>/dev/null");
    return wait_for([&] { return !saved().is_null(); }, 5s);
  }, 60s));
  const json doc = saved();

  std::mt19937 random(83);
  std::uniform_int_distribution<int> pick(0, 3 * kFps - 1);
  std::vector<int> frames;
  for (int i = 0; i < 10; ++i) frames.push_back(pick(random));

  // The preview's picture once it shows the exact frame of the end of the
  // recording: its place and size, at which the export is asked for.
  agent.ask("playback.seek", {{"timeUs", 2'900'000}});
  ASSERT_TRUE(wait_for([&] {
    // The empty montage's black picture may still be up: the recording's
    // first bar is red.
    if (!find_picture(d, editor) || window_rgb(d, editor, kX0 + kW / 14, kY0 + kH / 2, 1, 1)[0] == '\0') return false;
    const std::string a = window_rgb(d, editor);
    std::this_thread::sleep_for(100ms);
    return a == window_rgb(d, editor) && find_picture(d, editor);
  }, 30s));
  const fs::path out = tmp() / "parity.mp4";
  const json request{{"document", doc}, {"sequenceId", doc["activeSequenceId"]}, {"videoOutput", out.string()},
                     {"width", kW}, {"height", kH}, {"fps", kFps}, {"quality", "quality"}};
  std::ofstream(tmp() / "parity-request.json") << request.dump();
  run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo --vexlo-d3d11-export-worker '" +
      (tmp() / "parity-request.json").string() + "' 2>/dev/null");
  ASSERT_TRUE(fs::exists(out));

  std::string before = window_rgb(d, editor);
  for (int n : frames) {
    const long long time_us = (static_cast<long long>(n) * 1'000'000 + kFps - 1) / kFps;
    agent.ask("playback.seek", {{"timeUs", time_us}});
    std::string shown;
    // A jump first shows the proxy's frame once the proxy is made; the
    // page says when the exact frame has replaced it.
    ASSERT_TRUE(wait_for([&] {
      if (agent.ask("playback.state", json::object())["result"]["preview"] != "exact") return false;
      const std::string a = window_rgb(d, editor);
      std::this_thread::sleep_for(100ms);
      shown = window_rgb(d, editor);
      return a == shown && shown != before;
    }, 30s)) << "frame " << n << " never settled";
    before = shown;
    const auto frame_of = [&](const char* format) {
      return run("ffmpeg -v error -i '" + out.string() + "' -vf 'select=eq(n\\," + std::to_string(n) +
                 ")' -frames:v 1 -f rawvideo -pix_fmt " + format + " -");
    };
    const std::string exported = frame_of("gray");
    ASSERT_EQ(exported.size() * 3, shown.size());
    const double db = luma_psnr(shown, exported);
    std::printf("frame %d: luma PSNR %.1f dB\n", n, db);
    if (n == frames.front()) {
      keep_ppm(shown, "preview-" + std::to_string(n));
      keep_ppm(frame_of("rgb24"), "export-" + std::to_string(n));
      XWindowAttributes a{};
      XGetWindowAttributes(d, editor, &a);
      keep_ppm(window_rgb(d, editor, 0, 0, a.width, a.height), "window-" + std::to_string(n), a.width, a.height);
    }
    EXPECT_GE(db, 40.0) << "frame " << n;
  }

  // Playing for two seconds from the start: the page counts each
  // frame the playhead passed as due and each it painted, none painted that
  // was not due; the paused frames above were never counted.
  agent.ask("playback.seek", {{"timeUs", 0}});
  agent.ask("playback.play", json::object());
  std::this_thread::sleep_for(2s);
  const json played = agent.ask("playback.state", json::object())["result"];
  agent.ask("playback.pause", json::object());
  ASSERT_TRUE(played["frames"].is_object()) << played.dump();
  const int due = played["frames"].value("due", -1), painted = played["frames"].value("painted", -1),
            exact = played["frames"].value("exact", -1);
  std::printf("playing 2 s: %d frames due, %d painted, %d of them exact\n", due, painted, exact);
  EXPECT_GE(due, 40);
  EXPECT_LE(due, 90);
  EXPECT_GT(painted, 0);
  EXPECT_LE(painted, due);
  EXPECT_LE(exact, painted);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::test
