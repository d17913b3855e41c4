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

namespace vexlo::nle::packages {

inline constexpr std::size_t kJournalReadBuffer = 8192;

// The document's "revision" when it is a JSON integer 0..2^64-1; none for
// anything else (a document without one counts as revision 0 in comparisons).
std::optional<std::uint64_t> document_revision(const json::Value& document);

// "recovery/checkpoints/<revision, 20 digits>.json".
std::string checkpoint_file_name(std::uint64_t revision);
// The revision a name of exactly 20 digits + ".json" stands for.
std::optional<std::uint64_t> checkpoint_name_revision(std::string_view name);

// {"patches":…,"revision":…} without white space, in that order.
std::string journal_record_text(const json::Value& patches, std::uint64_t revision);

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
  // The newest checkpoint file could not be read or is not a document.
  bool checkpoint_unusable = false;
  // Journal lines passed over because the revisions before them are
  // missing: applying them would make a document that never existed.
  std::uint64_t lines_skipped = 0;
  std::optional<JournalStop> stop;
  // Recovery data existed that could not be used.
  bool incomplete() const { return checkpoint_unusable || lines_skipped > 0 || stop.has_value(); }
};

// Never fails: what cannot be read is passed over. Only the checkpoint with
// the greatest "*.json" name is considered; it is used when its revision is
// above the document's. Journal lines at or below the state's revision are
// skipped; a line is applied only when it is the state's revision + 1, since
// each edit is one revision and its patches hold only what it changed.
RecoveryResult recover_nle_document(const std::filesystem::path& package_root, json::Value document);

// Applies one journal entry's patches in order and sets the revision; the
// document is then validated. Earlier patches stay applied when a later one
// fails, so callers work on a copy.
Status apply_recovery_patches(json::Value& document, const json::Value& patches, std::uint64_t revision);

}  // namespace vexlo::nle::packages
