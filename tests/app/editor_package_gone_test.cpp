// A project renamed in the file manager while its editor has it open, in
// the real program as a person meets it: the next edit is kept, the editor
// says in one plain sentence that the folder went away and where the edits
// are, nothing of the program's own words shows, and the montage saved as a
// new project in a folder chosen in the toolkit's chooser opens; killed hard and
// started again, the start screen offers the montage back under Recovery,
// and opening it there brings back the edit made after the rename.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <string>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"
#include "editor_timeline_steps.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

fs::path moved_recovery_root() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "nle-recovery"; }

// The one recovery package the program made for the montage.
std::optional<fs::path> moved_recovery_package() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(moved_recovery_root(), ec))
    if (entry.path().extension() == ".vexlo") return entry.path();
  return std::nullopt;
}

// The montage as the program opens it from `package` (its journal replayed).
json moved_opened_document(const fs::path& package) {
  const json opened = json::parse(devtool("nle_open_project", json{{"projectPath", package.string()}}.dump()), nullptr, false);
  return opened.is_object() ? opened["document"] : json();
}

// The clips on the montage's video tracks.
std::size_t moved_video_clips(const json& doc) {
  std::size_t clips = 0;
  if (!doc.is_object()) return clips;
  for (const auto& [id, track] : doc["tracks"].items())
    if (track["kind"] == "video") clips += track["clips"].size();
  return clips;
}

class EditorPackageGone : public TimelineEditsWindow {
 protected:
  static constexpr CounterRecording kCounter{.seconds = 2, .height = 360, .fps = 4};
  EditorPackageGone() : TimelineEditsWindow("editor-package-gone", kCounter) {}
};

TEST_F(EditorPackageGone, TheEditAfterARenameIsOfferedBackAfterARestart) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  p_ = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p_, kCounter.height * 16 / 9, kCounter.height, kCounter.fps));
  const fs::path renamed = tmp() / "Renamed.vexlo";
  std::string seen;
  {
    std::optional<Program> program;
    ASSERT_NO_FATAL_FAILURE(open_editor_on(p_, program, seen));
    ASSERT_TRUE(step("import", [&] { answer_chooser([&] { click(kImport); }, recording_); }));
    fs::rename(p_, renamed);
    // The next edit: the clip (two seconds long, at the timeline's start)
    // selected and deleted with the toolbar's button.
    note("step: delete the clip after the rename");
    EditorWindowTest::click(80, 653);
    std::this_thread::sleep_for(1s);
    EditorWindowTest::click(280, 580);
    const bool made = wait_for([] { return moved_recovery_package().has_value(); }, 60s);
    keep_png("after-the-rename");
    if (!made) {
      const std::string log = read_text(tmp() / "program.log");
      FAIL() << "no recovery package was made: " << shot("after-the-rename-text") << "\nlog:\n"
             << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }
    // The screen reader runs some words together: compared without spaces.
    const auto unspaced = [&](const std::string& name) {
      std::string text = shot(name);
      std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
      return text;
    };
    EXPECT_TRUE(comes_to_say([&] { return unspaced("package-gone"); }, "whileitwasopen", seen)) << seen;
    // The sentence's end, cut off on the bar's one line, is in the status's
    // tip under the pointer (brought onto it again each look: a tip goes
    // when anything in the page scrolls).
    EXPECT_TRUE(comes_to_say([&] {
      xdo("mousemove --window " + std::to_string(editor_) + " 400 300");
      xdo("mousemove --window " + std::to_string(editor_) + " 400 22");
      std::this_thread::sleep_for(900ms);
      return unspaced("package-gone-tip");
    }, "underRecovery", seen)) << seen;
    for (const char* internal : {"oserror", "Nosuchfile", "NLE_", "REELS_", ".vexlo", "ResourceBusy"})
      EXPECT_EQ(seen.find(internal), std::string::npos) << internal << " on screen: " << seen;
    EXPECT_TRUE(wait_for([] { return moved_video_clips(moved_opened_document(*moved_recovery_package())) == 0; }, 60s))
        << "the edit is not in the recovery package";
    // Offered beside the sentence: saved as a new project in a folder the
    // person chooses, which the window then opens.
    const fs::path folder = fs::path(std::getenv("HOME")) / "Saved here";
    fs::create_directories(folder);
    ASSERT_TRUE(answer_chooser([&] { ASSERT_TRUE(click_text("Save as a new", "save-elsewhere")); }, folder, true))
        << "the folder chooser never took the folder";
    const fs::path saved = folder / "Film.vexlo";
    EXPECT_TRUE(wait_for([&] { return fs::exists(saved / "project.json"); }, 60s)) << "no project was saved there";
    EXPECT_EQ(moved_video_clips(moved_opened_document(saved)), 0u) << "the saved project lacks the edit";
    // The window goes over to it without asking again: the bar no longer
    // speaks of a folder gone.
    EXPECT_TRUE(screen_text().until([&] { return unspaced("saved-elsewhere").find("whileitwasopen") == std::string::npos; },
                                    60s))
        << "the saved project did not open";
    EXPECT_TRUE(page_drawn(seen)) << "the saved project did not open: " << seen;
    keep_png("saved-elsewhere");
    program->kill_hard();
  }
  // The renamed package holds what it held before the rename, no more.
  EXPECT_EQ(moved_video_clips(moved_opened_document(renamed)), 1u);

  {
    Program program(tmp() / "restart.log");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window did not come back";
    // The start screen's Recovery list names the montage; opened, it holds
    // the edit made after the rename.
    EXPECT_TRUE(window_says("Recovery", "restart-start-screen", seen)) << seen;
    ASSERT_TRUE(click_text("Film", "restart-recovery-entry")) << "the montage is not offered back: " << seen;
    EXPECT_TRUE(page_drawn(seen)) << "the recovered montage did not open: " << seen;
    keep_png("restart-opened");
    EXPECT_EQ(moved_video_clips(moved_opened_document(*moved_recovery_package())), 0u);
    program.kill_hard();
  }
}

}  // namespace
}  // namespace vexlo::test
