#pragma once
// A receipt says which file holds which bytes: the identity text, ":", and the
// SHA-256 of the content as 64 lower-case hex digits. Writers keep the receipt
// of what they published and compare it later to notice a replaced file.

#include <cstdint>
#include <filesystem>
#include <string>

#include "vexlo/core/file_identity.h"
#include "vexlo/core/result.h"

namespace vexlo::fs {

// Refusals of read_file_receipt, as the receipt checks name them.
inline constexpr const char* kReceiptRefused = "MEDIA_GRANT_PROJECT";          // not a plain file, or too large
inline constexpr const char* kReceiptChanged = "MEDIA_GRANT_PROJECT_CHANGED";  // changed while read
inline constexpr const char* kReceiptIdentity = "MEDIA_GRANT_SOURCE";          // identity unreadable

// Largest file a receipt is taken of by default (64 MiB).
inline constexpr std::uint64_t kReceiptDefaultLimit = 64ull * 1024 * 1024;

std::string make_receipt(const FileIdentity& id, const std::string& sha256_hex);

// Opens `path` without following a link as its last component, refuses a
// folder, a non-regular file or one over `limit` bytes (kReceiptRefused),
// hashes it in 64 KiB blocks, refuses a change of its length or modification
// time meanwhile (kReceiptChanged) and returns the receipt. An open failure
// returns the open error. Error messages equal their codes for the refusals.
Result<std::string> read_file_receipt(const std::filesystem::path& path,
                                      std::uint64_t limit = kReceiptDefaultLimit);

}  // namespace vexlo::fs
