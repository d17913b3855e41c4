// A source that leaves the disk while its montage is open, in the real
// program under a window manager, driven with xdotool as a person would: a
// recording imported through the media chooser is moved to another folder;
// two seconds later the media list and the timeline's clip say "Offline".
// An export asked for then says which media is missing, by the name the
// list shows, and writes nothing. The list's Relink… opens the chooser, the
// file is picked where it now is, the clip is back with its timing and the
// montage exports. Then the settings window's Gallery asks for a quick
// recording (which has no project of its own) "Open in editor" while the
// montage has changes not saved: the editor asks first; "Stay here" keeps
// the montage as it is; asked again and answered "Save and open", the other
// project fails to open and the montage is open again with one sentence
// saying what happened.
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
#include "../app/empty_montage.h"
#include "../app/program_agent.h"
#include "../app/editor_window.h"
#include "../app/settings_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

class OfflineMedia : public EditorWindowTest {
 protected:
  OfflineMedia() : EditorWindowTest("editor-offline-media") {}

  // Clicks the control reading `label` (the lowest one, when several do);
  // false when the window never shows it within a minute.
  bool press(const std::string& label, const std::string& name, bool lowest = false) {
    std::optional<LabelPoint> at;
    const fs::path picture = tmp() / (name + ".png");
    if (!screen_text().until([&] { return (at = label_point(editor_, label, picture, lowest)).has_value(); }, 60s))
      return false;
    click(at->x, at->y);
    return true;
  }

  // The clips in the package's project file.
  static json clips_of(const fs::path& package) {
    std::ifstream in(package / "project.json");
    const json doc = json::parse(in, nullptr, false);
    json clips = json::array();
    if (!doc.is_object()) return clips;
    for (const auto& [id, track] : doc.value("tracks", json::object()).items())
      for (const json& clip : track.value("clips", json::array())) clips.push_back(clip);
    return clips;
  }
};

double duration_of(const fs::path& file) {
  const std::string out = run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'");
  return out.empty() ? 0 : std::atof(out.c_str());
}

