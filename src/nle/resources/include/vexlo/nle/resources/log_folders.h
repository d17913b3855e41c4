#pragma once
// The editor's log folders beside the runtime diagnostics:
// <local data>/logs/exports (one file per export job) and
// <local data>/logs/preview (the page's preview reports). Both folders are
// bounded: a user who exports every day would otherwise fill the disk.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::nle::resources {

inline constexpr std::size_t kLogFolderMaxFiles = 200;
inline constexpr std::uint64_t kLogFolderMaxBytes = 256ull * 1024 * 1024;

// <local application data>/logs
Result<std::filesystem::path> app_log_dir();

// Removes the oldest regular files of `folder` (by modification time, then
// name) while it holds more than `max_files` of them or more than
// `max_bytes` in all; `keep` (a name in the folder) is never removed.
// Returns how many were removed; failures to list or remove are passed over:
// tidying must never fail the log it makes room for.
std::size_t trim_log_folder(const std::filesystem::path& folder, std::string_view keep,
                            std::size_t max_files = kLogFolderMaxFiles, std::uint64_t max_bytes = kLogFolderMaxBytes);

}  // namespace vexlo::nle::resources
