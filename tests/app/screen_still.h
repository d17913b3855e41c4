#pragma once
// A still picture over the whole screen, beneath every other window: what a
// recording of the screen then records where no window lies.

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vexlo::test {

// `bgra` holds w×h pixels; 0 when it does not, or the server refuses it.
inline ::Window show_still_under_windows(Display* d, const std::string& bgra, int w, int h) {
  if (bgra.size() != static_cast<std::size_t>(w) * h * 4) return 0;
  const int screen = DefaultScreen(d);
  char* pixels = static_cast<char*>(std::malloc(bgra.size()));
  std::memcpy(pixels, bgra.data(), bgra.size());
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0, pixels, w, h, 32, 0);
  if (!image) {
    std::free(pixels);
    return 0;
  }
  const Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), w, h, DefaultDepth(d, screen));
  XPutImage(d, pixmap, DefaultGC(d, screen), image, 0, 0, 0, 0, w, h);
  XDestroyImage(image);
  const ::Window still = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixmap = pixmap;
  XChangeWindowAttributes(d, still, CWOverrideRedirect | CWBackPixmap, &attributes);
  XMapWindow(d, still);
  XLowerWindow(d, still);
  XFreePixmap(d, pixmap);
  XSync(d, False);
  return still;
}

}  // namespace vexlo::test
