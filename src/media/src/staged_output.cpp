/*
 * Takes an output from a new, empty file to one that is finished, verified or deleted. Creation
 * returns open descriptors for the file and its folder, plus the file's identity. Finishing adds
 * the length and modification time, and the later check and discard compare the file against those
 * values. So finishing must come after the producer's last write, or the recorded facts no longer
 * match. Deletion goes through the folder descriptor and is tied to the identity, so a different
 * file that has taken the name is left alone.
 */
#include "vexlo/media/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "vexlo/core/file_at.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {
namespace {

// Reported when it could not be shown that the file is gone, so a caller must reckon with one
// still on disk.
constexpr const char* kCleanupUnconfirmed = "RECORDING_OUTPUT_CLEANUP_UNCONFIRMED";

// Removes `name` from the folder `parent` while it names `identity`, then
// shows the name gone.
Status remove_created_file(int parent, std::string_view name, const fs::FileIdentity& identity) {
  auto outcome = fs::delete_if_identity_at(parent, name, identity);
  if (!outcome.ok()) return media_error(kCleanupUnconfirmed);
  if (*outcome == fs::DeleteOutcome::Mismatch) return media_error("RECORDING_OUTPUT_CHANGED");
  // The delete's own answer is not taken as proof. Just a "not found" error counts: a successful
  // stat means something still has the name, and another error leaves the question open.
  auto left = fs::stat_at(parent, name);
  if (left.ok() || !io::is_not_found(left.error())) return media_error(kCleanupUnconfirmed);
  return {};
}

// The folder descriptor must still be the folder `folder` names.
Status check_parent(int parent, std::string_view folder) { return verify_final_media_path(parent, folder); }

}  // namespace

// Times before 1970 are refused rather than converted, so finishing, checking and discarding fail
// on such a file.
Result<UnixNanos> modified_time_ns(const FileFacts& facts) {
  if (facts.before_1970) return media_error("RECORDING_OUTPUT_METADATA");
  return facts.modified;
}

