// The editor in Russian as a person meets it: a Reels project just made
// from a recording is left with «К началу» (back to the start screen), and
// the start screen comes back with the project kept, not a refusal; the
// kept pictures are for a person to look at.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>

#include <fstream>
#include <thread>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// Places on the 1440×900 Russian window: the workspace's way back to the
// start screen, New Reels project there, the Reels screen's recordings and
// Create, and the Reels project's own way back.
constexpr int kHome[] = {29, 21}, kStartReels[] = {630, 131}, kAddClip[] = {470, 252}, kCreate[] = {437, 352};
constexpr int kReelsHome[] = {1382, 26};

class EditorRussianLeave : public EditorWindowTest {
 protected:
  EditorRussianLeave() : EditorWindowTest("editor-russian-leave") {}
  void at(const int (&p)[2]) { click(p[0], p[1]); }
};

TEST_F(EditorRussianLeave, AReelsProjectJustMadeGoesBackToTheStartScreen) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_TRUE(save_interface_language("ru"));
  const fs::path p = tmp() / "Film.vexlo", recording = tmp() / "recording.mp4", projects = tmp() / "projects";
  fs::create_directories(projects);
  ASSERT_TRUE(create_empty_project(p));
  make_counter_recording(recording);

  std::optional<Program> program;
  ASSERT_NO_FATAL_FAILURE(start_editor_on(p, program, tmp() / "program.log"));
  std::this_thread::sleep_for(5s);
  keep_png("1-open");
  at(kHome);
  std::this_thread::sleep_for(3s);
  keep_png("2-start");
  at(kStartReels);
  std::this_thread::sleep_for(2s);
  keep_png("3-new-reels");
  // The recording listed moves Create a row down.
  answer_chooser([&] { at(kAddClip); }, recording, true);
  std::this_thread::sleep_for(1s);
  answer_chooser([&] { at(kCreate); }, projects, true);
  const fs::path reels = projects / "Мой Reels.vexlo" / "reels.json";
  const bool created = wait_for([&] { return fs::exists(reels); }, 60s);
  std::this_thread::sleep_for(3s);
  keep_png("4-created");
  ASSERT_TRUE(created) << "no project was made";
  const std::string made = read_text(reels);
  ASSERT_TRUE(wait_for([&] {
    const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
    return g && g->rgb[(static_cast<std::size_t>(100) * g->width + 100) * 3] > 250;
  }, 10s)) << "the Reels screen never showed";
  at(kReelsHome);
  std::this_thread::sleep_for(3s);
  keep_png("5-back");
  // The Reels screen's cards fill the window's left half; the start
  // screen's one card stands in its middle, the page's grey around it.
  const auto left_is_card = [&] {
    const std::optional<Grab> g = grab_window(d_, editor_, 0, 0, 0, 0);
    if (!g) return true;
    const unsigned char* px = &g->rgb[(static_cast<std::size_t>(100) * g->width + 100) * 3];
    return px[0] > 250 && px[1] > 250 && px[2] > 250;
  };
  EXPECT_FALSE(left_is_card()) << "the Reels screen stayed";
  // What the package holds is what was made.
  EXPECT_EQ(json::parse(read_text(reels))["id"], json::parse(made)["id"]);
  // The start screen again: its New Reels project opens the Reels screen.
  at(kStartReels);
  std::this_thread::sleep_for(2s);
  keep_png("6-new-reels-again");
}

}  // namespace
}  // namespace vexlo::test
