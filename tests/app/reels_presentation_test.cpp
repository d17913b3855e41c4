// A Reels project made from a presentation recording while the editor still
// holds what it read of that recording. Ctrl+Alt+P records an area for
// some seconds, the editor opens on the package the recorder publishes, and one of the files it read (the clip's thumbnail)
// is then written anew on disk, as the editor's caches are. The recording
// is exported first from the editor to a name typed without an extension,
// "clip", which is written as clip.mp4. Back on the
// start screen, New Reels project takes the recording from the package,
// Create makes the project, a moment is cut and exported, and the MP4 is
// there, as long as the recording. Before, the file written anew refused
// the whole creation and left a package that could export nothing. While
// the moment exports the window says how far it is; once it is written it
// names the file, and no folder path stands on the screen; without a
// transcript, the captions' button says why it waits.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "file_chooser_answer.h"
#include "presentation_keys.h"
#include "screen_text.h"

namespace vexlo::test::reels_presentation {
namespace {

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
void xdo(const std::string& args) { run("xdotool " + args + " 2>/dev/null"); }
void key(const std::string& keys) { xdo("key --clearmodifiers " + keys); }

// Places on the 1440×900 editor window (window-relative): the workspace's
// way back to the start screen, New Reels project there, then the Reels
// screen's recordings and Create (one recording listed), and the moment's
// export folder, cut and export.
constexpr int kHome[] = {29, 21}, kStartReels[] = {630, 131}, kAddClip[] = {462, 252}, kCreate[] = {432, 353};
constexpr int kExportFolder[] = {794, 562}, kCut[] = {1176, 525}, kExport[] = {906, 598};
// The editor's export: the top bar's Export, the dialog's Choose… and its
// Export.
constexpr int kEditorExport[] = {1394, 23}, kEditorChoose[] = {849, 520}, kEditorExportGo[] = {895, 594};

class ReelsFromPresentation : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    setenv("VEXLO_OPEN_NLE", "1", 1);
  }
  void TearDown() override {
    unsetenv("VEXLO_NLE_PROJECT");
    if (d_) XCloseDisplay(d_);
  }
  bool editor_shown() {
    return wait_for([&] { return (editor_ = window("nle-editor")) != 0; }, 90s);
  }
  ::Window window(const std::string& label) {
    return static_cast<::Window>(
        std::strtoul(run("xdotool search --onlyvisible --classname '^" + label + "$' | head -1").c_str(), nullptr, 10));
  }
  ::Window chooser() { return viewable_window_named(d_, DefaultRootWindow(d_), "vexlo", 200); }
  void click(const int (&at)[2]) {
    xdo("mousemove --window " + std::to_string(editor_) + " " + std::to_string(at[0]) + " " + std::to_string(at[1]) +
        " sleep 0.1 click 1");
  }
  // Opens the chooser with a click, leaves its recent files for the home
  // folder (where a typed path is taken), types `path` and takes it.
  bool answer_chooser(const int (&at)[2], const fs::path& path) {
    return answer_file_chooser([&] { click(at); }, [&] { return chooser(); }, path);
  }
  bool answer_chooser_with(const std::function<void()>& open, const fs::path& path) {
    return answer_file_chooser(open, [&] { return chooser(); }, path);
  }
  static fs::path shots() {
    const fs::path folder = fs::path(std::getenv("VEXLO_BUILD_DIR")) / "test-shots" / "reels-presentation";
    fs::create_directories(folder);
    return folder;
  }
  fs::path keep_png(const std::string& name) {
    const fs::path shot = shots() / (name + ".png");
    run("import -window root '" + shot.string() + "'");
    return shot;
  }
  // The editor window's picture, as the OCR engine reads it.
  std::string editor_text(const fs::path& shot) {
    run("import -window " + std::to_string(editor_) + " '" + shot.string() + "'");
    return image_text(shot);
  }
  // The text of the window's strip `x`..`x + width`, `top`..`bottom`, read
  // a line's height at a time: the engine passes over a long pale line in
  // the whole window that it reads in a strip.
  std::string strip_text(int x, int width, int top, int bottom) {
    std::string all;
    for (int y = top; y + 44 <= bottom; y += 22) {
      const fs::path strip = tmp() / "strip.png";
      run("import -window " + std::to_string(editor_) + " -crop " + std::to_string(width) + "x44+" + std::to_string(x) + "+" +
          std::to_string(y) + " +repage '" + strip.string() + "'");
      all += image_text(strip) + "\n";
    }
    return all;
  }
  void export_clip_from_the_editor(const fs::path& out);
  void export_the_moment_again(const fs::path& moment, double recorded);

  Display* d_ = nullptr;
  ::Window editor_ = 0;
};

// The one file in `folder`, once there is one.
// The folder's file, not one the program is still writing (its temporary
// file, renamed into place once whole, is gone by the time it is read).
std::optional<fs::path> only_file(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) return entry.path();
  return std::nullopt;
}

