// The video editor, open in the real program under a window manager, follows
// a change of the interface language made in the settings window without
// being reopened and with nothing done to it after the change: its bar,
// its panels, the inspector's prompt, the transport and the timeline's
// tools are said again in Russian where they stand. The reading
// engine reads Latin letters only, so the check is that none of the
// editor's English words is left; the picture is kept for a person.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <optional>
#include <string>
#include <thread>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "program_agent.h"
#include "empty_montage.h"
#include "editor_window.h"
#include "close_request.h"
#include "settings_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The editor's English words on the window of an empty project, each drawn
// by another of its parts: the bar and its switch, the media bin, the sound
// library, the side panel's tabs and prompt, the transport, the timeline's
// tools.
constexpr const char* kEditorEnglish[] = {"Export", "Save", "Allow AI assistants", "Media", "Import", "Sound library",
                                          "Choose folder", "Inspector", "Captions", "Tracks", "Tracking",
                                          "Select a clip", "Report", "Snapping", "Split", "Ripple delete", "Delete"};

std::string english_left(const std::string& text) {
  for (const char* word : kEditorEnglish)
    if (text.find(word) != std::string::npos) return word;
  return "";
}

class EditorLanguageFollow : public EditorWindowTest {
 protected:
  EditorLanguageFollow() : EditorWindowTest("editor-language") {}
};

TEST_F(EditorLanguageFollow, AnOpenEditorTakesTheLanguageChosenInTheSettings) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_TRUE(save_interface_language("en"));
  const fs::path project = tmp() / "Follow.vexlo";
  ASSERT_TRUE(create_empty_project(project));

  std::optional<Program> program;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_editor_on(project, program, seen));
  seen = shot("english");
  ASSERT_NE(seen.find("Export"), std::string::npos) << "the editor opened in another language: " << seen;

  // The settings window's General panel, chosen in its sidebar; its first
  // control is the language, English the last of its choices, Russian two
  // above. openbox centres the window, so they stand at the same places.
  const std::string main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "the settings window never opened";
  const auto at = [&](int x, int y) {
    run("xdotool mousemove --window " + main + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
    std::this_thread::sleep_for(1500ms);
  };
  ASSERT_TRUE(wait_for([&] {
    run("xdotool windowactivate --sync " + main + " 2>/dev/null");
    at(76, 121);
    at(928, 167);
    run("xdotool key Up sleep 0.3 key Up sleep 0.3 key Return");
    return wait_for([] { return json::parse(devtool("get_settings", "{}"), nullptr, false).value("interfaceLanguage", "") == "ru"; }, 10s);
  }, 120s)) << "Russian never reached the settings";

  // The settings window closed as a person closes it: no English word of
  // the editor's own is left on it.
  ASSERT_TRUE(request_close(main));
  ASSERT_TRUE(wait_for([&] { return visible("main").empty(); }, 15s)) << "the settings window did not close";
  // Nothing else is done to it: no click, no key, not even a raise. The
  // window manager gives it the focus back, and its next paint must say
  // every word in the new language.
  const bool followed = screen_text().until([&] { return english_left(seen = shot("russian")).empty(); }, 60s);
  keep_png("russian");
  EXPECT_TRUE(followed) << "\"" << english_left(seen) << "\" is still shown: " << seen;
  EXPECT_TRUE(program->ok()) << "the program stopped";
}

}  // namespace
}  // namespace vexlo::test
