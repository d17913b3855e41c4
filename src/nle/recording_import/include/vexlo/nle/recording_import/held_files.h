#pragma once
// A recording file held open while it is copied into a package. Linux has no
// share modes: anyone may rename, replace or grow a file we hold, so every use
// re-checks the held descriptor's length and time against what was recorded
// when it was taken, and its final path against the name it was taken under.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_types.h"

namespace vexlo::nle::recording_import {

enum class RecordingFileRole : std::uint8_t { Video = 1, Audio = 2, Telemetry = 4 };

struct HeldRecordingFile {
  std::string path;  // canonical path (sources) or the path inside the final package (copies)
  media::UnixNanos modified = 0;
  std::uint64_t byte_length = 0;
  fs::UniqueFd fd;
  RecordingFileRole role = RecordingFileRole::Video;
};

// Opens `path` for reading as the recorder holds its outputs: the canonical
// path, the length and time at this moment.
Result<HeldRecordingFile> hold_recording_file(std::string_view path, RecordingFileRole role);

}  // namespace vexlo::nle::recording_import
