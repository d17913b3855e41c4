#pragma once
// The reading side of a package: one document file read and checked, and
// the newest state of a document rebuilt from the package's checkpoints and
// recovery journal after a crash.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle {

inline constexpr std::size_t kJournalReadBuffer = 8192;

// The document's "revision" when it is a JSON integer 0..2^64-1; none for
// anything else (a document without one counts as revision 0 in comparisons).
std::optional<std::uint64_t> document_revision(const json::Value& document);

// "recovery/checkpoints/<revision, 20 digits>.json".
std::string checkpoint_file_name(std::uint64_t revision);
// The revision a name of exactly 20 digits + ".json" stands for.
std::optional<std::uint64_t> checkpoint_name_revision(std::string_view name);

// Reads (at most 64 MiB; a link at the final name is refused), parses and
// validates. "read NLE document: <system text>", "NLE document exceeds 64 MB",
// "parse NLE document: <reader text>", or the validation message.
Result<json::Value> read_nle_document_file(const std::filesystem::path& path);

// Where the journal replay ended before the end of the journal.
struct JournalStop {
  std::uint64_t line = 0;        // 1-based number of the line it stopped at
  std::uint64_t lines_left = 0;  // lines from there to the end, that one included
  std::string reason;
};

struct RecoveryResult {
  json::Value document;
  bool recovered = false;
  // The checkpoint the replay started from, when one was taken.
  std::optional<std::uint64_t> checkpoint;
  std::optional<JournalStop> stop;
};

// Never fails: what cannot be read is skipped. Checkpoints are files named
// by their revision whose document holds that revision; when the newest
// cannot be read the next older one is taken, and the journal is then
// applied only while each line follows the state before it directly (lines
// written over the lost checkpoint would skip its changes).
RecoveryResult recover_nle_document(const std::filesystem::path& package_root, json::Value document);

// Applies one journal entry's patches in order and sets the revision; the
// document is then validated. Earlier patches stay applied when a later one
// fails, so callers work on a copy.
Status apply_recovery_patches(json::Value& document, const json::Value& patches, std::uint64_t revision);

}  // namespace vexlo::nle
