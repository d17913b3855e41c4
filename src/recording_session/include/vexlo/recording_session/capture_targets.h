#pragma once
// What the presentation launcher offers to record: the other programs'
// windows, then the screens, each with a 240 x 135 PNG picture. A screen's
// picture is a still of its monitor; a window's is its own pixels, so that
// the windows lying over it stay out, and is cut from its monitor's still
// only when its own pixels cannot be had.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/platform/screen_capture.h"

namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::recording_session {

// One monitor and its still (none when it could not be taken).
struct MonitorStill {
  platform::CaptureMonitor monitor;
  std::optional<platform::RgbaPixels> picture;
};

// The picture scaled to exactly 240 x 135, each output pixel the average of
// the source pixels it covers; "data:image/png;base64,…", empty without one.
std::string capture_target_thumbnail(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t stride_pixels);

// A window's own picture, none when it cannot be taken.
using OwnWindowPicture = std::function<std::optional<platform::RgbaPixels>(const platform::DesktopWindow&)>;

// The reply of `list_presentation_capture_targets`: windows (visible, not
// minimised, not ours, not helpers, a title, at least 64 x 48) in the
// window system's front-to-back order, then the screens. A window has a
// picture only when more than 15 x 15 pixels of it lie on a captured
// monitor: its own picture when `own_picture` gives one, else that part
// of the monitor's still.
json::Value presentation_capture_targets(Language language, const std::vector<MonitorStill>& stills,
                                         const std::vector<platform::DesktopWindow>& windows, std::uint32_t own_pid,
                                         const OwnWindowPicture& own_picture = {});

// Takes the monitors' stills and the window list now.
json::Value capture_presentation_targets_now(Language language);
// The same in the interface language of the settings.
json::Value list_presentation_capture_targets(commands::App& app, settings::SettingsStates& settings_states);
// The pages' form of the list: compact, each target's keys in the order id,
// kind, title, subtitle, thumbnailDataUrl, width, height.
std::string write_presentation_capture_targets_json(const json::Value& targets);

}  // namespace vexlo::recording_session