TEST_F(ReelsFromPresentation, CreatesAndExportsAMomentWhileTheEditorHoldsTheRecording) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path videos = fs::path(std::getenv("HOME")) / "Videos" / "Vexlo", projects = tmp() / "projects";
  const fs::path out = tmp() / "out";
  for (const fs::path& f : {videos, projects, out}) fs::create_directories(f);
  // The sound server the recorder's capture connects to.
  run("pulseaudio -n --daemonize=yes --exit-idle-time=-1 -L module-native-protocol-unix "
      "-L 'module-null-sink sink_name=out' 2>&1");
  struct Pulse {
    ~Pulse() { run("pactl exit 2>&1"); }
  } pulse;
  std::optional<fs::path> package;
  {
    unsetenv("VEXLO_OPEN_NLE");
    Program recorder(program_log("reels-presentation-record.log"));
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(wait_for([&] { return placed_window(d_, DefaultRootWindow(d_), "overlay-0").id != 0; }, 90s));
    std::this_thread::sleep_for(3s);
    key("ctrl+alt+p");
    std::this_thread::sleep_for(2s);
    drag(d_, 200, 150, 1000, 700);
    std::this_thread::sleep_for(5s);
    xdo("mousemove 400 300 click 1 sleep 1 mousemove 700 500 click 1");
    std::this_thread::sleep_for(2s);
    key("ctrl+alt+s");
    package = presentation_keys::published_package(60s);
    std::this_thread::sleep_for(3s);
    setenv("VEXLO_OPEN_NLE", "1", 1);
  }
  ASSERT_TRUE(package) << "Ctrl+Alt+P published no recording";

  setenv("VEXLO_NLE_PROJECT", package->c_str(), 1);
  Program program(program_log("reels-presentation.log"));
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  std::optional<fs::path> thumbnail;
  ASSERT_TRUE(wait_for([&] { return (thumbnail = only_file(*package / "cache" / "thumbnails")).has_value(); }, 60s))
      << "the editor never showed the recording";
  std::this_thread::sleep_for(3s);
  // The thumbnail the editor holds, written anew under its name.
  fs::copy_file(*thumbnail, thumbnail->string() + ".new");
  fs::rename(thumbnail->string() + ".new", *thumbnail);

  ASSERT_NO_FATAL_FAILURE(export_clip_from_the_editor(tmp() / "editor-out"));

  click(kHome);
  std::this_thread::sleep_for(3s);
  click(kStartReels);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(answer_chooser(kAddClip, *package / "media" / "owned" / "recording.mp4"));
  ASSERT_TRUE(answer_chooser(kCreate, projects)) << "Create never asked for the project's folder";
  const fs::path reels = projects / "My Reels.vexlo" / "reels.json";
  const bool created = wait_for([&] { return fs::exists(reels); }, 60s);
  std::this_thread::sleep_for(3s);
  keep_png("created");
  ASSERT_TRUE(created) << "no project was made";

  // No transcript yet: the captions wait for one and say so.
  const std::string before = strip_text(720, 700, 100, 320);
  EXPECT_NE(before.find("press Transcribe first"), std::string::npos) << before;

  ASSERT_TRUE(answer_chooser(kExportFolder, out));
  click(kCut);
  std::this_thread::sleep_for(3s);
  click(kExport);
  const fs::path moment = out / "Moment 1.mp4";
  // The window as it stands while the moment exports, read after.
  std::vector<fs::path> during;
  const bool exported = wait_for(
      [&] {
        if (fs::exists(moment) && fs::file_size(moment) > 0) return true;
        if (during.size() < 40) {
          during.push_back(tmp() / ("exporting-" + std::to_string(during.size()) + ".png"));
          run("import -window " + std::to_string(editor_) + " '" + during.back().string() + "'");
        }
        return false;
      },
      120s);
  keep_png("exported");
  ASSERT_TRUE(exported) << "the moment was never exported";
  std::this_thread::sleep_for(2s);
  bool progress_shown = false;
  for (std::size_t i = 0; i < during.size() && !progress_shown; i += 2) {
    // The status line stands in the window's head.
    const fs::path head = tmp() / "head.png";
    run("convert '" + during[i].string() + "' -crop 1440x60+0+0 +repage '" + head.string() + "'");
    const std::string seen = image_text(head);
    progress_shown = seen.find("Exporting Moment 1") != std::string::npos && seen.find('%') != std::string::npos;
    if (progress_shown) fs::copy_file(during[i], shots() / "exporting.png", fs::copy_options::overwrite_existing);
  }
  EXPECT_TRUE(progress_shown) << "no share of the moment's export was shown while it ran";
  // Done, by the file's name; the folder it lies in is nowhere on the
  // screen.
  const std::string after = editor_text(tmp() / "after.png") + strip_text(0, 1440, 0, 88);
  keep_png("done");
  EXPECT_NE(after.find("Done: Moment 1.mp4"), std::string::npos) << after;
  EXPECT_NE(after.find("Show in folder"), std::string::npos) << after;
  EXPECT_EQ(after.find(out.string()), std::string::npos) << after;
  EXPECT_EQ(after.find(tmp().filename().string()), std::string::npos) << after;
  const auto seconds = [](const fs::path& file) {
    return std::atof(run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'").c_str());
  };
  const double recorded = seconds(*package / "media" / "owned" / "recording.mp4");
  EXPECT_GT(recorded, 2.0);
  EXPECT_NEAR(seconds(moment), recorded, 0.3);
  export_the_moment_again(moment, recorded);
}