TEST_F(OfflineMedia, MarkedWithinTwoSecondsRelinkedExportedAndAnotherProjectAsksFirst) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p, 640, 360, 30));
  const fs::path media = tmp() / "media";
  fs::create_directories(media);
  const fs::path recording = media / "Talk.mp4";
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=4 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000 -t 4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
      recording.string() + "'");
  ASSERT_TRUE(fs::exists(recording));
  // A quick recording as the recorder leaves it: the video alone in the
  // recordings folder, no editor package beside it.
  const fs::path videos = fs::path(std::getenv("HOME")) / "Videos" / "Vexlo";
  fs::create_directories(videos);
  fs::copy_file(recording, videos / "Quick.mp4");

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  std::string seen;
  ASSERT_TRUE(page_drawn(seen)) << seen;
  ASSERT_TRUE(answer_chooser([&] { press("Import", "import"); }, recording)) << "the media chooser never took the file";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";
  ASSERT_TRUE(window_says("Talk.mp4", "imported", seen)) << seen;
  EXPECT_EQ(seen.find("Offline"), std::string::npos) << seen;

  // Moved to another folder while the editor reads it through a descriptor
  // it holds: two seconds later the list and the clip say so.
  const fs::path elsewhere = tmp() / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path moved = elsewhere / "Talk.mp4";
  fs::rename(recording, moved);
  std::this_thread::sleep_for(2s);
  keep_png("source gone at two seconds");
  const std::string at_two = shot("source gone");
  std::size_t marks = 0;
  for (std::size_t at = at_two.find("Offline"); at != std::string::npos; at = at_two.find("Offline", at + 1)) ++marks;
  EXPECT_GE(marks, 2u) << "the media list and the timeline's clip each say Offline: " << at_two;
  EXPECT_NE(at_two.find("Relink"), std::string::npos) << at_two;

  // An export now says which media is missing and writes nothing.
  const fs::path out = tmp() / "Film.mp4";
  ASSERT_TRUE(press("Export", "export button"));
  ASSERT_TRUE(answer_chooser([&] { press("Choose", "export choose"); }, out)) << "the export chooser never took the file";
  ASSERT_TRUE(press("Export", "export start", true));
  std::string said;
  EXPECT_TRUE(window_says("is missing", "export refused", said)) << said;
  EXPECT_NE(said.find("Talk.mp4"), std::string::npos) << "the sentence names the media as the list does: " << said;
  EXPECT_EQ(said.find("video-"), std::string::npos) << said;
  keep_png("export refused");
  EXPECT_FALSE(fs::exists(out));
  ASSERT_TRUE(press("Close", "export close"));

  // Relink… and the file where it now is.
  std::optional<LabelPoint> relink;
  ASSERT_TRUE(screen_text().until([&] { return (relink = label_point(editor_, "Relink", tmp() / "relink.png")).has_value(); }, 60s));
  ASSERT_TRUE(answer_chooser([&] { click(relink->x, relink->y); }, moved)) << "the relink chooser never took the file";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 2; }, 30s)) << "the relink was not journalled";
  std::this_thread::sleep_for(2s);
  keep_png("relinked");
  const std::string relinked = shot("relinked text");
  EXPECT_EQ(relinked.find("Offline"), std::string::npos) << relinked;

  // It exports: the whole recording, as long as the clip.
  ASSERT_TRUE(press("Export", "export again"));
  ASSERT_TRUE(press("Export", "export start again", true));
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 480s)) << "the export never finished";
  keep_png("exported");
  EXPECT_NEAR(duration_of(out), 4.0, 0.2);
  ASSERT_TRUE(press("Close", "export close again"));

  // The Gallery of the settings window: the quick recording's "Open in
  // editor" (its tile's film button, where the settings window stands
  // centred by openbox on the 1920×1080 screen).
  unsetenv("VEXLO_OPEN_NLE");
  const std::string main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "the settings window never opened";
  const auto open_in_editor = [&] {
    run("xdotool windowactivate --sync " + main + " 2>/dev/null");
    run("xdotool mousemove 444 502 click 1");
    std::this_thread::sleep_for(2s);
    if (const char* dir = std::getenv("VEXLO_BUILD_DIR"))
      run("import -window root '" + std::string(dir) + "/test-shots/editor-offline-media/gallery.png'");
    run("xdotool mousemove 877 559 click 1");
  };
  const auto asks = [&](const std::string& name) {
    open_in_editor();
    return window_says("changes that are not saved", name, seen);
  };
  ASSERT_TRUE(asks("asked")) << seen;
  keep_png("asked before leaving");
  ASSERT_TRUE(press("Stay here", "stay"));
  std::this_thread::sleep_for(1s);
  const std::string stayed = shot("stayed");
  EXPECT_EQ(stayed.find("changes that are not saved"), std::string::npos) << stayed;
  EXPECT_NE(stayed.find("Talk.mp4"), std::string::npos) << "the montage is still open: " << stayed;

  ASSERT_TRUE(asks("asked again")) << seen;
  ASSERT_TRUE(press("Save and open", "save and open"));
  std::string back;
  EXPECT_TRUE(window_says("this one stays open", "came back", back)) << back;
  keep_png("came back");
  EXPECT_NE(back.find("quick recording"), std::string::npos) << back;
  EXPECT_NE(back.find("Talk.mp4"), std::string::npos) << "the montage is open again: " << back;
  for (const char* internal : {"No such file", "os error", ".vexlo", ".json"})
    EXPECT_EQ(back.find(internal), std::string::npos) << internal << " on screen: " << back;
  // Saved on the way out, with the clip as the relink left it.
  const json clips = clips_of(p);
  ASSERT_EQ(clips.size(), 1u) << clips.dump();
  EXPECT_EQ(clips[0].value("timelineStartUs", -1), 0);
  EXPECT_GT(clips[0].value("durationUs", 0), 3'800'000);
  EXPECT_FALSE(fs::exists(videos / "Quick.vexlo"));
}

}  // namespace
}  // namespace vexlo::test
