// A recording that an interruption left as a fragmented ".partial.mp4" with
// its ".m4a": the real program opens its settings window by itself at
// start, lists the recording there, and the user recovers it with the
// keyboard under a window manager. The recovered file plays in ffprobe.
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

TEST(InterruptedRecording, OfferedAtStartAndRecoveredToAPlayableVideo) {
  keep_display_alive();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  XSetErrorHandler(ignore_vanished_windows);
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";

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
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vexlo::test
