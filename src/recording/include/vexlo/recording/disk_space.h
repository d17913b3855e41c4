#pragma once
// How much the current user may still write on the volume of a folder, and
// the refusal of a recording that would not fit.

#include <cstdint>
#include <filesystem>

#include "vexlo/core/result.h"

namespace vexlo::recording {

// The family of the guard's refusals.
inline constexpr const char* kDiskSpaceError = "RECORDING_DISK_SPACE";

// What a refusal for too little room carries beside its text, so that the
// person can be told the figures in their own language.
struct DiskSpaceShortfall {
  std::uint64_t available = 0;
  std::uint64_t required = 0;
};

// A path that is not an existing directory is measured on its parent.
Result<std::uint64_t> query_free_disk_space(const std::filesystem::path& path);
// "not enough disk space for recording: {a} MB available, {r} MB required",
// with the two figures in bytes as its `DiskSpaceShortfall`.
Status check_free_disk_space(std::uint64_t available, std::uint64_t required);
Status ensure_free_disk_space(const std::filesystem::path& path, std::uint64_t required);

}  // namespace vexlo::recording
