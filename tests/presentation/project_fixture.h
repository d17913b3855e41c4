/*
 * Gives the presentation tests an empty directory, a stored project text and helpers for whole
 * files. A test writes the text into its directory, runs the loader or a save on it, and compares
 * read_text with the same text to see whether the bytes changed. The helpers share only the file
 * system, so tests that run at the same time need different directory names.
 */
#pragma once
// A stored version-2 presentation project with the defaults of that version
// (preset "focused", smoothing 52, motion blur 0, bounce 42, zoom scale 1.8),
// two clicks that make one automatic zoom and a stale zoom list.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vexlo::presentation::fixture {

// Deletes what an earlier run left under this name, so a name must never point at something worth
// keeping.
inline std::filesystem::path scratch_dir(const std::string& name) {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  auto dir = std::filesystem::path(tmp ? tmp : "/tmp") / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The argument is spliced in as raw JSON, so it must be a complete value such as null or [].
inline std::string version_two_project(const std::string& zoom_regions = "null") {
  return R"({
  "schemaVersion": 2,
  "videoPath": "/videos/Vexlo_1.mp4",
  "audioPath": null,
  "width": 1920,
  "height": 1080,
  "fps": 30,
  "durationMs": 8000,
  "cursorSamples": [
    {"timeMs": 1200, "x": 0.31, "y": 0.4, "visible": true},
    {"timeMs": 1400, "x": 0.32, "y": 0.4, "visible": true},
    {"timeMs": 1600, "x": 0.33, "y": 0.4, "visible": true}
  ],
  "clicks": [
    {"timeMs": 1000, "x": 0.3, "y": 0.4, "button": "left"},
    {"timeMs": 2500, "x": 0.6, "y": 0.7, "button": "left"}
  ],
  "autoZooms": [{"startMs": 0, "endMs": 100, "centerX": 0.9, "centerY": 0.9, "scale": 2.5, "mode": "auto"}],
  "captureSegments": [{"startMs": 0, "x": -1920, "y": 0, "width": 1920, "height": 1080,
                       "outputLeft": 0, "outputTop": 0, "outputWidth": 1920, "outputHeight": 1080}],
  "edits": {
    "trimStartMs": 0, "trimEndMs": 8000, "cursorStyle": "vexlo", "showClicks": true, "clickColor": "#ff0000",
    "backgroundKind": "gradient", "backgroundValue": "sunset", "cornerRadius": 12, "padding": 40,
    "motionPreset": "focused", "cursorSmoothing": 52, "cursorMotionBlur": 0, "clickBounce": 42,
    "autoZoomScale": 1.8, "zoomRegions": )" +
         zoom_regions + R"(
  }
})";
}

// The temporary stream closes at the end of the statement, so the content can be read back as soon
// as this returns.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file and an empty one both give "".
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace vexlo::presentation::fixture
