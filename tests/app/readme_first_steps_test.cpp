// A new user's first session, done exactly as the README's "First steps"
// tell it, in the real program on a fresh profile under a window manager:
// the shortcuts pressed and the controls clicked are the ones the README's
// steps name in bold, found on the screen by their visible text, and the
// files are looked for in the folders the steps name. A README that names a
// wrong shortcut, a label no window shows or another folder fails here.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "settings_window.h"
#include "screen_text.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// One numbered step of the README's walk-through: its text, the terms it
// sets in bold and the paths it sets in backticks, "~" made the home folder.
struct Step {
  std::string text;
  std::vector<std::string> bold;
  std::vector<fs::path> paths;
};

std::vector<Step> readme_steps() {
  std::ifstream in(fs::path(std::getenv("VEXLO_SOURCE_DIR")) / "README.md");
  std::stringstream all;
  all << in.rdbuf();
  const std::string readme = all.str();
  const std::size_t from = readme.find("\n## First steps");
  const std::size_t to = readme.find("\n## ", from + 1);
  const std::string section = readme.substr(from, to - from);
  const std::size_t list = section.find("\n1. ");
  std::vector<Step> steps;
  std::istringstream lines(section.substr(list + 1));
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, std::regex("^[0-9]+\\. "))) steps.emplace_back();
    else if (line.rfind("   ", 0) != 0) break;
    steps.back().text += line + " ";
  }
  const std::string home = std::getenv("HOME");
  for (Step& s : steps) {
    const std::regex bold("\\*\\*([^*]+)\\*\\*"), tick("`(~[^`]*)`");
    for (std::sregex_iterator m(s.text.begin(), s.text.end(), bold), end; m != end; ++m) s.bold.push_back((*m)[1]);
    for (std::sregex_iterator m(s.text.begin(), s.text.end(), tick), end; m != end; ++m)
      s.paths.push_back(home + std::string((*m)[1]).substr(1));
  }
  return steps;
}

// "Ctrl+Alt+P" as xdotool names the keys.
std::string xdotool_keys(const std::string& shortcut) {
  std::string out;
  std::istringstream parts(shortcut);
  for (std::string part; std::getline(parts, part, '+');) {
    if (part == "PrintScreen") part = "Print";
    else if (part == "Space" || part.size() == 1 || part == "Ctrl" || part == "Alt" || part == "Shift")
      for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += (out.empty() ? "" : "+") + part;
  }
  return out;
}

std::string shots_dir() {
  const fs::path dir = fs::path(std::getenv("VEXLO_BUILD_DIR")) / "test-shots" / "readme-first-steps";
  fs::create_directories(dir);
  return dir.string();
}

// Clicks the text `label` where the OCR engine reads it in the window `id`;
// `lowest` takes the last one down the window. False when the window does
// not show it.
bool click_label(const std::string& id, const std::string& label, bool lowest = false) {
  const ::Window window = static_cast<::Window>(std::strtoul(id.c_str(), nullptr, 10));
  const std::optional<LabelPoint> at = label_point(window, label, shots_dir() + "/ocr.png", lowest);
  if (!at) return false;
  run("xdotool mousemove --window " + id + " " + std::to_string(at->x) + " " + std::to_string(at->y) +
      " sleep 0.2 click 1");
  return true;
}

// The newest file of the folder with that extension, none while none is whole.
std::optional<fs::path> newest(const fs::path& folder, const std::string& extension) {
  std::optional<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == extension && e.path().string().find(".partial") == std::string::npos &&
        (!found || fs::last_write_time(e.path()) > fs::last_write_time(*found)))
      found = e.path();
  return found;
}

json probe(const fs::path& file) {
  return json::parse(run("ffprobe -v error -show_entries format=duration:stream=codec_type,width,height -of json '" +
                         file.string() + "'"),
                     nullptr, false);
}

double seconds(const json& probed) { return std::stod(probed["format"].value("duration", "0")); }

using ReadmeFirstSteps = SettingsDesktop;

