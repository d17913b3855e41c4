#pragma once
// The reply of the update download status command: one compact JSON object
// with its seven members always present, in a fixed order, so the main
// window's page can poll it without guessing at absent keys.

#include <cstdint>
#include <optional>
#include <string>

namespace vexlo::update_safety {

struct DownloadStatusRecord {
  // "idle", "checking", "available", "downloading", "ready", "pendingInstall",
  // "cancelling", "cancelled", "noUpdate", "failed", "notConfigured",
  // "recoveryRequired".
  std::string state;
  std::uint64_t generation = 0;
  std::optional<std::string> version;
  std::optional<std::uint64_t> bytes;
  bool installation_allowed = false;
  std::uint64_t received_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};

std::string serialize_download_status(DownloadStatusRecord status);

}  // namespace vexlo::update_safety
