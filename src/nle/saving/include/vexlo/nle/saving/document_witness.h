#pragma once
// What the document owner knows a document and a file by: the document's
// identity ("id", "revision"), its bytes as a package stores them, the
// SHA-256 of those bytes or of a file, and the canonical name of a file a
// writer is about to create or replace.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::saving {

// Documents and held files are read and written whole, up to 64 MiB.
inline constexpr std::uint64_t kUpdateByteLimit = 64ull * 1024 * 1024;

struct UpdateIdentity {
  std::string id;
  std::uint64_t revision = 0;
};

// "NLE_UPDATE_DOCUMENT_ID" unless "id" is non-empty text;
// "NLE_UPDATE_DOCUMENT_REVISION" unless "revision" is an unsigned integer.
Result<UpdateIdentity> read_nle_update_identity(const json::Value& document);
// The package form of the document (two-space indent, keys ascending);
// "NLE_UPDATE_DOCUMENT_TOO_LARGE" above 64 MiB.
Result<std::string> serialize_nle_document(const json::Value& document);
// SHA-256 of the file; none when it does not exist. The I/O error's message
// text, or "NLE_UPDATE_FILE_TOO_LARGE".
Result<std::optional<Sha256Digest>> read_nle_update_file(const std::filesystem::path& path);
// The same for an open file, read from its start.
Result<Sha256Digest> read_nle_update_handle(int fd);

// A destination named by the file it is, whether or not it exists yet.
struct ResolvedDestination {
  // The canonical path as text; paths on this system are case-sensitive, so
  // the key is not lower-cased.
  std::string key;
  std::filesystem::path canonical;
};

// The canonical path of `path`; for a file that does not exist, its
// canonical parent joined with its name ("missing filename" /
// "missing parent", kind InvalidInput, when it has none); its errors are
// io_fault_error's.
Result<ResolvedDestination> split_destination_path(const std::filesystem::path& path);

// Path equality component by component (repeated and trailing separators
// do not matter; letter case does).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vexlo::nle::saving
