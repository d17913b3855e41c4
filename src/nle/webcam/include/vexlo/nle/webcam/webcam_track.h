#pragma once
// A committed camera recording joins the editor document: one asset, one
// muted video track in front of the active sequence's tracks, one clip as
// long as the recording (cut to the sequence) and the webcam effect that
// places it small in the bottom-right corner. The document is changed in
// memory only; on a failure the caller discards it.

#include <chrono>
#include <functional>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media_probe/asset_probe.h"

namespace vexlo::nle::webcam {

using vexlo::media_probe::NleAssetProbe;

using WebcamClock = std::function<std::chrono::system_clock::time_point()>;

Status insert_webcam_track(json::Value& document, std::string_view recording_path, const NleAssetProbe& probe,
                           const WebcamClock& clock = &std::chrono::system_clock::now);

}  // namespace vexlo::nle::webcam
