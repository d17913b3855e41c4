#pragma once
// The disk-space guard of a new recording and the recording size estimate
// shown beside the bitrate settings.

#include <cstdint>
#include <filesystem>

#include "vexlo/core/result.h"
#include "vexlo/recording/disk_space.h"

namespace vexlo::recording_session {

// The guard itself lives with the recorder, which checks again while it writes.
using recording::check_free_disk_space;
using recording::ensure_free_disk_space;
using recording::query_free_disk_space;

struct RecordingSizeEstimate {
  std::uint64_t bytesPerMinute = 0, lowerBytesPerMinute = 0, upperBytesPerMinute = 0;
};
RecordingSizeEstimate estimate_video_recording_size(std::uint32_t videoBitrateKbps, std::uint16_t audioBitrateKbps,
                                                    bool captureSystemAudio, bool captureMicrophone,
                                                    bool variableBitrate);
std::string recording_size_estimate_json(const RecordingSizeEstimate& estimate);

}  // namespace vexlo::recording_session
