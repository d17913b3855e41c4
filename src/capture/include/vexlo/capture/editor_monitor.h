#pragma once
// Which monitor an item opened for editing appears on.

#include <optional>
#include <vector>

#include "vexlo/capture/capture_desktop.h"
#include "vexlo/platform/screen_capture.h"

namespace vexlo::capture {

// The grabbed monitor that holds the centre of `near` (the monitor of the
// window the edit was asked from), else the primary, else the first; none
// without monitors.
std::optional<platform::CaptureMonitor> editor_monitor(const std::vector<platform::CaptureMonitor>& monitors,
                                                       const std::optional<MonitorArea>& near);

}  // namespace vexlo::capture