// Exported again, the moment finds its file there, and the window asks
// before replacing it: Keep it leaves the file as it was, Replace writes it
// anew. A further export of it while that one writes is told in one
// sentence that another export is writing the file.
void ReelsFromPresentation::export_the_moment_again(const fs::path& moment, double recorded) {
  const auto inode = [&] {
    struct stat st{};
    return ::stat(moment.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  // The question stands in the window's middle, over the dimmed page.
  const auto asked = [&](const std::string& shot) {
    std::string seen;
    const bool shown = wait_for(
        [&] { return (seen = strip_text(480, 480, 360, 540)).find("already exists") != std::string::npos; }, 20s);
    keep_png(shot);
    EXPECT_TRUE(shown) << "no question before the moment's file would be replaced: " << seen;
    return shown;
  };
  const ino_t first = inode();
  click(kExport);
  ASSERT_TRUE(asked("replace-question"));
  key("Return");  // the question's first button, Keep it
  std::this_thread::sleep_for(4s);
  keep_png("kept");
  EXPECT_EQ(inode(), first) << "the moment's file was replaced though the person kept it";
  EXPECT_EQ(only_file(moment.parent_path()), moment);

  click(kExport);
  ASSERT_TRUE(asked("replace-again"));
  key("Tab Return");  // Replace
  // While the replacement writes (a short moment: a second or two), the
  // moment is exported once more and replacing agreed to at once.
  std::this_thread::sleep_for(300ms);
  click(kExport);
  std::this_thread::sleep_for(600ms);
  key("Tab Return");
  // The sentence stands in the status line until the running export's
  // next word: the window's head is taken while it runs and read after.
  std::vector<fs::path> heads;
  for (int i = 0; i < 40; ++i) {
    heads.push_back(tmp() / ("busy-" + std::to_string(i) + ".png"));
    run("import -window " + std::to_string(editor_) + " -crop 1440x60+0+0 +repage '" + heads.back().string() + "'");
  }
  std::string seen;
  bool busy_told = false;
  for (const fs::path& head : heads) {
    std::string text = image_text(head);
    seen += text + "\n";
    // The engine runs the small words of the line together.
    std::erase(text, ' ');
    if (text.find("Anotherexportisalreadywriting") == std::string::npos) continue;
    busy_told = true;
    fs::copy_file(head, shots() / "busy-told.png", fs::copy_options::overwrite_existing);
    break;
  }
  keep_png("busy");
  EXPECT_TRUE(busy_told) << seen;
  EXPECT_EQ(seen.find("ResourceBusy"), std::string::npos) << seen;
  ASSERT_TRUE(wait_for([&] { return inode() != first && fs::file_size(moment) > 0; }, 120s))
      << "Replace never wrote the moment anew";
  std::this_thread::sleep_for(2s);
  const double seconds =
      std::atof(run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + moment.string() + "'").c_str());
  EXPECT_NEAR(seconds, recorded, 0.3);
}

// The recording from the editor's export dialog to "clip", typed without
// its extension: the film is clip.mp4, and nothing stands under "clip".
void ReelsFromPresentation::export_clip_from_the_editor(const fs::path& out) {
  fs::create_directories(out);
  ASSERT_TRUE(answer_chooser_with(
      [&] {
        click(kEditorExport);
        std::this_thread::sleep_for(1s);
        click(kEditorChoose);
      },
      out / "clip"))
      << "the export chooser never took the name";
  const fs::path film = out / "clip.mp4";
  // The page takes the chosen file a moment after the chooser has gone;
  // until then its Export is greyed, and a press is made again.
  bool begun = false;
  for (int press = 0; press < 6 && !begun; ++press) {
    std::this_thread::sleep_for(2s);
    click(kEditorExportGo);
    begun = wait_for(
        [&] {
          std::error_code ec;
          if (fs::exists(film, ec)) return true;
          for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with(".vexlo-export-")) return true;
          return false;
        },
        10s);
  }
  keep_png("editor-export");
  ASSERT_TRUE(begun) << "the export never began: " << editor_text(tmp() / "editor-export.png");
  ASSERT_TRUE(wait_for([&] { return fs::exists(film) && fs::file_size(film) > 0; }, 240s))
      << "clip.mp4 was never written: " << editor_text(tmp() / "editor-export.png");
  std::this_thread::sleep_for(2s);
  keep_png("editor-exported");
  EXPECT_FALSE(fs::exists(out / "clip"));
  const std::string streams =
      run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + film.string() + "'");
  EXPECT_NE(streams.find("h264"), std::string::npos) << streams;
  key("Escape");
  std::this_thread::sleep_for(1s);
}

}  // namespace
}  // namespace vexlo::test::reels_presentation
