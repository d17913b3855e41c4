// The preview's placement handles in the real program under openbox, driven
// with xdotool as a person would: the recording (imported by the agent)
// selected on the timeline, its corner dragged to half size, then the
// keyboard alone: Tab to the handles, the arrows move the picture, turn it
// and crop its left side. Every change is one journal line, and the clip
// the agent reads back holds each of them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <functional>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// Points of the 1440×900 editor window: the video clip on the timeline and
// the full-frame picture's bottom-right corner on the preview.
constexpr int kClipX = 287, kClipY = 655, kCornerX = 1092, kCornerY = 499;

class EditorPreviewHandles : public EditorWindowTest {
 protected:
  EditorPreviewHandles() : EditorWindowTest("editor-preview-handles") {}

  // One action and the one journal line it writes. On a loaded machine the
  // handles may not be laid out yet when the first drag starts; a drag that
  // wrote nothing is made again, up to `tries` times.
  ::testing::AssertionResult step(const fs::path& p, const std::string& what, const std::function<void()>& act,
                                  int tries = 1) {
    const int want = journal_lines(p) + 1;
    for (int n = 1; n <= tries; ++n) {
      act();
      if (wait_for([&] { return journal_lines(p) >= want; }, n == tries ? 30s : 8s)) break;
    }
    if (journal_lines(p) == want) return ::testing::AssertionSuccess();
    keep_png("failed");
    return ::testing::AssertionFailure() << what << ": the journal holds " << journal_lines(p) << " lines, not " << want;
  }
};

TEST_F(EditorPreviewHandles, DragAndArrowKeysPlaceTurnAndCropTheClip) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path recording = tmp() / "rec.mp4";
  make_counter_recording(recording);
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  std::optional<Program> program;
  Bridge agent;
  ASSERT_NO_FATAL_FAILURE(open_bridged_editor_on(p, program, tmp() / "handles.log", &agent));
  json imported;
  ASSERT_TRUE(wait_for(
      [&] {
        imported = agent.ask("media.import", {{"paths", {recording.string()}}});
        return imported.value("ok", false) == true;
      },
      60s))
      << imported.dump();
  std::string clip;
  json timeline;
  ASSERT_TRUE(wait_for(
      [&] {
        timeline = agent.ask("editor.readTimeline", json::object());
        for (const json& c : timeline["result"]["clips"])
          if (c["track"] == "video-track-1") clip = c["id"].get<std::string>();
        return !clip.empty();
      },
      30s))
      << imported.dump() << "\n" << timeline.dump();

  click(kClipX, kClipY);
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(step(p, "corner dragged to half size", [&] {
    const std::string w = std::to_string(editor_);
    xdo("mousemove --window " + w + " " + std::to_string(kCornerX) + " " + std::to_string(kCornerY) + " sleep 0.2 mousedown 1");
    for (int i = 1; i <= 4; ++i)
      xdo("mousemove --window " + w + " " + std::to_string(kCornerX - i * 48) + " " + std::to_string(kCornerY - i * 27) +
          " sleep 0.1");
    xdo("mouseup 1");
  }, 4));
  keep_png("scaled");
  // The dragged corner has the keyboard: Shift+Tab reaches the rotation
  // handle, and on from the start of the handles the move and crop ones.
  ASSERT_TRUE(step(p, "turned 15°", [&] { key("shift+Tab"), key("shift+Right"); }));
  ASSERT_TRUE(step(p, "moved right", [&] { key("shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab"), key("shift+Right"); }));
  ASSERT_TRUE(step(p, "left side cropped", [&] { key("Tab Tab Tab Tab"), key("shift+Right"); }));
  keep_png("placed");

  const json view = agent.ask("editor.readClip", {{"clipId", clip}})["result"];
  EXPECT_NEAR(view["transform"]["scaleX"].get<double>(), 0.5, 0.05) << view.dump();
  EXPECT_EQ(view["transform"]["scaleY"], view["transform"]["scaleX"]);
  EXPECT_EQ(view["transform"]["rotation"], 15);
  EXPECT_EQ(view["transform"]["positionX"], 10);
  EXPECT_EQ(view["crop"]["left"], 0.1);
}

}  // namespace
}  // namespace vexlo::test
