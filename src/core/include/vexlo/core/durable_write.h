#pragma once
// The durable writer: replaces a whole file so that readers only ever see the
// old file or the complete new one, and a crash at any moment leaves one of
// the two (plus, at worst, a recognisable ".vexlo-save-{pid}-{seq}.tmp"
// sibling). Synchronous; runs on the calling thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vexlo/core/ids.h"
#include "vexlo/core/result.h"

namespace vexlo {

enum class DurableWriteStage {
  Write,    // before publication: the old file (if any) is unchanged
  Verify,   // after publication: the new file is in place but not confirmed
  Publish,  // the replace itself failed: the old file is unchanged
};

struct DurableWriteResidual {
  std::filesystem::path path;  // the temporary that may still be on disk
  std::string error;           // why its deletion was not confirmed

  bool operator==(const DurableWriteResidual&) const = default;
};

// What a failed durable write carries beyond its code and message: the step
// it failed at, the error that failed it and the temporary it may have left.
// A durable write's error has the source's code, the one-line form below as
// its message and this record as its detail.
struct DurableWriteFailure {
  DurableWriteStage stage = DurableWriteStage::Write;
  Error source;  // io codes (vexlo/core/io_error.h) and the error's text
  std::optional<DurableWriteResidual> residual;

  // Whether the target holds the new bytes despite the failure.
  bool new_file_in_place() const { return stage == DurableWriteStage::Verify; }
  // The one-line form callers show or log (see durable_write_failure_message).
  std::string message() const;

  bool operator==(const DurableWriteFailure&) const = default;
};

// The source text; "; owned temporary cleanup requires recovery: " and the
// deletion error when a temporary was left; and, when the new file was
// published, "; the new file is in place" so no reader of the text takes a
// published write for a lost one.
std::string durable_write_failure_message(const DurableWriteFailure& failure);

// The error of a failed durable write: the source's code, the one-line form
// and the failure as its detail.
Error durable_write_error(DurableWriteFailure failure);
// The failure a durable write's error carries; for an error that carries
// none, a failure before publication with the error as its source.
DurableWriteFailure durable_write_failure_of(const Error& error);

struct CheckedWrite {
  std::filesystem::path published_path;  // canonical parent + file name
  std::string receipt;                   // identity text ":" sha-256 hex
};

// The process-wide sequence of temporary names, shared by every durable
// write; starts at 0.
SequenceCounter& durable_write_sequence();

// Temporary name of a durable write: ".vexlo-save-{pid}-{seq}.tmp".
std::string durable_temp_name(std::uint64_t pid, std::uint64_t seq);
// True for names of that form (left behind by a process that was killed).
bool is_durable_temp_name(std::string_view name);

// Their errors are durable_write_error's.
Status durable_write_file(const std::filesystem::path& target, std::string_view bytes);
Result<CheckedWrite> durable_write_checked_file(const std::filesystem::path& target, std::string_view bytes);
// durable_write_file with its failure reduced to the message form.
Result<void> durable_write_file_message(const std::filesystem::path& target, std::string_view bytes);

// Error code of durable_write_file_message's failures.
inline constexpr const char* kDurableWriteFailed = "DURABLE_WRITE_FAILED";

// Replaces `target` by `temporary` (same folder) in one step and flushes the
// folder. A failure before the rename leaves both files as they were.
Status publish_replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace vexlo
