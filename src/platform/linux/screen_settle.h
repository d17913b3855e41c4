#pragma once
// Without a compositing manager the X server keeps no picture of a window:
// when one is hidden, what it covered shows its old pixels, or the bare
// background of the windows beneath, until their programs have repainted.
// A grab made at once can hold a ghost of the hidden window. The screen is
// taken as settled once two grabs a moment apart agree, or when a short
// limit has passed (a playing video never agrees).

#include <xcb/xcb.h>

#include <chrono>
#include <functional>

#include "vexlo/core/result.h"
#include "vexlo/platform/screen_capture.h"

namespace vexlo::platform {

struct SettleLimits {
  // Before the first look: the windows beneath get their exposure events.
  std::chrono::milliseconds first_look{40};
  std::chrono::milliseconds between_looks{30};
  // The whole wait, within the capture's start.
  std::chrono::milliseconds longest{400};
};

// A compositing manager owns the selection "_NET_WM_CM_S<screen>"; it keeps
// every window's picture and shows the desktop without a hidden window at
// its next frame.
bool compositor_running(xcb_connection_t* c, int screen_number);

// `grab` is the whole screen as it is now. The error of a failed grab ends
// the wait and is returned; a screen that never settles is no error.
Status await_settled_screen(const std::function<Result<RgbaPixels>()>& grab, SettleLimits limits = {});

}  // namespace vexlo::platform
