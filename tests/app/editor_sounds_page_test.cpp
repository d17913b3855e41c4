// Sounds under the media bin, in the real program under a window manager,
// driven with xdotool as a user would: in a saved montage of a recording
// with silent sound, the playhead moved to two seconds with the arrow keys
// and the built-in "pop" effect's + pressed; played from a second before it
// with the space bar, the preview's stream is on the sound server (a
// private PulseAudio daemon whose null sink is the output) and the pop is
// heard on the sink's monitor, and a second press ends the stream. Then a
// folder of the person's own WAV files is chosen as the sound library, the
// playhead moved to four seconds and the listed file's + pressed; the
// montage exported through the dialog carries each sound in its window and
// silence elsewhere, as FFmpeg measures it. The same program then refuses
// a recording cut short with a sentence and adds nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <signal.h>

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
#include "../recording/pulse_fixture.h"

namespace vexlo::test {
namespace {

using nlohmann::json;


class SoundsPage : public EditorWindowTest {
 protected:
  SoundsPage() : EditorWindowTest("editor-sounds") {}
};

// The RMS level in dB of the export's sound from `at` for `length` seconds.
double rms_db(const fs::path& file, double at, double length) {
  const std::string out = run("ffmpeg -nostdin -v info -ss " + std::to_string(at) + " -t " + std::to_string(length) +
                              " -i '" + file.string() + "' -vn -af astats=measure_overall=RMS_level:measure_perchannel=none"
                              " -f null - 2>&1 | grep 'RMS level dB' | tail -1");
  const auto colon = out.rfind(':');
  if (colon == std::string::npos) return 0;
  const std::string value = out.substr(colon + 1);
  return value.find("inf") != std::string::npos ? -1000 : std::stod(value);
}

// The preview's streams on the sound server.
int preview_streams() {
  const std::string out = run("pactl list sink-inputs 2>/dev/null | grep -c 'media.name = \"Editor preview\"'");
  return std::atoi(out.c_str());
}

// The output's monitor recorded from now until `loudest`: its listener
// asks for short latency from the test's start, so the null sink has left
// its idle pace of seconds per render long before the preview's stream
// begins.
class Monitor {
 public:
  Monitor() {
    run("parec -d speakers.monitor --raw --format=float32le --channels=1 --latency-msec=5 > '" + raw_.string() +
        "' 2>/dev/null & echo $! > '" + pid_.string() + "'");
    std::this_thread::sleep_for(500ms);
  }
  ~Monitor() { stop(); }
  // The loudest sample recorded; stops the recording.
  float loudest() {
    stop();
    std::ifstream in(raw_, std::ios::binary);
    float most = 0, v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) most = std::max(most, std::fabs(v));
    return most;
  }

