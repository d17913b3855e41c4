// A source that leaves the disk while its montage is open, in the real
// program under a window manager, driven with xdotool as a person would: a
// recording imported through the media chooser is moved to another folder;
// two seconds later the media list and the timeline's clip say "Offline".
// An export asked for then says which media is missing, by the name the
// list shows, and writes nothing. The list's Relink… opens the chooser, the
// file is picked where it now is, the clip is back with its timing and the
// montage exports. Then the settings window's Gallery asks for a recording
// whose package was emptied (its project cannot be found) "Open in editor" while the
// montage has changes not saved: the editor asks first; "Stay here" keeps
// the montage as it is; asked again and answered "Save and open", the other
// project fails to open and the montage is open again with one sentence
// saying what happened.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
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
  // The export dialog in the 1440×900 window.
  struct Rect {
    int x, y, w, h;
  };
  static constexpr Rect kDialog{470, 200, 500, 500};
  OfflineMedia() : EditorWindowTest("editor-offline-media") {}

  // Clicks the control reading `label` (the lowest one, when several do),
  // within `area` when one is given; false when the window never shows it
  // there within a minute. The dialog's Export is waited for in the
  // dialog: a read taken before the dialog is drawn finds the top bar's.
  bool press(const std::string& label, const std::string& name, bool lowest = false, const Rect* area = nullptr) {
    std::optional<LabelPoint> at;
    const fs::path picture = tmp() / (name + ".png");
    const auto inside = [&] {
      return !area || (at->x >= area->x && at->x < area->x + area->w && at->y >= area->y && at->y < area->y + area->h);
    };
    if (!screen_text().until([&] { return (at = label_point(editor_, label, picture, lowest)).has_value() && inside(); },
                             60s))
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
    const json tracks = doc.contains("tracks") && doc["tracks"].is_object() ? doc["tracks"] : json::object();
    for (const auto& [id, track] : tracks.items()) {
      if (!track.is_object() || !track.contains("clips") || !track["clips"].is_array()) continue;
      for (const json& clip : track["clips"])
        if (clip.is_object()) clips.push_back(clip);
    }
    return clips;
  }
};

double duration_of(const fs::path& file) {
  const std::string out = run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'");
  return out.empty() ? 0 : std::atof(out.c_str());
}

