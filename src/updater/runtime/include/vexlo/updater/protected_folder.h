#pragma once
// A folder that holds one small record, encrypted for the current user and
// bound to the update policy, locked against other processes while open.
// Every replacement goes marker first, then a temporary file renamed over
// the payload, then a read-back, and the marker last: a replacement cut
// short leaves the marker, and the folder refuses reads and writes (16)
// until a later open proves the payload whole.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/updater/update_fault.h"

namespace vexlo::updater {

inline constexpr std::size_t kMaxProtectedPayload = 16384;
inline constexpr std::uint64_t kMaxProtectedBlob = 2000000;

// The entries of a protected folder; the checkpoint folder's own files.
inline constexpr std::string_view kFolderLockName = "folder.lock";
inline constexpr std::string_view kPayloadName = "payload.bin";
inline constexpr std::string_view kMarkerName = "pending-commit";
inline constexpr std::string_view kPayloadTempSuffix = ".payload-tmp";
// True for the folder's own entries, temporaries included.
bool is_protected_folder_entry(std::string_view name);

// Decides, when a marker is found at open, whether the payload on disk is a
// whole record of this policy (the rename left the old or the new one).
using PayloadRepairCheck = std::function<bool(std::string_view payload)>;

class ProtectedFolder {
 public:
  static Result<ProtectedFolder> create(const std::filesystem::path& folder, std::string_view policy,
                                        std::string_view first_payload);
  // With a repair check, a marker left by an interrupted replacement is
  // removed (with the temporaries) when the payload passes the check.
  static Result<ProtectedFolder> open(const std::filesystem::path& folder, std::string_view policy,
                                      const PayloadRepairCheck& repair = {});

  // A creation cut short before its first payload landed: the folder holds
  // only its own lock, marker or temporaries. Under the folder lock such a
  // folder is removed, since no record was ever kept in it (true); a folder
  // with a payload, a foreign entry, or another holder is left (false).
  static bool remove_unfinished_creation(const std::filesystem::path& folder, std::string_view policy);

  // The caller wipes the bytes after use.
  Result<std::string> read() const;
  Status write(std::string_view payload);

  const std::filesystem::path& path() const { return folder_; }

  ProtectedFolder(ProtectedFolder&&) = default;
  ProtectedFolder& operator=(ProtectedFolder&&) = default;

 private:
  ProtectedFolder() = default;
  static Result<ProtectedFolder> bind(const std::filesystem::path& folder, std::string_view policy);
  Result<std::string> read_blob() const;
  Status replace(std::string_view payload);
  bool marker_exists() const;

  std::filesystem::path folder_;
  std::string label_;
  fs::UniqueFd lock_;
  bool unfinished_ = false;
};

}  // namespace vexlo::updater
