#pragma once
// The user's open work in the keyed program "a", made as a person makes it
// under a window manager: a finished quick recording of an area, the
// timeline editor on a saved montage with an import journalled but not
// saved, and a screenshot opened in the settings window's image editor with
// a rectangle drawn on it. Each file the user would care about is found
// here and its digest read, for the keyed update tests to compare across
// the update.
//
// The includer brings the X headers, ../capture/program_fixture.h,
// ../app/program_questions.h and keyed_installer.h first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../app/empty_montage.h"

namespace vexlo::test::keyed_docs {

inline fs::path videos() { return tmp() / "Videos"; }
inline fs::path shots() { return tmp() / "Shots"; }
inline fs::path film() { return tmp() / "Film.vexlo"; }
inline fs::path autosaves() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo"; }

inline std::string digest(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) ? sha256_hex(keyed::read_file(file)) : "missing";
}

inline std::string devtool_call(const std::string& command, const std::string& args) {
  const fs::path file = tmp() / "devtool-args.json";
  std::ofstream(file, std::ios::binary) << args;
  return run(build_dir() + "/vexlo-devtool call " + command + " - < " + quote(file.string()) + " 2>/dev/null");
}

inline std::string visible_window(const std::string& label) {
  std::string id = run("xdotool search --onlyvisible --classname '^" + label + "$' 2>/dev/null | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// Before the program starts: English texts, the screenshot and video
// folders of the test's own, the quick-access button on and no sound (no
// sound server is needed); a screenshot in the gallery, a saved empty
// montage and a short clip to import into it.
inline bool prepare_profile() {
  fs::create_directories(videos());
  fs::create_directories(shots());
  run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=240x240 -frames:v 1 " +
      quote((shots() / "Picture.png").string()));
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -c:v libx264 -preset "
      "ultrafast -pix_fmt yuv420p " + quote((tmp() / "clip.mp4").string()));
  auto settings = nlohmann::json::parse(devtool_call("get_settings", "{}"), nullptr, false);
  if (!settings.is_object()) return false;
  settings["interfaceLanguage"] = "en";
  settings["screenshotDirectory"] = shots().string();
  settings["video"]["directory"] = videos().string();
  settings["quickOverlay"]["enabled"] = true;
  settings["video"]["captureSystemAudio"] = false;
  settings["video"]["captureMicrophone"] = false;
  if (devtool_call("save_settings", nlohmann::json{{"settings", settings}}.dump()).empty()) return false;
  return devtool_call("nle_create_project", R"({"projectPath":")" + film().string() + R"(","document":)" + kEmptyMontage + "}")
             .find("\"projectPath\"") != std::string::npos &&
         fs::exists(shots() / "Picture.png") && fs::exists(tmp() / "clip.mp4");
}

// The montage's saved revision, -1 when it cannot be read.
inline long saved_revision() {
  const auto doc = nlohmann::json::parse(keyed::read_file(film() / "project.json"), nullptr, false);
  return doc.is_object() && doc["revision"].is_number() ? doc["revision"].get<long>() : -1;
}

// The lines of the montage's recovery journal: one for each edit.
inline int journal_lines(const fs::path& package = film()) {
  std::ifstream in(package / "recovery" / "journal.jsonl");
  int n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

// The files of the video folder whose names end with `suffix`, sorted.
inline std::vector<fs::path> videos_ending(const std::string& suffix) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(videos(), ec))
    if (e.is_regular_file() && e.path().filename().string().ends_with(suffix)) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// The first finished recording in the video folder.
inline fs::path recording() {
  const auto found = videos_ending(".mp4");
  return found.empty() ? fs::path() : found.front();
}

// The presentation project a finished presentation recording left beside
// its video.
inline fs::path presentation() {
  const auto found = videos_ending(".vexlo.json");
  return found.empty() ? fs::path() : found.front();
}

inline bool whole_mp4(const fs::path& file) {
  return !file.empty() &&
         run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(file.string()) + " 2>/dev/null")
                 .find('.') != std::string::npos;
}

// The image editor's autosaved documents, each a file of the document's id.
inline std::vector<fs::path> editor_documents() {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(autosaves(), ec))
    if (e.is_regular_file() && e.path().extension() == ".vexlo" && e.path().string().find("nle-recovery") == std::string::npos)
      found.push_back(e.path());
  return found;
}

