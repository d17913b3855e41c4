#pragma once
// Recordings a program that ended mid-recording left behind: the
// ".partial.mp4" files of the video folder, listed and turned into
// ".recovered" files (with their partial audio files beside them). The files
// are written fragmented, so a partial file plays up to its last fragment.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::recording {

inline constexpr const char* kRecoveryError = "RECORDING_RECOVERY";

struct RecoverableVideoSession {
  std::string path;
  std::uint64_t sizeBytes = 0;       // the video and its partial audio files
  std::uint64_t modifiedUnixMs = 0;
};

// Newest first; a missing folder gives an empty list.
Result<std::vector<RecoverableVideoSession>> list_recoverable_video_sessions(const std::filesystem::path& directory);
std::string recoverable_sessions_json(const std::vector<RecoverableVideoSession>& sessions);

// Renames `path` (inside `directory`) and its partial audio files to their
// ".recovered" names, never over an existing file; returns the new video
// path. A failed audio rename puts back what was renamed.
Result<std::string> recover_video_session(const std::filesystem::path& directory, const std::string& path);

}  // namespace vexlo::recording