Result<StagedOutput> create_staged_output(std::string_view path) {
  VX_ASSIGN_OR_RETURN(CheckedFolder folder,
                      open_checked_parent(path, "RECORDING_OUTPUT_PARENT", "RECORDING_OUTPUT_REPARSE"));
  fs::UniqueFd parent = std::move(folder.fd);
  const std::string* parent_canonical = &folder.canonical;

  std::string name(path_leaf(path));
  if (path.ends_with("/") || !fs::is_plain_name(name)) return media_error("RECORDING_OUTPUT_NAME");
  std::string target = join_media_path(*parent_canonical, name);
  // Read-only and never through a link: the producer opens it by name.
  const int raw = ::openat(parent.get(), name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // O_CREAT with O_EXCL fails if the name exists, even as a link. Past this point the file is one
  // this call made, which is what entitles the cleanup below to delete it.
  if (raw < 0) return media_error("RECORDING_OUTPUT_CREATE");
  fs::UniqueFd file(raw);
  auto identity = fs::identity_of_fd(file.get());
  if (!identity.ok()) return media_error("MEDIA_GRANT_SOURCE");
  // From here a failure must not leave the empty file behind.
  auto abandon = [&](Error error) -> Error {
    // If the removal fails too, its error replaces the first one, because a leftover file is what
    // the caller then has to deal with.
    Status removed = remove_created_file(parent.get(), name, *identity);
    return removed.ok() ? std::move(error) : std::move(removed).error();
  };
  if (Status named = verify_final_media_path(file.get(), target); !named.ok()) return abandon(named.error());
  return StagedOutput{*identity, std::move(target), std::move(file), std::move(parent)};
}

// Takes over the descriptors, so they close on failure. The file itself stays on disk after an
// error, except when it is empty.
Result<FinishedOutput> finish_staged_output(StagedOutput staged) {
  VX_TRY(verify_final_media_path(staged.file.get(), staged.path));
  auto facts = read_file_facts(staged.file.get());
  if (!facts.ok()) return media_error("RECORDING_OUTPUT_METADATA");
  if (facts->size == 0) {
    // Nobody holds an empty output: remove it rather than leave it behind.
    Status removed = remove_created_file(staged.parent.get(), path_leaf(staged.path), staged.identity);
    if (!removed.ok()) return media_error(kCleanupUnconfirmed);
    return media_error("RECORDING_OUTPUT_EMPTY");
  }
  VX_ASSIGN_OR_RETURN(UnixNanos modified, modified_time_ns(*facts));
  return FinishedOutput{modified, staged.identity, std::move(staged.file), std::move(staged.parent), facts->size};
}

Result<VerifiedOutput> check_staged_output_identity(const FinishedOutput& finished, std::string_view path,
                                                    MediaKind role) {
  if (role != MediaKind::Video && role != MediaKind::Audio) return media_error("RECORDING_OUTPUT_ROLE");
  auto canonical = canonical_path(path);
  if (!canonical.ok()) return media_error("RECORDING_OUTPUT_PATH");
  VX_TRY(verify_final_media_path(finished.file.get(), *canonical));
  // The facts are read through the new descriptor, so the checks apply to the very one handed to
  // the caller. `finished` is only borrowed and can still be published or discarded afterwards.
  auto reader = reopen_for_reading(finished.file.get());
  if (!reader.ok()) return media_error("RECORDING_OUTPUT_REOPEN");
  auto facts = read_file_facts(reader->get());
  if (!facts.ok()) return media_error("RECORDING_OUTPUT_METADATA");
  if (facts->identity != finished.identity || facts->size != finished.length)
    return media_error("RECORDING_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(UnixNanos modified, modified_time_ns(*facts));
  // Catches a rewrite in place that keeps the size: 4096 bytes overwritten with 4096 others still
  // match in identity and length, but the modification time has moved.
  if (modified != finished.modified) return media_error("RECORDING_OUTPUT_CHANGED");
  return VerifiedOutput{std::move(*canonical), modified, facts->size, std::move(*reader), role};
}

Status discard_staged_output(FinishedOutput finished, std::string_view path) {
  auto canonical = canonical_path(path);
  if (!canonical.ok()) return media_error(kCleanupUnconfirmed);
  VX_TRY(verify_final_media_path(finished.file.get(), *canonical));
  // The delete below works relative to this descriptor, so it must first be shown to be the folder
  // in the path.
  VX_TRY(check_parent(finished.parent.get(), path_parent(*canonical)));
  auto facts = read_file_facts(finished.file.get());
  if (!facts.ok()) return media_error(kCleanupUnconfirmed);
  if (facts->size != finished.length) return media_error("RECORDING_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(UnixNanos modified, modified_time_ns(*facts));
  if (modified != finished.modified || facts->identity != finished.identity)
    return media_error("RECORDING_OUTPUT_CHANGED");
  return remove_created_file(finished.parent.get(), path_leaf(*canonical), finished.identity);
}

// For an output whose producer stopped early. Length and time are not compared, as nothing has
// recorded them yet; the identity alone decides whether the file may go.
Status discard_unfinished_staged_output(StagedOutput staged) {
  std::string_view folder = path_parent(staged.path);
  if (folder.empty()) return media_error(kCleanupUnconfirmed);
  VX_TRY(check_parent(staged.parent.get(), folder));
  auto identity = fs::identity_of_fd(staged.file.get());
  if (!identity.ok()) return media_error("MEDIA_GRANT_SOURCE");
  if (*identity != staged.identity) return media_error("RECORDING_OUTPUT_CHANGED");
  return remove_created_file(staged.parent.get(), path_leaf(staged.path), staged.identity);
}

Result<fs::UniqueFd> open_staged_output_for_writing(const StagedOutput& staged, std::string_view failure_code) {
  std::string name(path_leaf(staged.path));
  // Without O_CREAT a missing name is an error instead of a new file, and without O_TRUNC the
  // present content is kept.
  int raw = ::openat(staged.parent.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) return media_error(failure_code);
  fs::UniqueFd writer(raw);
  auto identity = fs::identity_of_fd(writer.get());
  if (!identity.ok()) return media_error(failure_code);
  // The name may have come to mean another file since creation, so this is settled before the
  // caller gets a descriptor it can write through.
  if (*identity != staged.identity) return media_error("RECORDING_OUTPUT_CHANGED");
  return writer;
}

}  // namespace vexlo::media
