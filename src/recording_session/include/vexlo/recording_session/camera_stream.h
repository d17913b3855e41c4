#pragma once
// The webcam stream of the current camera generation: the control bar opens
// it, appends the encoded camera in chunks at stated positions (each chunk
// written and flushed before it is confirmed; retries of durable bytes are
// compared, never rewritten), and finalises it once the recording's project
// is known, which moves the spool file into the project.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::recording_session {

inline constexpr std::uint64_t kCameraChunkLimit = std::uint64_t{16} << 20;   // 16 MiB
inline constexpr std::uint64_t kCameraStreamLimit = std::uint64_t{16} << 30;  // 16 GiB

struct WebcamStreamProgress {
  std::uint64_t sessionId = 0;
  std::uint64_t bytesWritten = 0;
  bool operator==(const WebcamStreamProgress&) const = default;
};

// Opens (or finds again) the stream of the current generation for the
// control bar's window `caller`.
Result<WebcamStreamProgress> begin_camera_stream(WebcamCapture& owner, std::uint64_t caller,
                                                 const update_safety::UpdateSafety& safety);

Result<WebcamStreamProgress> write_camera_chunk(WebcamCapture& owner, std::uint64_t caller, std::uint64_t session_id,
                                                std::uint64_t position, std::string_view bytes);

// Moves a sealed spool file into the recording's project (the editor's
// webcam attachment); it never changes or removes the spool file.
using CameraCommit =
    std::function<Status(const std::filesystem::path& project, const std::filesystem::path& spool_file)>;

// Seals, commits and removes the spool file; every step resumes on a
// repeated call, and a repeated call after success answers the same
// project. Without `commit` the spool file is sealed and kept. A recording
// kept in the spool by design ends sealed there and answers an empty path.
Result<std::filesystem::path> finalize_camera_stream(WebcamCapture& owner, std::uint64_t caller,
                                                     std::uint64_t session_id, std::uint64_t total_bytes,
                                                     const CameraCommit& commit);

// A webcam header value: digits with at most one leading '+', no overflow.
std::optional<std::uint64_t> parse_webcam_header(std::string_view value);

}  // namespace vexlo::recording_session
