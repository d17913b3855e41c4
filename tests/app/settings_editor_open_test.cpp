// The video editor opened from the settings window of the real program under
// a window manager, with the mouse where a person sees the controls: a
// recording's gallery tile's "Open in editor", then the gallery's "Latest
// project", each showing the editor window on the recording's own project.
// openbox centres the settings window on the 1920x1080 screen, so its
// controls stand at the same places on every run.
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Status) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <string>

#include "../capture/x11_fixture.h"
#include "../capture/program_fixture.h"
#include "../capture/overlay_probe.h"
#include "close_request.h"
#include "settings_window.h"

namespace vexlo::test {
namespace {

std::string devtool(const std::string& args) {
  return trimmed(run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-devtool " + args + " 2>&1"));
}

using SettingsEditorOpen = SettingsDesktop;

TEST_F(SettingsEditorOpen, FromTheGalleryTileAndFromLatestProject) {

  // A finished recording as the recorder leaves it: the video and its
  // editor package beside it.
  const fs::path folder = fs::path(std::getenv("HOME")) / "Videos" / "Vexlo";
  fs::create_directories(folder);
  const fs::path video = folder / "Clip.mp4";
  run("ffmpeg -v error -y -f lavfi -i testsrc=duration=2:size=320x240:rate=30 -c:v libx264 -pix_fmt yuv420p '" +
      video.string() + "'");
  const std::string package = devtool("import-recording --video '" + video.string() +
                                      "' --width 320 --height 240 --fps 30 --duration-ms 2000");
  ASSERT_EQ(package, (folder / "Clip.vexlo").string());

  const fs::path log = fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log";
  Program program(log);
  ASSERT_TRUE(program.ok());
  const std::string main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "the settings window never opened";

  // The sidebar's Gallery, then the tile's film button.
  ASSERT_TRUE(wait_for([&] {
    run("xdotool windowactivate --sync " + main + " 2>/dev/null");
    run("xdotool mousemove 444 502 click 1");
    std::this_thread::sleep_for(2s);
    run("xdotool mousemove 877 559 click 1");
    return wait_for([&] { return !visible("nle-editor").empty(); }, 15s);
  }, 60s)) << "the tile's Open in editor showed no editor; the program's log ended:\n" << last_lines(log);
  std::this_thread::sleep_for(3s);
  settings_screenshot("editor-from-tile.png");
  EXPECT_EQ(devtool("call get_latest_nle_project_path '{}'"), "\"" + package + "\"") << "the editor opened another project";

  // Closed as a person closes it, by the window manager's request to the
  // window, and opened again from Latest project at the gallery's top.
  // (Destroyed from outside instead, while the editor was still drawing its
  // first frames on a loaded machine, the window took the whole program
  // down with the toolkit's X error. Alt+F4 from the keyboard acts on the
  // focused window, and on a loaded machine the editor sometimes stayed
  // open under it.)
  const std::string editor = visible("nle-editor");
  ASSERT_FALSE(editor.empty());
  ASSERT_TRUE(request_close(editor));
  ASSERT_TRUE(wait_for([&] { return visible("nle-editor").empty(); }, 15s)) << "the editor window did not close";
  ASSERT_TRUE(wait_for([&] {
    run("xdotool windowactivate --sync " + main + " 2>/dev/null");
    run("xdotool mousemove 1005 335 click 1");
    return wait_for([&] { return !visible("nle-editor").empty(); }, 15s);
  }, 60s)) << "Latest project showed no editor; the program's log ended:\n" << last_lines(log);
  std::this_thread::sleep_for(3s);
  settings_screenshot("editor-from-latest.png");
  EXPECT_EQ(devtool("call get_latest_nle_project_path '{}'"), "\"" + package + "\"");
}

}  // namespace
}  // namespace vexlo::test
