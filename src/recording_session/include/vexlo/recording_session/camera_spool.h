#pragma once
// The webcam spool folder ("webcam-spool" in the local application data):
// one file per webcam stream, kept until the stream is committed into its
// project. Whatever was never committed is a recovery item that the main
// window lists and exports (a copy; the spool file stays).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/recording_session/camera_owner.h"

namespace vexlo::recording_session {

inline constexpr std::uint64_t kCameraSpoolFileLimit = 64;
inline constexpr std::uint64_t kCameraSpoolByteLimit = std::uint64_t{16} << 30;  // 16 GiB

struct CameraSpoolEntry {
  std::string name;
  std::uint64_t bytes = 0;
};

// The local application-data folder's "webcam-spool".
Result<std::filesystem::path> camera_spool_folder();

// Plain files directly in the folder, sorted by name; empty when the folder
// cannot be read. A link, a folder or a non-UTF-8 name inside fails the
// whole listing.
Result<std::vector<CameraSpoolEntry>> list_camera_spool(const std::filesystem::path& folder);
Status check_camera_spool_quota(const std::filesystem::path& folder, std::uint64_t extra_bytes,
                                std::uint64_t extra_files);

// "webcam-{pid}-{generation}-{unix nanos}.webm.partial".
std::string camera_spool_file_name(std::uint64_t pid, std::uint64_t generation, std::uint64_t unix_nanos);

// Copies the spool file `id` to `destination` (created, never replaced) and
// checks the copy against the source's size. The copy runs outside the
// owner's lock: the checks are made under it, and a stream written to
// meanwhile shows as a changed size.
Status export_camera_recovery(WebcamCapture& owner, const std::filesystem::path& folder, const std::string& id,
                              const std::filesystem::path& destination);

}  // namespace vexlo::recording_session
