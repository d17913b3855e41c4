// The presentation input sampler on a real X server: xdotool moves the
// pointer and clicks through XTest while the test drives the session
// control as the capture worker would.
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>

#include "vexlo/recording/presentation_input.h"

namespace vexlo::recording {
namespace {

using namespace std::chrono;

void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

RecordingRegion area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  RecordingRegion r;
  r.x = x, r.y = y, r.width = w, r.height = h;
  return r;
}

// A running sampler over a session control the test steers.
class SamplerRun {
 public:
  explicit SamplerRun(const RecordingRegion& region, std::uint32_t canvas_w = 1920, std::uint32_t canvas_h = 1080) {
    {
      std::lock_guard guard(handles.control->lock);
      handles.control->canvas = fit_region_to_canvas(region, canvas_w, canvas_h);
      handles.control->recording_start = monotonic_now();
    }
    auto started = start_presentation_input_sampler(region, settings::VideoSettings{}, handles);
    if (!started) ADD_FAILURE() << started.error().message;
    else sampler.emplace(std::move(started).value());
  }

  PresentationInputCapture finish() {
    auto capture = finish_presentation_input_sampler(*sampler);
    EXPECT_TRUE(capture.ok());
    return capture.ok() ? std::move(capture).value() : PresentationInputCapture{};
  }

  // Lets the sampler take a few more samples.
  static void settle() { std::this_thread::sleep_for(milliseconds(60)); }

  void pause() {
    std::lock_guard guard(handles.control->lock);
    handles.control->pause_start = monotonic_now();
  }
  void resume() {
    std::lock_guard guard(handles.control->lock);
    handles.control->paused_total += monotonic_now() - *handles.control->pause_start;
    handles.control->pause_start.reset();
  }
  std::uint64_t media_ms() {
    std::lock_guard guard(handles.control->lock);
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(session_media_time(*handles.control, monotonic_now())).count());
  }
  void change_area(const RecordingRegion& region, std::uint64_t at) {
    std::lock_guard guard(handles.control->lock);
    handles.control->canvas = fit_region_to_canvas(region, 1920, 1080);
    ++handles.control->area_revision;
    handles.control->area_change_ms = at;
  }

  RecordingHandles handles;
  std::optional<PresentationInputSampler> sampler;
};

void expect_spacing(const std::vector<nle::CursorSample>& samples) {
  for (std::size_t i = 1; i < samples.size(); ++i)
    EXPECT_GE(samples[i].timeMs, samples[i - 1].timeMs + 4) << "sample " << i;
}

TEST(PresentationInput, PathClicksAndTheLetterboxedPicture) {
  xdotool("mousemove 50 300");
  // A 400 x 400 area at 100,100: its picture is 1080 wide, centred in 1920.
  SamplerRun run(area(100, 100, 400, 400));
  SamplerRun::settle();
  xdotool("mousemove 300 300");
  SamplerRun::settle();
  xdotool("mousemove 500 500");  // the bottom-right corner, still inside
  SamplerRun::settle();
  xdotool("mousemove 300 200");
  SamplerRun::settle();
  {
    // One press and release while the sampler waits for the lock: the click
    // falls between two samples.
    std::lock_guard guard(run.handles.control->lock);
    xdotool("click 1");
    xdotool("getmouselocation");
  }
  SamplerRun::settle();
  xdotool("mousemove 50 300");
  SamplerRun::settle();
  xdotool("click 1");  // outside the area: no click
  SamplerRun::settle();
  const PresentationInputCapture capture = run.finish();

  ASSERT_GT(capture.cursorSamples.size(), 10u);
  expect_spacing(capture.cursorSamples);
  auto has = [&](float x, float y, bool visible) {
    for (const auto& s : capture.cursorSamples)
      if (s.x == x && s.y == y && s.visible == visible) return true;
    return false;
  };
  // Left of the picture: on its left edge, 420 / 1920.
  EXPECT_TRUE(has(420.0f / 1920.0f, (0.0f + 1080.0f * 0.5f) / 1080.0f, false));
  EXPECT_TRUE(has((420.0f + 1080.0f * 0.5f) / 1920.0f, 0.5f, true));
  EXPECT_TRUE(has((420.0f + 1080.0f) / 1920.0f, 1.0f, true));
  EXPECT_TRUE(has((420.0f + 1080.0f * 0.5f) / 1920.0f, 0.25f, true));

  ASSERT_EQ(capture.clicks.size(), 1u);
  const nle::ClickEvent& click = capture.clicks[0];
  EXPECT_EQ(click.button, "left");
  EXPECT_EQ(click.x, (420.0f + 1080.0f * 0.5f) / 1920.0f);
  EXPECT_EQ(click.y, 0.25f);
  bool on_visible_sample = false;
  for (const auto& s : capture.cursorSamples)
    on_visible_sample |= s.timeMs == click.timeMs && s.x == click.x && s.y == click.y && s.visible;
  EXPECT_TRUE(on_visible_sample);

  ASSERT_EQ(capture.captureSegments.size(), 1u);
  EXPECT_EQ(capture.captureSegments[0], (nle::CaptureSegment{0, 100, 100, 400, 400, 420, 0, 1080, 1080}));
}