 private:
  void stop() {
    std::ifstream in(pid_);
    int pid = 0;
    if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
    fs::remove(pid_);
    std::this_thread::sleep_for(200ms);
  }
  fs::path raw_ = tmp() / "monitor.f32";
  fs::path pid_ = tmp() / "monitor.pid";
};

TEST_F(SoundsPage, PlacedEffectIsHeardInTheExport) {
  static recording::PulseDaemon pulse;
  ASSERT_TRUE(pulse.ok()) << "pulseaudio is part of the test set-up";
  ASSERT_TRUE(recording::PulseDaemon::pactl("load-module module-null-sink sink_name=speakers rate=48000"));
  ASSERT_TRUE(recording::PulseDaemon::pactl("set-default-sink speakers"));
  Monitor monitor;
  // The column of a listed sound's + in the 1440×900 window: clear of
  // the list's scroll bar, whose press pages the list instead.
  constexpr int kPlaceX = 200;
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  // The test hears the export and reads no picture: a 360-line recording
  // in a sequence of its size (the preview lays a 16:9 sequence out the
  // same at any size, so every point of the window stands), at 30 frames a
  // second, so sixty presses of → are still two seconds.
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p, 640, 360, 30));
  const fs::path recording = tmp() / "quiet.mp4";
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=6 -f lavfi -i "
      "anullsrc=r=48000:cl=stereo -t 6 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
      recording.string() + "'");
  ASSERT_TRUE(fs::exists(recording));

  setenv("VEXLO_NLE_PROJECT", p.c_str(), 1);
  Program program(tmp() / "program.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(program.ok());
  ASSERT_TRUE(editor_shown()) << "the editor window never showed";
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, recording)) << "the media chooser never took the recording";
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) == 1; }, 60s)) << "the import was not journalled";

  // The playhead `seconds` on: thirty presses of → a second from the
  // start, until the clock says so.
  std::string seen;
  const auto playhead_at = [&](int seconds, const std::string& name) {
    const std::string clock = "0:0" + std::to_string(seconds) + ".000 /";
    for (int attempt = 0; attempt < 3 && seen.find(clock) == std::string::npos; ++attempt) {
      xdo("windowfocus " + std::to_string(editor_));
      click(700, 850);
      std::string keys = "Home";
      for (int i = 0; i < 30 * seconds; ++i) keys += " Right";
      key(keys);
      window_says(clock, name, seen);
    }
    return seen.find(clock) != std::string::npos;
  };
  ASSERT_TRUE(playhead_at(2, "playhead")) << seen;
  // One click on the "pop" effect's + places it, its row found by its name.
  const fs::path pop_ocr = tmp() / "pop-ocr.png";
  std::optional<LabelPoint> pop_row;
  ASSERT_TRUE(screen_text().until([&] { return (pop_row = label_point(editor_, "Pop", pop_ocr)).has_value(); }, 60s));
  click(kPlaceX, pop_row->y);
  wait_for([&] { return journal_lines(p) == 2; }, 30s);
  keep_png("placed");
  ASSERT_EQ(journal_lines(p), 2) << "one click on + did not place the effect";

  // Thirty frames back, played: the pop comes a second in, when FFmpeg's
  // start is behind on a busy machine.
  xdo("windowfocus " + std::to_string(editor_));
  click(700, 850);
  std::string back;
  for (int i = 0; i < 30; ++i) back += " Left";
  key(back);
  key("space");
  EXPECT_TRUE(wait_for([&] { return preview_streams() == 1; }, 10s)) << "no stream of the preview's sound";
  std::this_thread::sleep_for(2s);
  keep_png("playing");
  key("space");
  EXPECT_TRUE(wait_for([&] { return preview_streams() == 0; }, 10s)) << "the stream outlived the pause";
  const float heard = monitor.loudest();
  std::fprintf(stderr, "loudest sample heard while playing: %.3f\n", heard);
  EXPECT_GT(heard, 0.05f) << "the pop was heard while the preview played";

  // The sound library: a folder with one WAV of a tone, chosen in the
  // folder chooser beside the library's heading, and its file listed.
  const fs::path library = tmp() / "My sounds";
  fs::create_directories(library);
  run("sox -n -r 48000 -c 2 '" + (library / "bell.wav").string() + "' synth 0.3 sine 660 vol 0.5");
  // The rows above the library change with the media listed (a stored
  // effect adds one, and its Copy in may wrap): its controls are found by
  // their text, as a person finds them.
  const fs::path ocr = tmp() / "ocr.png";
  std::optional<LabelPoint> choose;
  ASSERT_TRUE(screen_text().until([&] { return (choose = label_point(editor_, "Choose folder", ocr)).has_value(); }, 60s));
  const bool chosen = answer_chooser([&] { click(choose->x, choose->y); }, library, true);
  keep_png("library chosen");
  ASSERT_TRUE(chosen) << "the library's folder chooser never took the folder";
  std::string listed;
  ASSERT_TRUE(window_says("bell", "library", listed)) << listed;
  ASSERT_TRUE(playhead_at(4, "playhead at 4")) << seen;
  const std::optional<LabelPoint> listed_row = label_point(editor_, "bell", ocr);
  ASSERT_TRUE(listed_row) << listed;
  click(kPlaceX, listed_row->y);
  wait_for([&] { return journal_lines(p) == 3; }, 30s);
  keep_png("library placed");
  ASSERT_EQ(journal_lines(p), 3) << "one click on the library's + did not place its sound";

  const fs::path out = tmp() / "with-pop.mp4";
  ASSERT_TRUE(answer_chooser(
      [&] {
        click(1394, 22);
        std::this_thread::sleep_for(500ms);
        click(849, 519);
      },
      out))
      << "the export chooser never took the file";
  click(896, 592);
  // A sanitizer build beside a whole suite may take minutes to export.
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }, 480s)) << "the export never finished";
  keep_png("exported");
  const double pop = rms_db(out, 2.0, 0.15), before = rms_db(out, 0.5, 1.0), between = rms_db(out, 3.0, 0.8);
  const double bell = rms_db(out, 4.0, 0.3), after = rms_db(out, 4.6, 1.0);
  std::fprintf(stderr, "RMS: pop window %.1f dB, library sound %.1f dB, before %.1f, between %.1f, after %.1f dB\n", pop,
               bell, before, between, after);
  EXPECT_GT(pop, -40.0);
  EXPECT_GT(bell, -20.0);
  EXPECT_LT(before, -80.0);
  EXPECT_LT(between, -80.0);
  EXPECT_LT(after, -80.0);

  // The same program goes on to a refusal of media. A recording cut
  // short in the middle, its index at its start still promising six
  // seconds, is refused with a sentence and changes nothing.
  const fs::path cut = tmp() / "cut short.mp4";
  const std::string front = (tmp() / "front.mp4").string();
  run("ffmpeg -nostdin -v error -y -i '" + recording.string() + "' -c copy -movflags +faststart '" + front +
      "' && head -c $(( $(stat -c %s '" + front + "') / 2 )) '" + front + "' > '" + cut.string() + "'");
  ASSERT_GT(fs::file_size(cut), 0u);
  std::optional<LabelPoint> close_dialog;
  ASSERT_TRUE(screen_text().until([&] { return (close_dialog = label_point(editor_, "Close", ocr)).has_value(); }, 60s));
  click(close_dialog->x, close_dialog->y);
  ASSERT_TRUE(answer_chooser([&] { click(189, 67); }, cut)) << "the media chooser never took the cut file";
  std::string refused;
  EXPECT_TRUE(window_says("cannot be read as video, sound or a picture", "cut file refused", refused)) << refused;
  EXPECT_EQ(journal_lines(p), 3) << "the cut file was added";
}

}  // namespace
}  // namespace vexlo::test
