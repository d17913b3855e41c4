#pragma once
// What the presentation launcher offers to record: the other programs'
// windows, then the screens, each with a 240 x 135 PNG picture cut from one
// still of every monitor taken in the same pass.

#include <cstdint>
#include <optional>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/platform/screen_capture.h"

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

// The reply of `list_presentation_capture_targets`: windows (visible, not
// minimised, not ours, not helpers, a title, at least 64 x 48) in the
// window system's front-to-back order, then the screens.
json::Value presentation_capture_targets(Language language, const std::vector<MonitorStill>& stills,
                                         const std::vector<platform::DesktopWindow>& windows, std::uint32_t own_pid);

// Takes the monitors' stills and the window list now.
json::Value capture_presentation_targets_now(Language language);
// The same in the interface language of the settings.
json::Value list_presentation_capture_targets(commands::App& app);
// The pages' form of the list: compact, each target's keys in the order id,
// kind, title, subtitle, thumbnailDataUrl, width, height.
std::string write_presentation_capture_targets_json(const json::Value& targets);

}  // namespace vexlo::recording_session
