// A font of the user's own in a text overlay, in the real program under a
// window manager, driven with xdotool as a person would: a saved montage
// holds one text overlay; its inspector's "Import font…" answers the
// toolkit's chooser with a serif font that no other part of the system
// knows by its family name, and the font list names it and takes it. The
// export draws the text with that font: its frame differs from the same
// export without the font's file in the library (where the renderer falls
// back to its default) and from the text in a built-in font.
// The editor in the same window takes its theme from the profile's
// settings, and its own settings switch, "Allow AI assistants to control the
// editor", saves the setting into the profile's settings.json; the
// bridge's session file comes and goes with it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// Points of the 1440×900 editor window, as the page lays it out.
struct Point {
  int x, y;
};
constexpr Point kTextClip{100, 653}, kInspectorTab{1212, 67}, kImportFont{1310, 324}, kFontChoice{1335, 289};
constexpr Point kAgentSwitch{977, 22};
constexpr Point kExport{1394, 22}, kChoosePath{849, 519}, kStartExport{896, 592};
// The dialog right after an export shows its progress, route and result
// and stands taller; opened again it starts clean, as the first time.
constexpr Point kCloseDialog{826, 690};

class EditorFontImport : public EditorWindowTest {
 protected:
  EditorFontImport() : EditorWindowTest("editor-font-import") {}
  void click(Point p) { EditorWindowTest::click(p.x, p.y); }

  // The mean grey level of the bar's empty middle, 0 to 255.
  int bar_brightness() {
    XImage* image = XGetImage(d_, editor_, 400, 4, 200, 8, AllPlanes, ZPixmap);
    if (!image) return 255;
    long sum = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 200; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      }
    XDestroyImage(image);
    return static_cast<int>(sum / (200 * 8 * 3));
  }

  // The montage exported through the dialog into `out`.
  bool export_to(const fs::path& out) {
    if (!answer_chooser(
            [&] {
              click(kExport);
              std::this_thread::sleep_for(500ms);
              keep_png("dialog-open-" + std::to_string(exports_));
              click(kChoosePath);
            },
            out))
      return false;
    click(kStartExport);
    ++exports_;
    note("export started: " + out.filename().string());
    // A sanitizer build beside a whole suite may take minutes to export.
    const bool done = wait_for([&] { return fs::exists(out); }, 480s);
    // Kept for a person to look at; nothing reads the dialog's words.
    note(done ? "exported" : "no export");
    keep_png("exported-" + out.stem().string());
    // The dialog closed again, as a person would before the next export.
    click(kCloseDialog);
    std::this_thread::sleep_for(1s);
    return done;
  }

  int exports_ = 0;
};