// How many words of `text` are `word` but for at most one letter left out,
// added or changed (the marks around a word aside).
std::size_t words_near(const std::string& text, const std::string& word) {
  const auto near = [&](const std::string& w) {
    if (w == word) return true;
    if (w.size() + 1 < word.size() || w.size() > word.size() + 1) return false;
    std::size_t i = 0;
    while (i < w.size() && i < word.size() && w[i] == word[i]) ++i;
    if (w.size() == word.size()) return w.compare(i + 1, std::string::npos, word, i + 1) == 0;
    if (w.size() > word.size()) return w.compare(i + 1, std::string::npos, word, i) == 0;
    return w.compare(i, std::string::npos, word, i + 1) == 0;
  };
  std::size_t count = 0;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    while (!w.empty() && !std::isalpha(static_cast<unsigned char>(w.back()))) w.pop_back();
    while (!w.empty() && !std::isalpha(static_cast<unsigned char>(w.front()))) w.erase(w.begin());
    count += near(w) ? 1 : 0;
  }
  return count;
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
  // A recording whose editor package beside it was emptied: the Gallery
  // offers "Open in editor" for it (a quick recording, with no package,
  // gets no film button), and its project cannot be found.
  const fs::path videos = fs::path(std::getenv("HOME")) / "Videos" / "Vexlo";
  fs::create_directories(videos / "Quick.vexlo");
  fs::copy_file(recording, videos / "Quick.mp4");

  std::optional<Program> program;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_editor_on(p, program, seen));
  ASSERT_TRUE(answer_chooser([&] { press("Import", "import"); }, recording)) << "the media chooser never took the file";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";
  // The list names the recording "Talk", as its file is named.
  ASSERT_TRUE(window_says("Talk", "imported", seen)) << seen;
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
  // The list's row says so in words the text engine reads, now and then
  // with one letter of the small type lost or mistaken.
  const std::size_t marks = words_near(at_two, "Offline");
  EXPECT_GE(marks, 1u) << "the media list says Offline: " << at_two;
  // The recording's two clips, its picture and its sound, each end in the
  // Offline badge, whose small words on the clip's hatching the text engine
  // reads only now and then: its orange is counted at each clip's end
  // instead (about 600 pixels of it there, none on a clip that plays).
  if (const std::optional<Grab> grab = grab_window(d_, editor_, 0, 0, 0, 0)) {
    for (const int top : {628, 678}) {
      int orange = 0;
      for (int y = top; y < top + 32; ++y)
        for (int x = 230; x < 330; ++x) {
          const unsigned char* px = &grab->rgb[(std::size_t(y) * grab->width + x) * 3];
          orange += px[0] > 180 && px[1] > 110 && px[1] < 200 && px[2] < 90;
        }
      EXPECT_GT(orange, 200) << "the clip at y " << top << " shows no Offline badge";
    }
  } else {
    ADD_FAILURE() << "the window could not be read";
  }
  EXPECT_NE(at_two.find("Relink"), std::string::npos) << at_two;

  // An export now says which media is missing and writes nothing.
  const fs::path out = tmp() / "Film.mp4";
  ASSERT_TRUE(press("Export", "export button"));
  ASSERT_TRUE(answer_chooser([&] { press("Choose", "export choose"); }, out)) << "the export chooser never took the file";
  ASSERT_TRUE(press("Export", "export start", true, &kDialog));
  std::string said;
  // The dialog alone is read: over the dimmed page behind it the engine
  // may run the sentence's words together.
  EXPECT_TRUE(comes_to_say([&] { return region_text(kDialog.x, kDialog.y, kDialog.w, kDialog.h, "export refused"); },
                           "is missing", said))
      << said;
  const std::size_t missing_at = said.find("is missing");
  ASSERT_NE(missing_at, std::string::npos) << said;
  EXPECT_NE(said.substr(missing_at > 24 ? missing_at - 24 : 0, 24).find("Talk"), std::string::npos)
      << "the sentence names the media as the list does: " << said;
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
  ASSERT_TRUE(press("Export", "export start again", true, &kDialog));
  if (!wait_for([&] { return fs::exists(out); }, 480s)) {
    // What the window and the program said then is what tells a stall from a refusal.
    keep_png("export never finished");
    FAIL() << "the export never finished; " << export_report(tmp() / "program.log");
  }
  keep_png("exported");
  EXPECT_NEAR(duration_of(out), 4.0, 0.2);
  ASSERT_TRUE(press("Close", "export close again"));

  // The Gallery of the settings window: the other recording's "Open in
  // editor" (its tile's film button, where the settings window stands
  // centred by openbox on the 1920×1080 screen).
  unsetenv("VEXLO_OPEN_NLE");
  const std::string main = open_settings_window();
  ASSERT_FALSE(main.empty()) << "the settings window never opened";
  // The settings page may still be building when the first clicks come:
  // like a person, the test clicks again until the editor asks.
  const auto asks = [&](const std::string& name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      run("xdotool windowactivate --sync " + main + " 2>/dev/null");
      run("xdotool mousemove 444 502 click 1");
      std::this_thread::sleep_for(2s);
      if (const char* dir = std::getenv("VEXLO_BUILD_DIR"))
        run("import -window root '" + std::string(dir) + "/test-shots/editor-offline-media/" + name + " gallery.png'");
      run("xdotool mousemove 877 559 click 1");
      if (wait_for([&] {
            seen = shot(name);
            std::replace(seen.begin(), seen.end(), '\n', ' ');
            // The question's own button: the engine may run the question's
            // words together over the dimmed page.
            return seen.find("Save and open") != std::string::npos && seen.find("Stay here") != std::string::npos;
          }, 20s))
        return true;
    }
    return false;
  };
  ASSERT_TRUE(asks("asked")) << seen;
  keep_png("asked before leaving");
  ASSERT_TRUE(press("Stay here", "stay"));
  std::this_thread::sleep_for(1s);
  const std::string stayed = shot("stayed");
  EXPECT_EQ(stayed.find("Save and open"), std::string::npos) << stayed;
  EXPECT_NE(stayed.find("Talk"), std::string::npos) << "the montage is still open: " << stayed;

  ASSERT_TRUE(asks("asked again")) << seen;
  ASSERT_TRUE(press("Save and open", "save and open"));
  std::string back;
  EXPECT_TRUE(window_says("this one stays open", "came back", back)) << back;
  keep_png("came back");
  EXPECT_NE(back.find("quick recording"), std::string::npos) << back;
  EXPECT_NE(back.find("Talk"), std::string::npos) << "the montage is open again: " << back;
  for (const char* internal : {"No such file", "os error", ".vexlo", ".json"})
    EXPECT_EQ(back.find(internal), std::string::npos) << internal << " on screen: " << back;
  // Saved on the way out, with the clip as the relink left it.
  const json clips = clips_of(p);
  ASSERT_EQ(clips.size(), 2u) << clips.dump();
  for (const json& clip : clips) {
    EXPECT_EQ(clip.contains("timelineStartUs") ? clip["timelineStartUs"] : json(), json(0)) << clip.dump();
    const json length = clip.contains("durationUs") ? clip["durationUs"] : json();
    ASSERT_TRUE(length.is_number()) << clip.dump();
    EXPECT_NEAR(length.get<double>(), 4'000'000.0, 100'000.0) << clip.dump();
  }
  // The other recording's folder is left as it was: nothing is written into it.
  EXPECT_TRUE(fs::is_empty(videos / "Quick.vexlo"));
}

}  // namespace
}  // namespace vexlo::test
