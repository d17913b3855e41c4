#pragma once
// Staged outputs: a file a producer writes by name (an FFmpeg run, a
// recording writer, a private copy) while this code keeps hold of the file's
// identity from the moment it comes into being until it is checked,
// published or deleted.
//
// The file is created here, exclusively, beside its destination, never
// through a link; a descriptor of it and of its parent folder are kept.
// Before the file is read, published or deleted it must still be the file
// created here: the same identity, length and last-write time at the same
// canonical path. Deletion goes through the kept folder descriptor and only
// removes the name while it still names the created file.
//
// Calling order:
//   create_staged_output -> the producer writes `path` and closes it ->
//   finish_staged_output -> check_staged_output_identity (any number of
//   times) -> publication (staged_publication.h) or discard_staged_output.
// An output abandoned before it is finished: discard_unfinished_staged_output.
//
// Codes are the RECORDING_OUTPUT_* family, plus MEDIA_TARGET_UNVERIFIED and
// MEDIA_TARGET_CHANGED from the final-path check and MEDIA_GRANT_SOURCE when
// an identity cannot be read.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/file_identity.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_types.h"

namespace vexlo::media {

// Created, not yet finished. Dropping it closes both descriptors and leaves
// the file.
struct StagedOutput {
  fs::FileIdentity identity;
  std::string path;     // canonical parent joined with the name
  fs::UniqueFd file;    // read-only: the producer writes by name
  fs::UniqueFd parent;  // the folder the file was created in
};

// Finished: the file is complete and not empty. The path is not kept; every
// later step is given it again and checks it against the descriptors.
struct FinishedOutput {
  UnixNanos modified = 0;
  fs::FileIdentity identity;
  fs::UniqueFd file;
  fs::UniqueFd parent;
  std::uint64_t length = 0;  // never 0
};

// The result of an identity check; owns a new reader of the file.
struct VerifiedOutput {
  std::string path;
  UnixNanos modified = 0;
  std::uint64_t length = 0;
  fs::UniqueFd reader;
  MediaKind role = MediaKind::Video;
};

// RECORDING_OUTPUT_PARENT, _REPARSE, _NAME, _CREATE (the name exists, a
// link included: nothing existing is opened or truncated). A failure after
// the file was created removes it again (RECORDING_OUTPUT_CLEANUP_UNCONFIRMED
// when that cannot be confirmed).
Result<StagedOutput> create_staged_output(std::string_view path);

// RECORDING_OUTPUT_METADATA, RECORDING_OUTPUT_EMPTY. Consumes the output; an
// empty file is removed (RECORDING_OUTPUT_CLEANUP_UNCONFIRMED when that
// cannot be confirmed).
Result<FinishedOutput> finish_staged_output(StagedOutput staged);

// `role` must be video or audio (RECORDING_OUTPUT_ROLE). Also
// RECORDING_OUTPUT_PATH, _REOPEN, _METADATA, _CHANGED.
Result<VerifiedOutput> check_staged_output_identity(const FinishedOutput& finished, std::string_view path,
                                                    MediaKind role);

// Deletes the finished file named `path` while it is unchanged
// (RECORDING_OUTPUT_CHANGED: nothing deleted). RECORDING_OUTPUT_CLEANUP_UNCONFIRMED
// when the name cannot be shown gone.
Status discard_staged_output(FinishedOutput finished, std::string_view path);
Status discard_unfinished_staged_output(StagedOutput staged);

// The last-write time of `facts` (RECORDING_OUTPUT_METADATA before 1970).
Result<UnixNanos> modified_time_ns(const FileFacts& facts);

// Opens the staged file for writing by its kept folder descriptor, checked
// to be the created file (RECORDING_OUTPUT_CHANGED otherwise); `failure_code`
// when it cannot be opened.
Result<fs::UniqueFd> open_staged_output_for_writing(const StagedOutput& staged, std::string_view failure_code);

}  // namespace vexlo::media
