#pragma once
// What the screen shows while the capture overlay comes and goes: solid
// screens told apart by their dominant channel (the overlay dims its frame),
// key taps through XTest, and a window manager for the display.
// The includer brings Xlib, XTest and program_fixture.h first.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <iterator>

extern char** environ;

namespace vexlo::test {

// The window manager of the test's display.
class WindowManager {
 public:
  WindowManager() {
    char program[] = "openbox";
    char a1[] = "--sm-disable";
    char* argv[] = {program, a1, nullptr};
    ok_ = ::posix_spawnp(&pid_, program, nullptr, nullptr, argv, environ) == 0;
  }
  ~WindowManager() {
    if (!ok_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Running once it has announced itself on the root window.
  bool wait_running(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    return ok_ && wait_for([&] {
      Atom type;
      int format;
      unsigned long n = 0, left = 0;
      unsigned char* data = nullptr;
      const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                                            &format, &n, &left, &data) == Success && n == 1;
      if (data) XFree(data);
      return found;
    }, 20s);
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Which of the solid screens the display shows now (the overlay dims its
// frame, so the dominant channel tells them apart), or -1 for anything else.
enum Colour { kRed = 0, kGreen = 1, kBlue = 2 };
inline constexpr std::array<std::uint32_t, 3> kSolid = {0xD02020, 0x20D020, 0x2020D0};

inline int shown_colour(Display* d) {
  // Away from the hint (top) and the toolbar (bottom).
  static constexpr int kProbes[][2] = {{200, 540}, {960, 420}, {1700, 700}};
  int seen = -2;
  for (const auto& p : kProbes) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), p[0], p[1], 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long px = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    int c = -1;
    if (r > g + 40 && r > b + 40) c = kRed;
    else if (g > r + 40 && g > b + 40) c = kGreen;
    else if (b > r + 40 && b > g + 40) c = kBlue;
    if (seen == -2) seen = c;
    else if (seen != c) return -1;
  }
  return seen;
}

// The screenshot overlay with `colour`'s frame, painted: the frame's colour
// over the screen and the overlay's own toolbar at the bottom centre, where
// the bare desktop shows the colour too.
inline bool overlay_painted(Display* d, int colour) {
  if (shown_colour(d) != colour) return false;
  XImage* image = XGetImage(d, DefaultRootWindow(d), 960, 1040, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long px = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return px != (kSolid[static_cast<std::size_t>(colour)] & 0xFFFFFF);
}

inline void tap(Display* d, std::initializer_list<KeySym> chord) {
  for (KeySym k : chord) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
  for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
  XSync(d, False);
}

inline bool overlay_viewable(Display* d) { return find_window(d, DefaultRootWindow(d), "overlay-0").viewable; }

// For the benchmarks that drive the real program: the build folder (the
// benchmark's own unless VEXLO_BUILD_DIR says), one copy of the program per
// run allowed, and a display; false without one.
inline bool prepare_program_bench() {
  if (!std::getenv("VEXLO_BUILD_DIR")) {
    const fs::path self = fs::canonical(fs::path("/proc/self/exe"));
    setenv("VEXLO_BUILD_DIR", self.parent_path().c_str(), 1);
  }
  setenv("VEXLO_DISABLE_SINGLE_INSTANCE", "1", 1);
  if (std::getenv("DISPLAY")) return true;
  std::fprintf(stderr, "no DISPLAY: run through tests/run_isolated.sh --xvfb\n");
  return false;
}

}  // namespace vexlo::test
