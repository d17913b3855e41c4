#pragma once
// Publishing a finished staged output (staged_output.h) under its final
// name: the file is frozen against writers, hashed, moved by its own
// descriptor and proved afterwards to be the same file with the same bytes.
//
// Linux has no rename by handle: the open file is linked under a private
// name beside the destination, that name is renamed over the destination,
// and the staged name is removed only while it still names the same inode.
// Where it landed is then proved by identity (the kernel keeps naming a
// descriptor by the name it was opened under).
//
// Proxies publish beside their staging file with extension "webm" or "mp4";
// generated outputs (motion renders) anywhere with "webm" or "mov". A
// failure before the move leaves the file under its staged name, a later
// one may leave it under the destination name; nothing here deletes.

#include <string>
#include <string_view>

#include "vexlo/core/digest.h"
#include "vexlo/core/result.h"
#include "vexlo/media/staged_output.h"

namespace vexlo::media {

struct PublishedOutput {
  std::string path;  // canonical destination
  UnixNanos modified = 0;
  std::uint64_t length = 0;
  fs::UniqueFd reader;  // read-only, leased
  MediaKind role = MediaKind::Video;
  Sha256Digest digest{};
  fs::UniqueFd parent;
};

// PROXY_OUTPUT_PARENT, PROXY_OUTPUT_LOCATION, then publish_finished_output.
Result<PublishedOutput> publish_staged_proxy(FinishedOutput finished, std::string_view staged,
                                             std::string_view destination);
// GENERATED_OUTPUT_PARENT, GENERATED_OUTPUT_LOCATION, then publish_finished_output.
Result<PublishedOutput> publish_staged_generated(FinishedOutput finished, std::string_view staged,
                                                 std::string_view destination);
// PROXY_OUTPUT_FREEZE (a producer still has the file open for writing),
// PROXY_OUTPUT_METADATA, PROXY_OUTPUT_CHANGED, PROXY_OUTPUT_READ,
// PROXY_OUTPUT_PUBLICATION_UNCONFIRMED, PROXY_OUTPUT_READONLY and the
// final-path codes.
Result<PublishedOutput> publish_finished_output(FinishedOutput finished, std::string_view staged,
                                                std::string_view destination, std::string_view folder);

// What is kept of a published generated file to take it back later.
struct ProducedFileReceipt {
  std::string identity;  // fs::identity_text
  std::string digest;    // SHA-256, 64 lower-case hexadecimal digits
  std::uint64_t length = 0;
};

// The published generated file at `path`, held again as a finished output
// (read-only, no write sharing) when it is still the receipt's file: one
// link, the same identity, length and content. GENERATED_OUTPUT_PARENT,
// _REPARSE (the parent, or a link or folder at the name), _NAME, _OPEN,
// _METADATA, _EMPTY, _CHANGED, and the final-path and digest codes.
Result<FinishedOutput> reopen_generated_output(std::string_view path, const ProducedFileReceipt& receipt);

// SHA-256 of the whole file from offset 0 (PROXY_OUTPUT_READ).
Result<Sha256Digest> sha256_of_open_file(int fd);

// Gives the open file `fd` the name `target` (replacing a file there) and
// proves the target now names that file. The old name is removed only while
// it still names the file.
Status rename_open_file_by_handle(int fd, std::string_view target);

}  // namespace vexlo::media