// The montage: "Hamburgefonstiv" in white at 160 px in Inter Tight, over
// the whole of its two seconds. The checks read one frame, at one second,
// of each of three exports: at 10 frames a second each draws and encodes
// 20 frames rather than 90, at the full 1920×1080 the text's size is for.
std::string montage() {
  json doc = json::parse(empty_montage(1920, 1080, 10));
  doc["assets"]["text-1"] = {{"id", "text-1"},       {"revision", 0},      {"kind", "text"},
                             {"name", "Title"},      {"durationUs", nullptr}, {"width", 1920},
                             {"height", 1080},       {"location", nullptr}, {"offline", false},
                             {"fingerprint", {{"byteLength", 0}, {"modifiedTimeMs", 0}, {"partialSha256", ""}}}};
  const json parameters = {{"role", "textOverlay"}, {"text", "Hamburgefonstiv"}, {"fontFamily", "Inter Tight"},
                           {"fontWeight", 400},     {"fontSize", 160},           {"color", "#ffffff"},
                           {"x", 0.5},              {"y", 0.5},                  {"backgroundOpacity", 0}};
  const json clip = {{"id", "title"},
                     {"revision", 0},
                     {"name", "Title"},
                     {"assetId", "text-1"},
                     {"timelineStartUs", 0},
                     {"durationUs", 2'000'000},
                     {"sourceStartUs", 0},
                     {"sourceDurationUs", 2'000'000},
                     {"speed", 1},
                     {"linkedGroupId", nullptr},
                     {"transform",
                      {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0},
                       {"anchorX", 0.5}, {"anchorY", 0.5}}},
                     {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                     {"opacity", 1},
                     {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
                     {"effects",
                      json::array({{{"id", "text-effect-1"}, {"revision", 0}, {"kind", "custom"}, {"enabled", true},
                                    {"parameters", parameters}, {"keyframes", json::array()}}})},
                     {"transitionIn", nullptr},
                     {"transitionOut", nullptr}};
  doc["tracks"]["overlay-track-1"] = {{"id", "overlay-track-1"}, {"revision", 0}, {"kind", "overlay"},
                                      {"name", "Overlay 1"},     {"visible", true}, {"locked", false},
                                      {"muted", false},          {"solo", false},   {"clips", json::array({clip})}};
  json& seq = doc["sequences"]["sequence-1"];
  seq["trackIds"].insert(seq["trackIds"].begin(), "overlay-track-1");
  seq["durationUs"] = 2'000'000;
  return doc.dump();
}

// The montage saved as "Film.vexlo" in the test's folder; empty when the
// package could not be made.
fs::path saved_montage() {
  const fs::path p = tmp() / "Film.vexlo";
  if (!create_empty_project(p)) return {};
  std::ofstream(p / "project.json", std::ios::trunc) << montage();
  return p;
}

// FreeSerif under a family name of its own ("VexSerifX", as long as the
// old one), so only the library can give the renderer this font.
void write_renamed_serif(const fs::path& out) {
  std::ifstream in("/usr/share/fonts/truetype/freefont/FreeSerif.ttf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto replace_all = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
      bytes.replace(at, from.size(), to);
  };
  const auto wide = [](const std::string& s) {
    std::string w;
    for (char c : s) w += std::string(1, '\0') + c;
    return w;
  };
  replace_all("FreeSerif", "VexSerifX");
  replace_all(wide("FreeSerif"), wide("VexSerifX"));
  std::ofstream(out, std::ios::binary) << bytes;
}

json settings_file() {
  std::ifstream in(fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "settings.json");
  return in ? json::parse(in, nullptr, false) : json();
}

bool agent_setting_is(bool on) {
  const json s = settings_file();
  return s.is_object() && s.value("agentBridgeEnabled", !on) == on;
}

// The frame at one second as grey levels, or empty.
std::string grey_frame(const fs::path& video, const std::string& keep) {
  const fs::path raw = tmp() / "frame.gray";
  run("ffmpeg -nostdin -v error -y -ss 1 -i '" + video.string() + "' -frames:v 1 -f rawvideo -pix_fmt gray '" +
      raw.string() + "'");
  run("ffmpeg -nostdin -v error -y -ss 1 -i '" + video.string() + "' -frames:v 1 '" +
      (build_dir() / "test-shots" / "editor-font-import" / (keep + ".png")).string() + "'");
  std::ifstream in(raw, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

long bright_pixels(const std::string& frame) {
  return std::count_if(frame.begin(), frame.end(), [](char c) { return static_cast<unsigned char>(c) > 128; });
}

long differing_pixels(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])) > 64) ++n;
  return n;
}

// The library's stored file of the font, found by its digest.
fs::path library_object(const fs::path& font) {
  const std::string digest = run("sha256sum '" + font.string() + "' | cut -c1-64 | tr -d '\\n'");
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"}) {
    const char* dir = std::getenv(var);
    if (!dir) continue;
    const std::string found =
        run("find '" + std::string(dir) + "' -path '*fonts/objects/" + digest + ".ttf' 2>/dev/null | head -1 | tr -d '\\n'");
    if (!found.empty()) return found;
  }
  return {};
}