TEST(PresentationInput, PausesAndAreaChanges) {
  xdotool("mousemove 300 300");
  SamplerRun run(area(100, 100, 400, 400));
  SamplerRun::settle();
  run.pause();
  const std::uint64_t paused_at = run.media_ms();
  std::this_thread::sleep_for(milliseconds(20));  // the pass under way ends
  xdotool("click 1");                              // during the pause: no click, now or later
  std::this_thread::sleep_for(milliseconds(300));
  // A change at T during the pause drops what lies at T or later; a second
  // change at the same T replaces the segment of the first.
  const std::uint64_t T = paused_at - 20;
  run.change_area(area(0, 0, 1920, 1080), T);
  SamplerRun::settle();
  run.change_area(area(0, 0, 960, 1080), T);
  SamplerRun::settle();
  run.resume();
  SamplerRun::settle();
  const PresentationInputCapture capture = run.finish();

  EXPECT_TRUE(capture.clicks.empty());
  ASSERT_EQ(capture.captureSegments.size(), 2u);
  EXPECT_EQ(capture.captureSegments[1], (nle::CaptureSegment{T, 0, 0, 960, 1080, 480, 0, 960, 1080}));
  // Nothing between T and the resume; after it the time goes on from the
  // pause point, not from the wall clock (the pause lasted over 300 ms).
  std::size_t first_after = 0;
  while (first_after < capture.cursorSamples.size() && capture.cursorSamples[first_after].timeMs < T) ++first_after;
  ASSERT_GT(first_after, 0u);
  ASSERT_LT(first_after, capture.cursorSamples.size());
  EXPECT_GE(capture.cursorSamples[first_after].timeMs, T);
  EXPECT_LE(capture.cursorSamples[first_after].timeMs, paused_at + 30);
  // The pointer at 300,300 in the 960 x 1080 area at 0,0, placed at 480.
  EXPECT_EQ(capture.cursorSamples[first_after].x, (480.0f + 960.0f * (300.0f / 960.0f)) / 1920.0f);
  EXPECT_TRUE(capture.cursorSamples[first_after].visible);
  std::vector<nle::CursorSample> before(capture.cursorSamples.begin(), capture.cursorSamples.begin() + first_after);
  std::vector<nle::CursorSample> after(capture.cursorSamples.begin() + first_after, capture.cursorSamples.end());
  expect_spacing(before);
  expect_spacing(after);
}

// Two plain windows without a window manager: the later one stacks on top.
class TwoWindows {
 public:
  TwoWindows() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    target = make(screen, 100, 100, 300, 300);
    cover = make(screen, 200, 200, 100, 100);
    xcb_aux_sync();
  }
  ~TwoWindows() { xcb_disconnect(c_); }
  xcb_window_t target = 0, cover = 0;

  // What a window manager publishes about the target.
  void set_frame_extents(std::uint32_t left, std::uint32_t right, std::uint32_t top, std::uint32_t bottom) {
    const std::uint32_t extents[] = {left, right, top, bottom};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, target, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4, extents);
    xcb_aux_sync();
  }
  // The cover lets the pointer through, as the recording frame around a
  // recorded window does.
  void pass_input_through_cover() {
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, cover, 0, 0, 0, nullptr);
    xcb_aux_sync();
  }
  void set_hidden() {
    const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, target, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &hidden);
    xcb_aux_sync();
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
  }
  xcb_window_t make(const xcb_screen_t* screen, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h) {
    const xcb_window_t window = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, window);
    return window;
  }
  void xcb_aux_sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
};

