#pragma once
// Moving or resizing the recorded area during a confirmed pause: the pure
// arithmetic of a step (clamped to the monitor the area started on, at
// least 16 pixels, even sizes after a resize), and the change itself, one
// at a time, handed to the capture worker and announced once it applied it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/commands/call.h"
#include "vexlo/core/result.h"
#include "vexlo/recording/recording_handles.h"

namespace vexlo::recording_session {
struct RecordingSessionStates;
}

namespace vexlo::recording_session {

using recording::RecordingRegion;

enum class RecordingRegionHandle : std::uint8_t { Move = 0, Nw = 1, Ne = 2, Se = 3, Sw = 4 };

// Exactly "move", "nw", "ne", "se" or "sw"; else "Unknown recording region handle".
Result<RecordingRegionHandle> parse_recording_region_handle(std::string_view name);

struct MonitorGeometry {
  std::uint32_t screenNumber = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  float scaleFactor = 1.0f;
};

// The area after a step of `handle` by (dx, dy); "Recording region is not
// editable" or "Recording monitor geometry changed" when the area cannot
// be changed on that monitor.
Result<RecordingRegion> apply_recording_region_delta(const RecordingRegion& region, const MonitorGeometry& monitor,
                                                     RecordingRegionHandle handle, std::int64_t dx, std::int64_t dy);

bool same_region(const RecordingRegion& a, const RecordingRegion& b);

// The bodies of `nudge_recording_region` and `start_recording_region_gesture`.
Status nudge_recording_region(commands::App& app, RecordingSessionStates& recording_states, const commands::Window& caller, std::string_view edge,
                              std::int32_t dx, std::int32_t dy);
Status start_recording_region_gesture(commands::App& app, RecordingSessionStates& recording_states, const commands::Window& caller, std::string_view edge);

}  // namespace vexlo::recording_session
