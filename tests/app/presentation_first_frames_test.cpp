// The first frames of a presentation recording the real program made, and
// of its export from the editor opened through the Gallery: the countdown
// stood in the middle of the area over the bare desktop until the recording
// began, and neither the recording nor the export holds a pixel of it (nor
// a black stand-in for it): from their first frame they show the screen as
// the screenshot taken just after the countdown shows it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// Channel values of a square about the middle of two pictures (RGB rows
// `w` wide) that differ by more than `by`.
int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int cx, int cy, int half,
              int by) {
  int n = 0;
  for (int y = cy - half; y < cy + half; ++y)
    for (int x = cx - half; x < cx + half; ++x)
      for (int k = 0; k < 3; ++k) {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + k;
        if (std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > by) ++n;
      }
  return n;
}

class PresentationFirstFrames : public PresentationRecordingRun {
 protected:
  PresentationFirstFrames() : PresentationRecordingRun("presentation-first-frames") {}
};

TEST_F(PresentationFirstFrames, NeitherTheRecordingNorItsExportHoldsTheCountdown) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(show_desktop_picture());
  ASSERT_NO_FATAL_FAILURE(prepare_settings());
  // The pointer rests at the area's top left for two and a half seconds
  // (the first automatic zoom eases in before its click), then clicks at
  // three places spread over the area.
  ASSERT_NO_FATAL_FAILURE(record({300, 200}, 2.5, {{500, 400}, {1400, 750}, {900, 300}}));
  keep_screen("after-countdown", *after_countdown);

  // The recording itself: the countdown's place (the middle of the area, a
  // disc 188 pixels across) as the screenshot shows it, in every one of
  // the first 31 frames.
  const fs::path film = *package_ / "media" / "owned" / "recording.mp4";
  const std::vector<std::string> frames = film_frames(film, "rgb24", 31);
  ASSERT_EQ(frames.size(), 31u) << "the recording has fewer than 31 frames";
  const std::vector<std::uint8_t> shot(after_countdown->rgb.begin(), after_countdown->rgb.end());
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const std::vector<std::uint8_t> frame(frames[n].begin(), frames[n].end());
    if (n == 0) keep_screen("recording-frame-0", Grab{kAreaW, kAreaH, {frame.begin(), frame.end()}});
    EXPECT_EQ(differing(frame, shot, kAreaW, kAreaW / 2, kAreaH / 2, 100, 48), 0)
        << "frame " << n << " of the recording differs from the screen at the countdown's place";
  }

  // Nor anywhere else: the frame's outline stood over the area's edges all
  // along, and the first frame is the desktop's picture edge to edge.
  int off = 0;
  for (int y = 0; y < kAreaH; ++y)
    for (int x = 0; x < kAreaW; ++x)
      for (int k = 0; k < 3; ++k) {
        const auto got = static_cast<unsigned char>(frames[0][(static_cast<std::size_t>(y) * kAreaW + x) * 3 + k]);
        const auto want = static_cast<unsigned char>(
            desktop_picture[((static_cast<std::size_t>(y) + kAreaY) * 1920 + x + kAreaX) * 4 + (2 - k)]);
        if (std::abs(got - want) > 64) ++off;
      }
  EXPECT_LT(off, kAreaW * kAreaH * 3 / 1000) << "the first frame is not the desktop's picture";

  ASSERT_NO_FATAL_FAILURE(open_from_gallery());
  keep_png("editor");
  const fs::path out = tmp() / "first-frames.mp4";
  ASSERT_TRUE(export_through_dialog(out)) << "the export was not written";
  keep_png("exported");
  // The export draws the recording inside its presentation card, where
  // nothing moves until the first zoom: its first 31 frames show the
  // middle of the card as its frame at one second does, the screen after
  // the countdown.
  constexpr int w = 960, h = 540;
  std::vector<int> numbers;
  for (int n = 0; n <= 30; ++n) numbers.push_back(n);
  numbers.push_back(60);
  const std::map<int, std::vector<std::uint8_t>> exported = rgb_frames(out, numbers, w, h);
  ASSERT_EQ(exported.size(), numbers.size()) << "the export has fewer than 61 frames";
  const std::vector<std::uint8_t>& settled = exported.at(60);
  keep_screen("export-frame-60", Grab{w, h, {settled.begin(), settled.end()}});
  keep_screen("export-frame-0", Grab{w, h, {exported.at(0).begin(), exported.at(0).end()}});
  for (int n = 0; n <= 30; ++n)
    EXPECT_EQ(differing(exported.at(n), settled, w, w / 2, h / 2, 60, 48), 0)
        << "frame " << n << " of the export differs from its frame at one second at the countdown's place";
}

}  // namespace
}  // namespace vexlo::test
