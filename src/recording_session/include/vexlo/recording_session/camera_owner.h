#pragma once
// The camera side of a screen recording: each recording session opens a
// camera generation, and its supervisor stores how the recording ended for
// that generation. While a generation has no outcome the camera owner is
// busy and a presentation cannot start over it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::recording_session {

struct CameraOwner {
  std::mutex lock;
  bool poisoned = false;
  std::uint64_t generation = 0;
  std::optional<std::uint64_t> unfinished;  // the generation still recording
  // Per generation: the project path (or empty) on success, else the error.
  std::map<std::uint64_t, Result<std::string>> outcomes;
};

// Opens the camera generation of a new recording session; the error's
// message is the refusal text.
Result<std::uint64_t> begin_camera_recording(CameraOwner& owner);
// Stores the outcome for `generation`; refused for a generation that is
// not the unfinished one.
Status set_camera_recording_outcome(CameraOwner& owner, std::uint64_t generation, Result<std::string> outcome);
// A poisoned owner counts as busy.
bool camera_owner_busy(CameraOwner& owner);

// "{error}; recording cleanup {detail}" and "{error}; recording cleanup: {detail}".
std::string format_recording_cleanup_error(const std::string& error, const std::string& detail);
std::string format_recording_cleanup_failure(const std::string& error, const std::string& detail);

}  // namespace vexlo::recording_session