TEST(PresentationInput, AWindowCoveredAtThePointerIsNotVisible) {
  TwoWindows windows;
  RecordingRegion region = area(100, 100, 300, 300);
  region.window = true;
  region.window_id = windows.target;
  xdotool("mousemove 250 250");  // over the cover, inside the target's frame
  SamplerRun run(region, 300, 300);
  SamplerRun::settle();
  xdotool("click 1");
  SamplerRun::settle();
  xdotool("mousemove 120 120");  // the target itself
  SamplerRun::settle();
  const PresentationInputCapture capture = run.finish();
  ASSERT_FALSE(capture.cursorSamples.empty());
  EXPECT_EQ(capture.cursorSamples.front().x, 0.5f);
  EXPECT_FALSE(capture.cursorSamples.front().visible);
  EXPECT_TRUE(capture.clicks.empty());
  EXPECT_TRUE(capture.cursorSamples.back().visible);
  EXPECT_EQ(capture.cursorSamples.back().x, 20.0f / 300.0f);
}

// A window recording holds the window's own picture, so the pointer is
// measured against it and the frame the window manager draws is left out.
TEST(PresentationInput, AWindowIsMeasuredByItsOwnRectangleWhileItCanBeSeen) {
  TwoWindows windows;
  windows.set_frame_extents(10, 10, 30, 10);  // a frame from 90,70 to 410,410
  RecordingRegion region = area(90, 70, 300, 300);  // as stored when the recording began
  region.window = true;
  region.window_id = windows.target;
  xdotool("mousemove 100 100");
  SamplerRun run(region, 300, 300);
  SamplerRun::settle();
  xdotool("mousemove 95 80");  // on the frame, outside the picture
  SamplerRun::settle();
  windows.set_hidden();  // minimised: the stored rectangle, never visible
  SamplerRun::settle();
  const PresentationInputCapture capture = run.finish();
  ASSERT_FALSE(capture.cursorSamples.empty());
  EXPECT_EQ(capture.cursorSamples.front(), (nle::CursorSample{capture.cursorSamples.front().timeMs, 0.0f, 0.0f, true}));
  const auto on_frame = std::find_if(capture.cursorSamples.begin(), capture.cursorSamples.end(),
                                     [](const nle::CursorSample& c) { return !c.visible; });
  ASSERT_NE(on_frame, capture.cursorSamples.end());
  EXPECT_EQ(on_frame->x, 0.0f) << "95 is left of the picture at 100";
  EXPECT_FALSE(capture.cursorSamples.back().visible);
  EXPECT_EQ(capture.cursorSamples.back().x, 5.0f / 300.0f) << "the stored rectangle starts at 90";
}

// A window over the recorded one that lets input through, like the
// recording frame, does not hide the pointer or the clicks.
TEST(PresentationInput, AWindowThatLetsThePointerThroughDoesNotCover) {
  TwoWindows windows;
  windows.pass_input_through_cover();
  RecordingRegion region = area(100, 100, 300, 300);
  region.window = true;
  region.window_id = windows.target;
  xdotool("mousemove 250 250");
  SamplerRun run(region, 300, 300);
  SamplerRun::settle();
  xdotool("click 1");
  SamplerRun::settle();
  const PresentationInputCapture capture = run.finish();
  ASSERT_FALSE(capture.cursorSamples.empty());
  EXPECT_TRUE(capture.cursorSamples.front().visible);
  EXPECT_EQ(capture.cursorSamples.front().x, 0.5f);
  ASSERT_EQ(capture.clicks.size(), 1u);
  EXPECT_EQ(capture.clicks[0].x, 0.5f);
}

TEST(PresentationInput, BeforeTheClockStartsSamplesTakeTheTimeFloor) {
  RecordingHandles handles;
  {
    std::lock_guard guard(handles.control->lock);
    handles.control->canvas = fit_region_to_canvas(area(0, 0, 100, 100), 100, 100);
    handles.control->area_change_ms = 500;
  }
  auto sampler = start_presentation_input_sampler(area(0, 0, 100, 100), settings::VideoSettings{}, handles);
  ASSERT_TRUE(sampler.ok()) << sampler.error().message;
  SamplerRun::settle();
  auto capture = finish_presentation_input_sampler(*sampler);
  ASSERT_TRUE(capture.ok());
  ASSERT_EQ(capture->cursorSamples.size(), 1u);  // the rest fall within 4 ms of it
  EXPECT_EQ(capture->cursorSamples[0].timeMs, 500u);
  ASSERT_EQ(capture->captureSegments.size(), 1u);
  EXPECT_EQ(capture->captureSegments[0].startMs, 500u);
}

TEST(PresentationInput, TheRecordingStopEndsTheLoop) {
  SamplerRun run(area(0, 0, 100, 100));
  run.handles.stop->store(true);
  auto capture = run.finish();
  auto again = finish_presentation_input_sampler(*run.sampler);
  ASSERT_FALSE(again.ok());
}

}  // namespace
}  // namespace vexlo::recording
