// A recording that an interruption left as a fragmented ".partial.mp4" with
// its ".m4a": the real program opens its settings window by itself at
// start, lists the recording there, and the user recovers it with the
// keyboard under a window manager. The recovered file plays in ffprobe.
// A camera stream left in the webcam spool is offered the same way and
// saved as a copy where the user names it in the file chooser.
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
#include "settings_window.h"

namespace vexlo::test {
namespace {

fs::path video_folder() { return fs::path(std::getenv("HOME")) / "Videos" / "Vexlo"; }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// What the capture worker leaves when the program dies mid-recording:
// whole fragments, the last one cut short, and the sound beside it.
void make_interrupted_recording(const fs::path& video, const fs::path& sound) {
  run("ffmpeg -v error -y -f lavfi -i testsrc=duration=3:size=320x240:rate=30 -c:v libx264 -g 30 -pix_fmt yuv420p "
      "-movflags frag_keyframe+empty_moov+default_base_moof -f mp4 " + quoted(video));
  run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 -c:a aac -f ipod " + quoted(sound));
  fs::resize_file(video, fs::file_size(video) - 1500);
}

// The settings window's X id once the window manager shows it.
std::string visible_main_window() {
  std::string id;
  wait_for([&] { return !(id = visible("main")).empty(); }, 90s);
  return id;
}

using InterruptedRecording = SettingsDesktop;

TEST_F(InterruptedRecording, OfferedAtStartAndRecoveredToAPlayableVideo) {

  fs::create_directories(video_folder());
  const fs::path partial = video_folder() / "Recording-1.partial.mp4";
  const fs::path sound = video_folder() / "Recording-1.partial.m4a";
  make_interrupted_recording(partial, sound);
  ASSERT_TRUE(fs::exists(partial) && fs::exists(sound)) << "ffmpeg made no fixture";

  Program program(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program.ok());
  // Nobody asks for the window: the program opens it for what it found.
  const std::string main = visible_main_window();
  ASSERT_FALSE(main.empty()) << "the settings window did not open at start";

  const fs::path recovered = video_folder() / "Recording-1.recovered.mp4";
  // The list fills in once the page has asked for it; Ctrl+1 then Tab
  // reaches its first Recover button, above the Overview's own controls.
  bool shot = false;
  ASSERT_TRUE(wait_for([&] {
    run("xdotool windowactivate --sync " + main + " 2>/dev/null");
    if (!shot) {
      std::this_thread::sleep_for(3s);
      settings_screenshot("interrupted-offered.png");
      shot = true;
    }
    run("xdotool key --clearmodifiers ctrl+1");
    std::this_thread::sleep_for(500ms);
    run("xdotool key Tab space");
    return wait_for([&] { return fs::exists(recovered); }, 5s);
  }, 90s)) << "the recording was never recovered";
  std::this_thread::sleep_for(1s);
  settings_screenshot("interrupted-recovered.png");

  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(sound));
  EXPECT_TRUE(fs::exists(video_folder() / "Recording-1.recovered.m4a"));
  // Every whole fragment plays: two seconds of the three at 30 frames.
  const std::string frames = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=codec_name,nb_read_frames -of csv=p=0 " + quoted(recovered));
  ASSERT_EQ(frames.rfind("h264,", 0), 0u) << frames;
  EXPECT_GE(std::atoi(frames.c_str() + 5), 60) << frames;
  const std::string audio = run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " +
                                quoted(video_folder() / "Recording-1.recovered.m4a"));
  EXPECT_EQ(audio, "aac\n");
}

// A camera stream as the page's recorder leaves it in the spool when the
// program dies: WebM clusters, the last one cut short.
void make_interrupted_camera(const fs::path& spool_file) {
  const fs::path whole = fs::path(std::getenv("VEXLO_TEST_TMP")) / "camera.webm";
  run("ffmpeg -v error -y -f lavfi -i testsrc=duration=3:size=320x240:rate=30 -c:v libvpx -b:v 500k -f webm -live 1 " +
      quoted(whole));
  fs::create_directories(spool_file.parent_path());
  fs::copy_file(whole, spool_file);
  fs::resize_file(spool_file, fs::file_size(spool_file) - 2000);
}

TEST_F(InterruptedRecording, ACameraStreamOfferedAtStartIsSavedAsAPlayableCopy) {

  const fs::path spooled = fs::path(std::getenv("XDG_DATA_HOME")) / "vexlo" / "webcam-spool" / "webcam-7-1-1.webm.partial";
  make_interrupted_camera(spooled);
  ASSERT_TRUE(fs::exists(spooled)) << "ffmpeg made no fixture";

  Program program(fs::path(std::getenv("VEXLO_TEST_TMP")) / "vexlo.log");
  ASSERT_TRUE(program.ok());
  const std::string main = visible_main_window();
  ASSERT_FALSE(main.empty()) << "the settings window did not open at start";

  // The card's Save a copy… opens the save chooser, a window of its own.
  std::string chooser;
  ASSERT_TRUE(wait_for([&] {
    run("xdotool windowactivate --sync " + main + " 2>/dev/null");
    run("xdotool key --clearmodifiers ctrl+1");
    std::this_thread::sleep_for(500ms);
    run("xdotool key Tab space");
    return wait_for([&] { return !(chooser = visible("vexlo")).empty(); }, 5s);
  }, 90s)) << "Save a copy… showed no file chooser";
  std::this_thread::sleep_for(1s);
  settings_screenshot("camera-chooser.png");

  // The whole path typed over the offered name, as a person may.
  const fs::path copy = fs::path(std::getenv("HOME")) / "Camera copy.webm";
  run("xdotool windowactivate --sync " + chooser + " 2>/dev/null");
  run("xdotool key --clearmodifiers ctrl+a");
  run("xdotool type --delay 20 " + quoted(copy));
  run("xdotool key Return");
  ASSERT_TRUE(wait_for([&] { return fs::exists(copy) && fs::file_size(copy) == fs::file_size(spooled); }, 30s))
      << "no copy at " << copy;
  std::this_thread::sleep_for(1s);
  settings_screenshot("camera-copied.png");

  // Every whole cluster plays: most of the 90 frames.
  const std::string frames = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=codec_name,nb_read_frames -of csv=p=0 " + quoted(copy) + " 2>/dev/null");
  ASSERT_EQ(frames.rfind("vp8,", 0), 0u) << frames;
  EXPECT_GE(std::atoi(frames.c_str() + 4), 60) << frames;
  // A copy: the spool keeps its file until the user lets it go.
  EXPECT_TRUE(fs::exists(spooled));
}

}  // namespace
}  // namespace vexlo::test
