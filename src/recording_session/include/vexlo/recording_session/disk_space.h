#pragma once
// How much the current user may still write on the volume of a folder, the
// refusal of a recording that would not fit, and the recording size
// estimate shown beside the bitrate settings.

#include <cstdint>
#include <filesystem>

#include "vexlo/core/result.h"

namespace vexlo::recording_session {

// A path that is not an existing directory is measured on its parent.
Result<std::uint64_t> query_free_disk_space(const std::filesystem::path& path);
// "not enough disk space for recording: {a} MB available, {r} MB required".
Status check_free_disk_space(std::uint64_t available, std::uint64_t required);
Status ensure_free_disk_space(const std::filesystem::path& path, std::uint64_t required);

struct RecordingSizeEstimate {
  std::uint64_t bytesPerMinute = 0, lowerBytesPerMinute = 0, upperBytesPerMinute = 0;
};
RecordingSizeEstimate estimate_video_recording_size(std::uint32_t videoBitrateKbps, std::uint16_t audioBitrateKbps,
                                                    bool captureSystemAudio, bool captureMicrophone,
                                                    bool variableBitrate);
std::string recording_size_estimate_json(const RecordingSizeEstimate& estimate);

}  // namespace vexlo::recording_session
