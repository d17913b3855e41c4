#pragma once
// A presentation recorded by the real program as a person records one: the
// test picture as the screen's still, Ctrl+Alt+P, a drag over a 1600x900
// area, the pointer moved across it and clicked every two seconds (each
// click an automatic zoom), Ctrl+Alt+S; the package the recorder publishes
// beside the video, with its card, cursor, clicks and zooms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef Status

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "capture/program_fixture.h"
#include "app/presentation_keys.h"
#include "app/screen_still.h"

namespace vexlo::bench {

namespace recording {
using namespace vexlo::test;

inline std::string devtool(const std::string& build, const fs::path& work, const std::string& command, const std::string& args) {
  const fs::path file = work / "devtool-args.json";
  std::ofstream(file) << args;
  return vexlo::test::run(build + "/vexlo-devtool call " + command + " - < '" + file.string() + "'");
}
}  // namespace recording

// The package, or nothing; `seconds` of recording at `fps`. The still stays
// on screen (beneath every window) until the display closes.
inline std::optional<std::filesystem::path> record_presentation(Display* d, const std::string& build,
                                                                const std::filesystem::path& work, int seconds, int fps) {
  using namespace recording;
  using nlohmann::json;
  if (!show_still_under_windows(
          d, vexlo::test::run("ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 -f rawvideo -pix_fmt bgra -"),
          1920, 1080))
    return std::nullopt;
  // English, no sound sources (the display has no sound server), the rate asked.
  json settings = json::parse(devtool(build, work, "get_settings", "{}"), nullptr, false);
  if (!settings.is_object()) return std::nullopt;
  settings["interfaceLanguage"] = "en";
  settings["video"]["captureSystemAudio"] = false;
  settings["video"]["captureMicrophone"] = false;
  settings["video"]["fps"] = fps;
  devtool(build, work, "save_settings", json{{"settings", settings}}.dump());
  setenv("VEXLO_DISABLE_SINGLE_INSTANCE", "1", 1);
  unsetenv("VEXLO_OPEN_NLE");
  Program program(work / "recording.log", build + "/vexlo");
  namespace keys = vexlo::test::presentation_keys;
  constexpr int x0 = 160, y0 = 90, x1 = 1760, y1 = 990;
  if (!program.ok() || !keys::overlay_ready(d) || !keys::take_area(d, {x0, y0, x1, y1}, 500ms) || !keys::recording(d))
    return std::nullopt;
  // The recording's length however loaded the machine: the pointer glides
  // across the area in steps and clicks every two seconds from 0.7 s.
  keys::glide(
      seconds, 100ms, [&](int step) { return std::pair{x0 + 150 + (step * 23) % 1300, y0 + 150 + (step * 7) % 600}; },
      [](double t, int clicks) { return t >= 0.7 + 2.0 * clicks; });
  keys::stop(d);
  return keys::published_package(120s);
}

// The package as the recorder published it, put back before each document
// is made of it: the package itself is the one the program granted its
// media to (a copy elsewhere is no project of the person's), so each
// document is the published one edited again, its recovery journal of the
// edits before gone.
class PublishedPackage {
 public:
  explicit PublishedPackage(std::filesystem::path root) : root_(std::move(root)) {
    std::ifstream in(root_ / "project.json");
    project_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "recovery", ec))
      if (entry.is_regular_file()) recovery_.push_back(entry.path());
  }
  const std::filesystem::path& root() const { return root_; }
  bool restore() const {
    std::error_code ec;
    std::vector<std::filesystem::path> later;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "recovery", ec))
      if (entry.is_regular_file() && std::find(recovery_.begin(), recovery_.end(), entry.path()) == recovery_.end())
        later.push_back(entry.path());
    for (const auto& file : later) std::filesystem::remove(file, ec);
    std::ofstream out(root_ / "project.json", std::ios::trunc);
    out << project_;
    return !project_.empty() && bool(out);
  }

 private:
  std::filesystem::path root_;
  std::string project_;
  std::vector<std::filesystem::path> recovery_;
};

// The recording inside the package: its largest video file.
inline std::filesystem::path package_video(const std::filesystem::path& package) {
  namespace fs = std::filesystem;
  fs::path best;
  std::uintmax_t size = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(package, ec)) {
    const std::string ext = entry.path().extension().string();
    if ((ext == ".mp4" || ext == ".mkv" || ext == ".webm" || ext == ".mov") && entry.file_size(ec) > size)
      size = entry.file_size(ec), best = entry.path();
  }
  return best;
}

}  // namespace vexlo::bench
