#pragma once
// Giving a finished file its final name, and removing a name safely.
//
// Both publish operations rename inside one folder (or across two folders of
// one file system) and then flush the folder, so after success the new name
// survives a power loss. A failure says whether the new file is already under
// its final name: callers must never report "nothing changed" when it has.

#include <string_view>

#include "vexlo/core/file_identity.h"
#include "vexlo/core/result.h"

namespace vexlo::fs {

// The file is under its final name but the folder could not be flushed.
inline constexpr const char* kPublishedUnflushed = "FILE_PUBLISHED_UNFLUSHED";
// The file is under its final name but its source name could not be removed
// (only after the link fallback of publish_no_replace_at).
inline constexpr const char* kPublishedSourceLeft = "FILE_PUBLISHED_SOURCE_LEFT";

// True for the errors above: the new file is in place despite the failure.
bool is_published_failure(const Error& error);

// Renames `from` in `from_dir` to `to` in `to_dir`, replacing whatever file
// is there in one step, then flushes the folder(s). A failed rename changes
// nothing and returns the system's error.
Status publish_replace_at(int from_dir, std::string_view from, int to_dir, std::string_view to);

// Same, but never replaces: when `to` exists the call fails with
// kAlreadyExists and nothing changes. Uses renameat2(RENAME_NOREPLACE); on a
// file system without it, links the file under `to` and removes `from`.
Status publish_no_replace_at(int from_dir, std::string_view from, int to_dir, std::string_view to);
// The fallback on its own: link `from` as `to` (refused when `to` exists),
// then remove `from` (kPublishedSourceLeft when that fails), then flush.
Status publish_no_replace_by_link_at(int from_dir, std::string_view from, int to_dir, std::string_view to);

enum class DeleteOutcome {
  Deleted,   // the name referred to the expected file and is gone
  Gone,      // nothing was at the name
  Mismatch,  // the name refers to another file, which was left alone
};

// Removes `name` only while it still refers to `expected`. The name is first
// moved aside to a private sibling and checked there, so a file put in its
// place at the last moment is never removed; such a file is moved back.
Result<DeleteOutcome> delete_if_identity_at(int dir, std::string_view name, const FileIdentity& expected);

}  // namespace vexlo::fs