TEST_F(ReadmeFirstSteps, ScreenshotTenSecondRecordingEditorAndExport) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<Step> steps = readme_steps();
  ASSERT_EQ(steps.size(), 4u) << "the README's walk-through has another number of steps";
  for (const Step& s : steps) std::cout << "step: " << s.text << "\n";
  // The machine has no sound server, and the OCR engine reads English.
  const std::string build = std::getenv("VEXLO_BUILD_DIR");
  const fs::path args = fs::path(std::getenv("VEXLO_TEST_TMP")) / "settings.json";
  json settings = json::parse(run(build + "/vexlo-devtool call get_settings '{}'"));
  settings["interfaceLanguage"] = "en";
  settings["video"]["captureSystemAudio"] = false;
  std::ofstream(args) << json{{"settings", settings}}.dump();
  ASSERT_FALSE(run(build + "/vexlo-devtool call save_settings - < '" + args.string() + "'").empty());

  Program program(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(wait_for([&] { return !trimmed(run("xdotool search --classname '^overlay-0$'")).empty(); }, 90s));
  auto press_and_drag = [&](const std::string& shortcut, int x0, int y0, int x1, int y1) {
    return wait_for([&] {
      run("xdotool key --clearmodifiers " + xdotool_keys(shortcut));
      if (!wait_for([&] { return !visible("overlay-0").empty(); }, 5s)) return false;
      std::this_thread::sleep_for(500ms);
      drag(display_, x0, y0, x1, y1);
      return wait_for([&] { return visible("overlay-0").empty(); }, 5s);
    }, 60s);
  };

  // 1. The screenshot: a PNG in the folder the step names, which decodes.
  ASSERT_GE(steps[0].bold.size(), 1u);
  ASSERT_GE(steps[0].paths.size(), 1u);
  ASSERT_TRUE(press_and_drag(steps[0].bold[0], 200, 150, 900, 600)) << steps[0].bold[0] << " took no area";
  std::optional<fs::path> png;
  ASSERT_TRUE(wait_for([&] { return (png = newest(steps[0].paths[0], ".png")).has_value(); }, 30s))
      << "no screenshot in " << steps[0].paths[0];
  const json picture = probe(*png);
  ASSERT_TRUE(picture.contains("streams")) << *png << " does not decode";
  EXPECT_GT(picture["streams"][0].value("width", 0), 600) << *png;

  // 2. Ten seconds recorded between the step's two shortcuts.
  ASSERT_GE(steps[1].bold.size(), 2u);
  ASSERT_GE(steps[1].paths.size(), 1u);
  ASSERT_TRUE(press_and_drag(steps[1].bold[0], 100, 100, 900, 700)) << steps[1].bold[0] << " took no area";
  ASSERT_TRUE(wait_for([&] { return !visible("recording-frame").empty() && visible("recording-countdown").empty(); },
                       30s)) << "the recording never began";
  const auto began = std::chrono::steady_clock::now();
  run("import -window root '" + shots_dir() + "/recording.png'");
  std::this_thread::sleep_for(10s);
  ASSERT_TRUE(wait_for([&] {
    run("xdotool key --clearmodifiers " + xdotool_keys(steps[1].bold[1]));
    return wait_for([&] { return visible("recording-frame").empty(); }, 5s);
  }, 30s)) << steps[1].bold[1] << " never stopped the recording";
  const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::optional<fs::path> video;
  ASSERT_TRUE(wait_for([&] { return (video = newest(steps[1].paths[0], ".mp4")).has_value(); }, 60s))
      << "no recording in " << steps[1].paths[0];
  const double recorded = seconds(probe(*video));
  std::cout << "recorded " << recorded << " s: " << *video << "\n";
  // Ten seconds between the two shortcuts; longer only by the time a busy
  // machine took to act on the stop key, which the frame's going tells.
  EXPECT_GE(recorded, 9.0);
  EXPECT_LE(recorded, held + 1.0) << "the shortcuts were " << held << " s apart";
  EXPECT_TRUE(newest(steps[1].paths[0], ".vexlo").has_value()) << "no editor project beside " << *video;

  // 3. The editor, through the settings window's controls the step names.
  ASSERT_EQ(steps[2].bold.size(), 2u);
  const std::string main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "starting Vexlo again showed no settings window";
  for (const std::string& label : steps[2].bold) {
    ASSERT_TRUE(screen_text().until([&] { return click_label(main, label); }, 60s)) << "the settings window shows no " << label;
    std::this_thread::sleep_for(2s);
    run("import -window root '" + shots_dir() + "/settings-" + label + ".png'");
  }
  ASSERT_TRUE(wait_for([&] { return !visible("nle-editor").empty(); }, 60s)) << "the editor never opened";
  std::string editor = visible("nle-editor");
  run("xdotool windowactivate --sync " + editor + " 2>/dev/null");
  std::this_thread::sleep_for(5s);
  run("import -window root '" + shots_dir() + "/editor.png'");

  // 4. The export: the dialog's button, the chooser's, then the dialog's
  // own Export at its foot, each found by the words of the step.
  ASSERT_EQ(steps[3].bold.size(), 4u);
  ASSERT_GE(steps[3].paths.size(), 1u);
  const auto chooser = [&] { return viewable_window_named(display_, DefaultRootWindow(display_), "vexlo", 200); };
  ASSERT_TRUE(screen_text().until([&] { return click_label(editor, steps[3].bold[0]); }, 60s)) << "no " << steps[3].bold[0];
  ASSERT_TRUE(wait_for([&] {
    if (chooser() == 0) click_label(editor, steps[3].bold[1]);
    return wait_for([&] { return chooser() != 0; }, 5s);
  }, 60s)) << steps[3].bold[1] << " opened no chooser";
  std::this_thread::sleep_for(1s);
  run("import -window root '" + shots_dir() + "/chooser.png'");
  const std::string dialog = std::to_string(chooser());
  ASSERT_TRUE(screen_text().until([&] { return click_label(dialog, steps[3].bold[2]) && wait_for([&] { return chooser() == 0; }, 5s); },
                                  60s)) << "the chooser's " << steps[3].bold[2] << " did not take the file";
  std::this_thread::sleep_for(1s);
  run("import -window root '" + shots_dir() + "/export-dialog.png'");
  ASSERT_TRUE(click_label(editor, steps[3].bold[3], true)) << "the dialog shows no " << steps[3].bold[3];
  std::optional<fs::path> exported;
  ASSERT_TRUE(wait_for([&] { return (exported = newest(steps[3].paths[0], ".mp4")).has_value(); }, 300s))
      << "no export in " << steps[3].paths[0];
  std::this_thread::sleep_for(2s);
  run("import -window root '" + shots_dir() + "/exported.png'");
  const json out = probe(*exported);
  std::cout << "exported " << seconds(out) << " s: " << *exported << "\n";
  EXPECT_NEAR(seconds(out), recorded, 0.5);
  EXPECT_EQ(out["streams"][0].value("codec_type", ""), "video");
  std::cout << "the README's steps took "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
            << " s\n";
}

}  // namespace
}  // namespace vexlo::test
