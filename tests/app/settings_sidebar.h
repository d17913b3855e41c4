#pragma once
// The settings window's sidebar as its tests read it from the screen. The
// page draws its sidebar, a panel's row chosen, in the same step as it
// starts to hear keys: a row seen chosen says the page takes keys. The
// includer brings Xlib and program_fixture.h first.
#include <chrono>
#include <cstdlib>

namespace vexlo::test {

// The panels the sidebar lists, Ctrl+1 to Ctrl+9.
constexpr int kSidebarPanels = 9;

// Whether the sidebar of the settings window `w` shows the row of the panel
// `index` (from 0) chosen: the pixel at the row's right end differs from
// the plain sidebar beside it. No row is, before the page has built itself.
inline bool sidebar_row_chosen(Display* d, ::Window w, int index) {
  constexpr int kRight = 200, kFirstRow = 84, kRowPitch = 36, kPlainX = 226;
  // Read from the screen where the window stands: a window manager's frame
  // around it leaves its own contents unreadable on some servers.
  int x = 0, y = 0;
  ::Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return false;
  const int row_y = y + kFirstRow + kRowPitch * index;
  XImage* row = XGetImage(d, DefaultRootWindow(d), x + kRight, row_y, 1, 1, AllPlanes, ZPixmap);
  XImage* plain = XGetImage(d, DefaultRootWindow(d), x + kPlainX, row_y, 1, 1, AllPlanes, ZPixmap);
  bool tinted = false;
  if (row && plain) {
    const unsigned long a = XGetPixel(row, 0, 0), b = XGetPixel(plain, 0, 0);
    for (int shift : {0, 8, 16})
      tinted |= std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8;
  }
  if (row) XDestroyImage(row);
  if (plain) XDestroyImage(plain);
  return tinted;
}

// Whether the page has drawn its sidebar, some panel's row chosen.
inline bool sidebar_drawn(Display* d, ::Window w) {
  for (int i = 0; i < kSidebarPanels; ++i)
    if (sidebar_row_chosen(d, w, i)) return true;
  return false;
}

// The panel of Ctrl+`digit` chosen by that key, as a user would who waits
// for the page to show and sees the panel chosen before going on;
// `press(digit)` sends the key. A page that starts on that very panel (the
// one last shown) is first moved to another: until the page has taken a
// key of its own the keyboard is nowhere in it, and the next keys would be
// lost. False when the page never showed the panel chosen.
template <class Press>
bool choose_panel(Display* d, ::Window w, int digit, Press press) {
  using namespace std::chrono_literals;
  const auto press_until_chosen = [&](int which) {
    return wait_for([&] {
      press(which);
      return wait_for([&] { return sidebar_row_chosen(d, w, which - 1); }, 2s);
    }, 60s);
  };
  if (!wait_for([&] { return sidebar_drawn(d, w); }, 60s)) return false;
  if (sidebar_row_chosen(d, w, digit - 1) && !press_until_chosen(digit == 1 ? 2 : 1)) return false;
  return press_until_chosen(digit);
}

}  // namespace vexlo::test
