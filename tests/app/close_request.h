#pragma once
// Closing a program window as its window manager does when the person
// clicks its close button or presses Alt+F4: the window is asked, by its
// id, and closes itself. Needs no keyboard focus, which a loaded machine
// can leave on another window, and destroys nothing from outside.
#include <X11/Xlib.h>
// Xlib names a macro after a word the program uses for its own type.
#undef Status

#include <string>

namespace vexlo::test {

// `id` as xdotool (decimal) or xwininfo ("0x" hexadecimal) writes it; false
// when the display could not be opened.
inline bool request_close(const std::string& id) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = std::stoul(id, nullptr, 0);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return true;
}

}  // namespace vexlo::test
