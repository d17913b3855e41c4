// A screen area recorded on one of two monitors: a changed area must stay
// inside the monitor the recording started on, not merely on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexlo/platform/recording_frames.h"

// After the program's headers: Xlib defines macros (None, Status).
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vexlo::recording {
namespace {

// Two monitors side by side on the test's screen, the left and right
// halves, for as long as it lives; the right one holds the screen's output.
class SplitScreen {
 public:
  SplitScreen() {
    d_ = XOpenDisplay(nullptr);
    if (d_ == nullptr) return;
    root_ = DefaultRootWindow(d_);
    int major = 0, minor = 0;
    if (!XRRQueryVersion(d_, &major, &minor) || (major == 1 && minor < 5)) return;
    half_ = DisplayWidth(d_, DefaultScreen(d_)) / 2;
    XRRScreenResources* resources = XRRGetScreenResources(d_, root_);
    if (resources == nullptr || resources->noutput < 1) return;
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);
    add("VEXLO-TEST-LEFT", 0, 0);
    add("VEXLO-TEST-RIGHT", half_, output);
    XSync(d_, False);
    int count = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(d_, root_, True, &count);
    ok_ = listed != nullptr && count == 2;
    if (listed) XRRFreeMonitors(listed);
  }
  ~SplitScreen() {
    if (d_ == nullptr) return;
    for (Atom name : added_) XRRDeleteMonitor(d_, root_, name);
    XSync(d_, False);
    XCloseDisplay(d_);
  }
  bool ok() const { return ok_; }
  std::int32_t half() const { return half_; }

 private:
  void add(const char* name, int x, RROutput output) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d_, output ? 1 : 0);
    m->name = XInternAtom(d_, name, False);
    m->x = x;
    m->y = 0;
    m->width = half_;
    m->height = DisplayHeight(d_, DefaultScreen(d_));
    m->mwidth = 300;
    m->mheight = 300;
    if (output) m->outputs[0] = output;
    XRRSetMonitor(d_, root_, m);
    added_.push_back(m->name);
    XRRFreeMonitors(m);
  }

  Display* d_ = nullptr;
  Window root_ = 0;
  std::int32_t half_ = 0;
  std::vector<Atom> added_;
  bool ok_ = false;
};

TEST(RecordingFrames, AChangedAreaStaysInsideItsOriginalMonitor) {
  SplitScreen screen;
  if (!screen.ok()) GTEST_SKIP() << "the X server takes no monitors of ours";
  const std::int32_t right = screen.half();
  auto source = platform::open_recording_frame_source({false, 0, right + 40, 100, 200, 200}, false, 30);
  ASSERT_TRUE(source.ok()) << source.error().message;
  const char* const kMustFit = "recording area must fit inside its original monitor with even dimensions";
  struct Case {
    std::int32_t x, y;
    std::uint32_t w, h;
    const char* refusal;  // nothing: grabbed
  };
  const Case cases[] = {
      {right, 0, static_cast<std::uint32_t>(right), 200, nullptr},
      {right + 100, 300, 160, 120, nullptr},
      {right - 20, 0, 200, 200, kMustFit},
      {0, 0, 200, 200, kMustFit},
      {right + 100, 0, static_cast<std::uint32_t>(right), 200, kMustFit},
  };
  for (const Case& c : cases) {
    auto picture = (*source)->grab_area({false, 0, c.x, c.y, c.w, c.h});
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    if (c.refusal == nullptr) {
      ASSERT_TRUE(picture.ok()) << picture.error().message;
      EXPECT_EQ(picture->width, c.w);
    } else {
      ASSERT_FALSE(picture.ok());
      EXPECT_EQ(picture.error().message, c.refusal);
    }
  }
}

}  // namespace
}  // namespace vexlo::recording
