#pragma once
// The check of a recorded camera file: FFprobe counts its video packets and
// reads its duration; the frame rate they give, snapped to the nearest
// standard rate within one frame per second, is the recording's rate.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/frame_rate.h"

namespace vexlo::nle::webcam {

// The rate from FFprobe's JSON answer (`format.duration` and the video
// streams' `nb_read_packets`).
Result<FrameRate> recorded_webcam_rate(const json::Value& probe);
// Runs FFprobe on the file (under the probe deadline) and judges its answer.
Result<FrameRate> probe_recorded_webcam(const std::string& path);
// The file's duration from the asset probe, when it gives one.
std::optional<std::uint64_t> probed_media_duration_us(const std::string& path);

}  // namespace vexlo::nle::webcam