// A two-second area recording: the quick-record key, a drag over the
// overlay, the stop key; done once its file is a whole MP4. Empty when
// done, else the step that failed.
inline std::string make_quick_recording(Display* d) {
  const auto viewable = [&](const std::string& label) { return placed_window(d, DefaultRootWindow(d), label).viewable; };
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (!press_until_shown(d, {XK_Control_L, XK_Alt_L, XK_r}, "overlay-0")) return "the overlay never showed";
    const bool taken = wait_for([&] {
      drag(d, 100, 100, 900, 700);
      return wait_for([&] { return !viewable("overlay-0"); }, 3s);
    }, 30s);
    if (!taken) return "the area was never taken";
    // The frame shows with the countdown; a stop before it ends would
    // cancel the recording.
    started = wait_for([&] { return viewable("recording-frame") && !viewable("recording-countdown"); }, 20s);
  }
  if (!started) return "the recording never started";
  std::this_thread::sleep_for(2s);  // the recording's own length
  if (!wait_for([&] {
        run("xdotool key ctrl+alt+s");
        return wait_for([&] { return !viewable("recording-frame"); }, 5s);
      }, 30s))
    return "the recording never stopped";
  return wait_for([] { return whole_mp4(recording()); }, 60s) ? "" : "no whole video was written";
}

// A two-second presentation recording with the teleprompter: the launcher
// from the settings window's start card ("Presentation recording", from the
// window's top-left corner), the teleprompter at the launcher's fifth key
// stop, the start three stops further, an area dragged; stopped with the
// stop key. Done once its project lies beside a whole video.
inline bool make_presentation_recording(Display* d) {
  const auto placed = [&](const std::string& label) { return placed_window(d, DefaultRootWindow(d), label); };
  const bool launcher = wait_for([&] {
    const PlacedWindow main = placed("main");
    run("xdotool mousemove " + std::to_string(main.x + 467) + " " + std::to_string(main.y + 207) + " click 1");
    return wait_for([&] { return placed("recording-controls").viewable; }, 3s);
  }, 40s);
  if (!launcher) return false;
  std::this_thread::sleep_for(1s);
  run("xdotool key Tab key Tab key Tab key Tab key space");
  if (!wait_for([&] { return placed("recording-teleprompter").viewable; }, 10s)) return false;
  run("xdotool key Tab key Tab key Tab key Return");
  if (!wait_for([&] { return placed("overlay-0").viewable; }, 15s)) return false;
  if (!wait_for([&] {
        drag(d, 100, 100, 900, 700);
        return wait_for([&] { return !placed("overlay-0").viewable; }, 3s);
      }, 30s))
    return false;
  if (!wait_for([&] { return placed("recording-frame").viewable && !placed("recording-countdown").viewable; }, 20s))
    return false;
  std::this_thread::sleep_for(2s);  // the recording's own length
  if (!wait_for([&] {
        run("xdotool key ctrl+alt+s");
        return wait_for([&] { return !placed("recording-frame").viewable; }, 5s);
      }, 30s))
    return false;
  if (!wait_for([] { return !presentation().empty() && whole_mp4(videos_ending(".mp4").back()); }, 60s)) return false;
  // Done with it, the user closes the launcher with its close button (its
  // top right, as the page lays it out in English).
  return wait_for([&] {
    const PlacedWindow launcher = placed("recording-controls");
    if (!launcher.viewable) return true;
    run("xdotool mousemove " + std::to_string(launcher.x + 600) + " " + std::to_string(launcher.y + 43) + " click 1");
    return wait_for([&] { return !placed("recording-controls").viewable; }, 3s);
  }, 30s);
}

