// A new project's preview in the real program, in each interface language,
// as a person meets it: the editor opened on a package nothing was placed
// on shows the sequence's own colour as its exact frame, with no sentence
// over it (nothing failed); a recording placed shows its frame, and the
// timeline's last clip deleted with the Delete key shows the empty frame
// again, still without a sentence. The same holds for the montage the
// start screen's "New empty project" opens.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <functional>
#include <map>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "program_agent.h"
#include "editor_window.h"

#include "paused_preview.h"

namespace vexlo::test {
namespace empty_preview {
namespace {

namespace pp = paused_preview;

// The 1440×900 window's preview stage and the timeline's first lane, as
// the page lays them out.
constexpr int kStageX = 305, kStageY = 57, kStageW = 790, kStageH = 444;
constexpr int kFirstLaneX = 150, kFirstLaneY = 652;

// The sentence the preview says over a frame the program could not draw,
// in the three languages: never shown where nothing failed.
constexpr const char* kFailed[] = {
    "This frame could not be drawn",
    "Этот кадр не удалось отрисовать",
    "Цей кадр не вдалося відмалювати",
};

struct PreviewLanguage {
  const char* code;
};

// The window's preview read as the page and the screen say it, its
// pictures kept under `shots`.
class EmptyPreviewWindow : public EditorWindowTest {
 protected:
  explicit EmptyPreviewWindow(const std::string& shots) : EditorWindowTest(shots), shots_(shots) {}

  fs::path kept(const std::string& name) const { return build_dir() / "test-shots" / shots_ / (name + ".png"); }

  // The middle of the preview's stage (where a 16:9 picture stands
  // whatever its size), kept as `name`.
  std::string middle(const std::string& name) {
    constexpr int w = 320, h = 160;
    const int x = kStageX + (kStageW - w) / 2, y = kStageY + (kStageH - h) / 2;
    const std::string rgb = pp::window_pixels(d_, editor_, x, y, w, h);
    if (!rgb.empty()) pp::keep_rgb(rgb, w, h, kept(name + "-middle"));
    return rgb;
  }

  // Whether the page says the exact frame is shown unmarked and still says
  // so two seconds on (a refusal answered late would put its sentence up
  // meanwhile); `state` holds the page's last word.
  bool settled_unmarked(Bridge& agent, json& state) {
    const bool came = wait_for([&] { return pp::exact_unmarked(agent); }, 60s);
    std::this_thread::sleep_for(2s);
    state = pp::preview_state(agent);
    return came && pp::exact_unmarked(agent);
  }

 private:
  std::string shots_;
};

class EmptyPreview : public EmptyPreviewWindow, public ::testing::WithParamInterface<PreviewLanguage> {
 protected:
  EmptyPreview() : EmptyPreviewWindow(std::string("editor-empty-preview-") + GetParam().code) {}
};

class StartScreenPreview : public EmptyPreviewWindow {
 protected:
  StartScreenPreview() : EmptyPreviewWindow("editor-empty-preview-start") {}
};

// Every pixel black within the encoder-free tolerance of the window's
// reading: the empty montage's background is "#000000".
bool all_black(const std::string& rgb) {
  if (rgb.empty()) return false;
  return std::all_of(rgb.begin(), rgb.end(), [](char c) { return static_cast<unsigned char>(c) <= 4; });
}

int clip_count(Bridge& agent) {
  const json timeline = agent.ask("editor.readTimeline", {{"limit", 200}})["result"];
  return timeline["clips"].is_array() ? int(timeline["clips"].size()) : -1;
}

TEST_P(EmptyPreview, ANewProjectShowsItsEmptyFrameWithoutAFailure) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_TRUE(save_interface_language(GetParam().code));
  const fs::path recording = tmp() / (std::string("rec-") + GetParam().code + ".mp4");
  make_counter_recording(recording);
  const fs::path p = tmp() / (std::string("Film-") + GetParam().code + ".vexlo");
  ASSERT_TRUE(create_empty_project(p));
  std::optional<Program> program;
  Bridge agent;
  ASSERT_NO_FATAL_FAILURE(open_bridged_editor_on(p, program, tmp() / "program.log", &agent));
  ASSERT_EQ(pp::editor_state(agent)["ready"], true);
  ASSERT_EQ(clip_count(agent), 0);

  // Nothing placed yet: the sequence's black, exact and unmarked.
  json state;
  const bool empty_settled = settled_unmarked(agent, state);
  keep_png("1-new-project");
  ASSERT_TRUE(empty_settled) << state.dump();
  for (const char* failed : kFailed) EXPECT_EQ(state.dump().find(failed), std::string::npos) << state.dump();
  EXPECT_TRUE(all_black(middle("1-new-project"))) << "the empty sequence's frame is not its black";

  // The first clip placed: the recording's frame, unmarked.
  json imported;
  ASSERT_TRUE(wait_for([&] { return (imported = agent.ask("media.import", {{"paths", {recording.string()}}})).value("ok", false); }, 60s))
      << imported.dump();
  ASSERT_TRUE(wait_for([&] { return clip_count(agent) > 0; }, 30s)) << "the recording was not placed";
  std::string placed;
  const bool placed_settled = wait_for([&] {
    if (!settled_unmarked(agent, state)) return false;
    placed = middle("2-placed");
    return !placed.empty() && !all_black(placed);
  }, 90s);
  keep_png("2-placed");
  ASSERT_TRUE(placed_settled) << state.dump();

  // The last clip chosen on the timeline and deleted: the empty frame again.
  ASSERT_TRUE(wait_for([&] {
    click(kFirstLaneX, kFirstLaneY);
    std::this_thread::sleep_for(500ms);
    key("Delete");
    std::this_thread::sleep_for(1s);
    return clip_count(agent) == 0;
  }, 60s)) << "the clip was not deleted" << (keep_png("3-not-deleted"), "");
  const bool deleted_settled = wait_for([&] { return settled_unmarked(agent, state) && all_black(middle("3-deleted")); }, 60s);
  keep_png("3-deleted");
  ASSERT_TRUE(deleted_settled) << state.dump();
  for (const char* failed : kFailed) EXPECT_EQ(state.dump().find(failed), std::string::npos) << state.dump();
}

// The editor opened with no project, as from the launcher, and its start
// screen's "New empty project" pressed: the unsaved montage's preview is
// its black, exact and unmarked.
TEST_F(StartScreenPreview, ANewEmptyProjectFromTheStartScreenShowsNoFailure) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  Program program(tmp() / "program-start.log");
  unsetenv("VEXLO_AGENT_BRIDGE");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(click_text("New empty project", "0-start")) << "the start screen shows no New empty project";
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file()) << "no agent bridge";
  json state;
  const bool settled = settled_unmarked(agent, state);
  keep_png("1-new-empty-project");
  ASSERT_TRUE(settled) << state.dump();
  for (const char* failed : kFailed) EXPECT_EQ(state.dump().find(failed), std::string::npos) << state.dump();
  EXPECT_TRUE(all_black(middle("1-new-empty-project"))) << "the empty sequence's frame is not its black";
}

INSTANTIATE_TEST_SUITE_P(Interface, EmptyPreview,
                         ::testing::Values(PreviewLanguage{"en"}, PreviewLanguage{"ru"}, PreviewLanguage{"uk"}),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
}  // namespace empty_preview
}  // namespace vexlo::test