TEST_F(EditorFontImport, ImportedFontIsTheOneExported) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = saved_montage();
  ASSERT_FALSE(p.empty());
  const fs::path font = tmp() / "VexSerifX.ttf";
  write_renamed_serif(font);
  ASSERT_GT(fs::file_size(font), 100'000u);
  fs::create_directories(build_dir() / "test-shots" / "editor-font-import");

  std::optional<Program> program;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_editor_on(p, program, seen));
  for (int attempt = 0; attempt < 3 && seen.find("Inter Tight") == std::string::npos; ++attempt) {
    click(kTextClip);
    std::this_thread::sleep_for(1s);
    click(kInspectorTab);
    std::this_thread::sleep_for(1s);
    // The text's settings lie below the clip's: the panel scrolled to its end.
    xdo("mousemove --window " + std::to_string(editor_) + " 1250 300");
    for (int i = 0; i < 20; ++i) xdo("click 5");
    side_panel_says("Inter Tight", "inspector", seen);
  }
  ASSERT_NE(seen.find("Inter Tight"), std::string::npos) << seen;
  note("the inspector shows the text's font");
  ASSERT_TRUE(answer_chooser([&] { click(kImportFont); }, font)) << "the font chooser never took the file";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 30s)) << "the imported font was not chosen";
  EXPECT_TRUE(side_panel_says("VexSerifX", "chosen", seen)) << seen;
  note("the font list names the imported font");
  const fs::path object = library_object(font);
  ASSERT_FALSE(object.empty()) << "the font is not in the application's library";
  EXPECT_NE(read_text(p / "recovery" / "journal.jsonl").find("font:"), std::string::npos);

  const fs::path with_font = tmp() / "with-font.mp4", without_file = tmp() / "without-file.mp4",
                 builtin = tmp() / "builtin.mp4";
  ASSERT_TRUE(export_to(with_font)) << "the export never finished";
  const std::string drawn = grey_frame(with_font, "library-font-frame");
  // The same document, the library's file moved away: the renderer's default.
  const fs::path aside = tmp() / "aside.ttf";
  fs::rename(object, aside);
  ASSERT_TRUE(export_to(without_file)) << "the second export never finished";
  fs::rename(aside, object);
  const std::string fallback = grey_frame(without_file, "fallback-frame");
  // The first of the font list, a built-in family.
  click(kFontChoice);
  std::this_thread::sleep_for(500ms);
  key("Home Return");
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 2; }, 30s)) << "the built-in font was not chosen";
  ASSERT_TRUE(export_to(builtin)) << "the third export never finished";
  const std::string bundled = grey_frame(builtin, "builtin-font-frame");
  keep_png("exported");

  const long ink = bright_pixels(drawn), against_fallback = differing_pixels(drawn, fallback),
             against_bundled = differing_pixels(drawn, bundled);
  std::fprintf(stderr, "text pixels %ld; differing from the fallback %ld, from Inter Tight %ld\n", ink,
               against_fallback, against_bundled);
  EXPECT_GT(ink, 20'000);
  EXPECT_GT(against_fallback, ink / 4);
  EXPECT_GT(against_bundled, ink / 4);
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

TEST_F(EditorFontImport, AgentSwitchSavesTheSettingAndRunsTheBridge) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = saved_montage();
  ASSERT_FALSE(p.empty());
  unsetenv("VEXLO_AGENT_BRIDGE");
  // The profile's settings say dark; nothing the page stored says so.
  {
    json doc = json::parse(devtool("get_settings", "{}"));
    doc["interfaceTheme"] = "dark";
    fs::create_directories(fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo");
    std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "settings.json") << doc.dump(2);
  }
  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  std::string seen;
  ASSERT_TRUE(window_says("control the editor", "agent-switch-off", seen)) << seen;
  EXPECT_LT(bar_brightness(), 80) << "the editor is not dark as its settings say";
  EXPECT_FALSE(fs::exists(Bridge::session_file()));

  click(kAgentSwitch);
  ASSERT_TRUE(wait_for([] { return agent_setting_is(true) && fs::exists(Bridge::session_file()); }, 30s))
      << settings_file().dump();
  keep_png("agent-switch-on");
  // By the keys alone: from the bar's empty middle, the third Tab (after
  // the start screen and close buttons) reaches the switch; Space turns it
  // off again.
  xdo("windowfocus " + std::to_string(editor_));
  click(Point{600, 22});
  std::this_thread::sleep_for(300ms);
  key("Tab Tab Tab");
  key("space");
  ASSERT_TRUE(wait_for([] { return agent_setting_is(false) && !fs::exists(Bridge::session_file()); }, 30s))
      << settings_file().dump();
  keep_png("agent-switch-off-again");
}

}  // namespace
}  // namespace vexlo::test
