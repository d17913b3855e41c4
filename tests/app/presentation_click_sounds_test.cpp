// Click sounds on a presentation recording the real program made, in the
// editor opened through the Gallery: the track list's "Click sounds in the
// export" switch turned on with the mouse, and the export made through its
// dialog carries a click at every mouse press the recording holds (its
// sound, decoded by FFmpeg, is loud just after each press and silent
// between them; the recording itself has no sound).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "program_agent.h"
#include "editor_window.h"
#include "editor_timeline_steps.h"
#include "presentation_recording.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

class PresentationClickSounds : public PresentationRecordingRun {
 protected:
  PresentationClickSounds() : PresentationRecordingRun("presentation-click-sounds") {}
};

// The root mean square of 16-bit mono samples at 48 kHz in [from, to) s.
double rms(const std::string& pcm, double from, double to) {
  const auto first = static_cast<std::size_t>(std::max(0.0, from) * 48000), last = static_cast<std::size_t>(to * 48000);
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = first; i < last && (i + 1) * 2 <= pcm.size(); ++i, ++n) {
    std::int16_t s = 0;
    std::memcpy(&s, pcm.data() + i * 2, 2);
    sum += double(s) * s;
  }
  return n ? std::sqrt(sum / double(n)) : 0;
}

TEST_F(PresentationClickSounds, TheSwitchPutsAClickAtEveryPressIntoTheExport) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(show_desktop_picture());
  ASSERT_NO_FATAL_FAILURE(prepare_settings());
  ASSERT_NO_FATAL_FAILURE(record({300, 200}, 1.0, {{500, 400}, {1400, 750}, {900, 300}}));
  ASSERT_NO_FATAL_FAILURE(open_from_gallery());

  // The recording's presses, from the telemetry the recorder wrote beside it.
  std::ifstream in(*package_ / "project.json");
  const json doc = json::parse(in, nullptr, false);
  ASSERT_TRUE(doc.is_object());
  std::vector<double> presses;
  for (const auto& [id, asset] : doc["assets"].items()) {
    if (asset["kind"] != "telemetry") continue;
    std::ifstream file(asset["location"]["path"].get<std::string>());
    const json telemetry = json::parse(file, nullptr, false);
    ASSERT_TRUE(telemetry.is_object()) << asset.dump();
    for (const json& click : telemetry["clicks"]) presses.push_back(click["timeMs"].get<double>() / 1000);
  }
  ASSERT_EQ(presses.size(), 3u) << "the recording did not hold the three presses";

  // The Tracks tab and its switch, clicked where a person reads it.
  click(kTracksTab.x, kTracksTab.y);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(click_text("Click sounds", "tracks")) << "the track list shows no click sound switch";
  std::this_thread::sleep_for(1s);
  keep_png("after-switch");
  // Saved with Ctrl+S, the sequence holds the click sound turned on.
  json saved;
  const bool switched = wait_for(
      [&] {
        click(kBin.x, kBin.y);
        key("ctrl+s");
        std::ifstream again(*package_ / "project.json");
        saved = json::parse(again, nullptr, false);
        if (!saved.is_object() || !saved["activeSequenceId"].is_string()) return false;
        const json& sequence = saved["sequences"][saved["activeSequenceId"].get<std::string>()];
        return sequence.contains("clickSound") && sequence["clickSound"]["enabled"] == true;
      },
      60s);
  ASSERT_TRUE(switched) << "the switch did not turn the click sound on";
  std::this_thread::sleep_for(1s);
  keep_png("switched-on");

  const fs::path out = tmp() / "clicks.mp4";
  ASSERT_TRUE(export_through_dialog(out)) << "the export was not written\n" << export_report(build_dir() / "test-shots" / "presentation-click-sounds" / "program.log");
  const std::string pcm = run("ffmpeg -v error -i '" + out.string() + "' -vn -ac 1 -ar 48000 -f s16le - 2>/dev/null");
  ASSERT_GT(pcm.size(), 48000u * 2) << "the export has no sound";
  // Loud just after each press; quiet halfway between two.
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const double at = presses[i];
    const double click = rms(pcm, at, at + 0.06);
    const double before = rms(pcm, at - 0.45, at - 0.25);
    std::printf("press at %.3f s: %.1f after it, %.1f before it\n", at, click, before);
    EXPECT_GT(click, 100) << "no click at " << at << " s";
    EXPECT_GT(click, 10 * std::max(before, 1.0)) << "the press at " << at << " s is not heard above the quiet before it";
  }
}

}  // namespace
}  // namespace vexlo::test