// The timeline editor's window (opened at start on the montage) with the
// clip imported through the toolkit's chooser: journalled, not saved. A
// loaded machine may drop keys into a chooser still settling, so like a
// user the test cancels and tries again.
inline bool import_unsaved(Display* d) {
  std::string editor;
  if (!wait_for([&] { return !(editor = visible_window("nle-editor")).empty(); }, 90s)) return false;
  const auto chooser = [&] { return viewable_window_named(d, DefaultRootWindow(d), "vexlo", 200); };
  for (int attempt = 0; attempt < 3 && journal_lines() == 0; ++attempt) {
    run("xdotool windowactivate --sync " + editor + " 2>/dev/null");
    run("xdotool mousemove --window " + editor + " 189 67 sleep 0.1 click 1 2>/dev/null");
    ::Window dialog = 0;
    if (!wait_for([&] { return (dialog = chooser()) != 0; }, 15s)) continue;
    std::this_thread::sleep_for(1s);
    run("xdotool windowfocus " + std::to_string(dialog) + " 2>/dev/null");
    run("xdotool key --clearmodifiers ctrl+l sleep 0.3 key --clearmodifiers ctrl+a 2>/dev/null");
    run("xdotool type --delay 30 " + quote((tmp() / "clip.mp4").string()) + " 2>/dev/null");
    std::this_thread::sleep_for(500ms);
    for (int press = 0; press < 3 && chooser() != 0; ++press) {
      run("xdotool key --clearmodifiers Return 2>/dev/null");
      wait_for([&] { return chooser() == 0; }, 3s);
    }
    for (int press = 0; press < 5 && chooser() != 0; ++press) {
      run("xdotool key --clearmodifiers Escape 2>/dev/null");
      wait_for([&] { return chooser() == 0; }, 2s);
    }
    wait_for([] { return journal_lines() > 0; }, 30s);
  }
  return journal_lines() == 1;
}

// On the settings window as openbox centres it: the sidebar's Gallery, the
// Edit button of the third tile (the picture, after the two newer
// recordings), the title bar's maximise button; on the maximised window
// the Rectangle tool.
constexpr int kGallery[] = {444, 502}, kTileEdit[] = {1286, 559}, kMaximise[] = {1520, 190};
constexpr int kRectangleTool[] = {327, 226};

inline void click_at(const std::string& window, const int (&at)[2]) {
  run("xdotool windowactivate --sync " + window + " 2>/dev/null");
  run("xdotool mousemove " + std::to_string(at[0]) + " " + std::to_string(at[1]) + " click 1");
}

// A rectangle drawn from (x0, y0) to (x1, y1) on the editor's sheet.
inline void draw_rectangle(const std::string& window, int x0, int y0, int x1, int y1) {
  click_at(window, kRectangleTool);
  std::this_thread::sleep_for(500ms);
  run("xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1");
  for (int i = 1; i <= 5; ++i)
    run("xdotool mousemove " + std::to_string(x0 + (x1 - x0) * i / 5) + " " + std::to_string(y0 + (y1 - y0) * i / 5));
  run("xdotool mouseup 1");
}

// The layers of an image-editor document's autosave; -1 when unreadable.
inline int layer_count(const fs::path& file) {
  const auto doc = nlohmann::json::parse(keyed::read_file(file), nullptr, false);
  if (!doc.is_object() || !doc["document"].is_object()) return -1;
  const auto& layers = doc["document"]["layers"];
  return layers.is_array() ? static_cast<int>(layers.size()) : -1;
}

// The screenshot opened from the gallery in the settings window's image
// editor, the window maximised and one rectangle drawn: the document's
// autosave then holds the layer. The autosave's path, empty on failure.
inline fs::path open_and_edit_picture(const std::string& window, std::string& failed) {
  if (!wait_for([&] {
        click_at(window, kGallery);
        std::this_thread::sleep_for(1500ms);
        click_at(window, kTileEdit);
        return wait_for([] { return editor_documents().size() == 1; }, 5s);
      }, 60s)) {
    failed = "the picture never opened in the image editor";
    return {};
  }
  std::this_thread::sleep_for(1500ms);
  click_at(window, kMaximise);
  if (!wait_for([&] { return run("xdotool getwindowgeometry " + window).find("Geometry: 1920x") != std::string::npos; }, 15s)) {
    failed = "the window was not maximised";
    return {};
  }
  std::this_thread::sleep_for(1500ms);
  const fs::path file = editor_documents().front();
  int before = -1;
  if (!wait_for([&] { return (before = layer_count(file)) >= 0; }, 10s)) {
    failed = "the document's first autosave cannot be read";
    return {};
  }
  draw_rectangle(window, 400, 200, 520, 320);
  if (!wait_for([&] { return layer_count(file) > before; }, 20s)) {
    failed = "the rectangle never reached the document: " + std::to_string(before) + " layers";
    return {};
  }
  return file;
}

}  // namespace vexlo::test::keyed_docs
