/*
 * Ties one document id to one file and lets text reach the disk only when its id, revision and
 * digest match what was last committed and the file still has the digest last known. Mounting
 * takes that first disk digest, called the baseline, and registers an update owner; recording a
 * revision then moves the committed pair, and an autosave writes exactly that pair's text under an
 * update lease. For an update, the saved file can be held open, checked again and released, and
 * while it is held the other operations are refused. The methods share one set of fields behind a
 * mutex, and the flags for a retired session or an uncertain disk, once set, are not cleared by
 * any of them.
 */
#include "vexlo/image_editor/document_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/io_error.h"
#include "vexlo/image_editor/project_package.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/core/error_text.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;
namespace stdfs = std::filesystem;

constexpr const char* kInvalid = "EDITOR_DOCUMENT_INVALID";
constexpr const char* kIdMismatch = "EDITOR_DOCUMENT_ID_MISMATCH";
constexpr const char* kPoisoned = "EDITOR_DOCUMENT_POISONED";
constexpr const char* kRequiresRecovery = "EDITOR_DOCUMENT_REQUIRES_RECOVERY";
constexpr const char* kExternalChange = "EDITOR_DOCUMENT_EXTERNAL_CHANGE";
constexpr const char* kStaleRevision = "EDITOR_DOCUMENT_STALE_REVISION";
constexpr const char* kNotAdmitted = "EDITOR_DOCUMENT_SNAPSHOT_NOT_ADMITTED";
constexpr const char* kRevisionReused = "EDITOR_DOCUMENT_REVISION_REUSED";
constexpr const char* kUnsaved = "EDITOR_DOCUMENT_UNSAVED";
constexpr const char* kWrongOwner = "EDITOR_DOCUMENT_WRONG_OWNER";
constexpr const char* kNotReady = "EDITOR_DOCUMENT_PREPARATION_NOT_READY";
constexpr const char* kHeldMissing = "EDITOR_DOCUMENT_HELD_FILE_MISSING";
constexpr const char* kHeldChanged = "EDITOR_DOCUMENT_HELD_FILE_CHANGED";
constexpr std::string_view kAutosaveLeaseLabel = "Editor admitted autosave";

// The document id the text carries, or the package check's code.
Result<std::string> validated_id(std::string_view text) {
  auto id = validate_editor_project_package(text);
  if (!id.ok()) return fail(id.error().code);
  return std::move(id).value();
}

// The digest is taken with the project size limit, so running over it is reported with the
// editor's own code. Other errors pass through as text.
Error digest_error(const Error& error) {
  if (error.code == vexlo::fs::kFileTooLarge) return fail(kEditorProjectTooLarge);
  return fail_text(text_of_error(error));
}

}  // namespace

// A missing file is a valid answer, an empty optional, and not an error, so a document with no
// file yet can be mounted. Any other open failure is an error. Because the optional itself is
// compared later, "absent at mount, absent now" counts as unchanged.
Result<std::optional<std::string>> read_document_digest(const stdfs::path& path) {
  vexlo::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail_text(io::errno_text(errno));
  }
  VX_ASSIGN_OR_RETURN(auto digest, read_document_digest_from_fd(fd.get()));
  return std::optional<std::string>(std::move(digest));
}

// Rewinds first, so the same descriptor can be digested again, as the held file is. The descriptor
// stays the caller's, and its offset is moved.
Result<std::string> read_document_digest_from_fd(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail_text(io::errno_text(errno));
  FileDigestOptions options;
  options.limit = kEditorProjectLimit;
  auto hex = digest_fd_hex(fd, options);
  if (!hex.ok()) return digest_error(hex.error());
  return std::move(hex).value();
}

std::string format_editor_update_error(const Error& error) {
  return us::error_code_text("EDITOR_UPDATE_", error);
}

EditorDocumentSession::EditorDocumentSession(const us::UpdateSafety& safety, us::WindowIdentity window,
                                             us::OwnerIdentity owner, std::string document_id, stdfs::path path,
                                             std::string resource_key, std::uint64_t revision, std::string digest,
                                             std::optional<std::string> baseline)
    : safety_(safety),
      window_(std::move(window)),
      owner_(std::move(owner)),
      document_id_(std::move(document_id)),
      path_(std::move(path)),
      resource_key_(std::move(resource_key)) {
  // The mounted text counts as committed at once, so it can be saved at this revision without
  // recording it first.
  fields_.committed_revision = revision;
  fields_.committed_digest = std::move(digest);
  fields_.baseline = std::move(baseline);
}

Result<std::shared_ptr<EditorDocumentSession>> EditorDocumentSession::mount(
    const us::UpdateSafety& safety, const us::WindowIdentity& window, std::string_view document_id,
    const stdfs::path& path, std::uint64_t revision, std::string_view text) {
  // The upper limit is exclusive, and record_revision applies the same bound, so a session never
  // commits a revision at or above it.
  if (!is_editor_document_id(document_id) || revision >= us::UpdateSafety::kRevisionLimit) return fail(kInvalid);
  VX_ASSIGN_OR_RETURN(auto id, validated_id(text));
  if (id != document_id) return fail(kIdMismatch);
  // Text and file are checked before the owner is registered, so a failure up to here leaves no
  // owner behind.
  VX_ASSIGN_OR_RETURN(auto baseline, read_document_digest(path));
  auto parts = runtime::split_destination_path(path.string());
  if (!parts.ok()) return fail_text(parts.error().message);
  // The owner is registered for the key of this path, and the same key names the resource of every
  // later save lease.
  auto owner = safety.register_update_owner(us::CallerIdentity::window(window),
                                            static_cast<std::uint8_t>(us::DocumentRole::Editor), revision,
                                            {us::OwnedResource(parts->key, 0)});
  if (!owner.ok()) return fail(format_editor_update_error(owner.error()));
  // Two digests start out independent: that of the mounted text and that of the file. With text
  // digest A over a file of digest B, the committed digest is A and the baseline B; the first save
  // writes A and moves the baseline to A.
  return std::make_shared<EditorDocumentSession>(safety, window, std::move(owner).value(), std::string(document_id),
                                                 path, parts->key, revision, sha256_hex(text), std::move(baseline));
}

// Runs a step on the fields under the mutex. An exception may leave them half changed, so it
// poisons the session and every later step is refused; an ordinary error result does not. Steps
// hand the fields on to helpers that take no lock, since calling another locking method from
// inside would lock the mutex twice.
template <class F>
auto EditorDocumentSession::locked(F&& step) -> decltype(step(std::declval<Fields&>())) {
  std::lock_guard lock(mu_);
  if (poisoned_) return fail(kPoisoned);
  try {
    return step(fields_);
  } catch (...) {
    poisoned_ = true;
    return fail(kPoisoned);
  }
}

// Needs the mutex held by the caller. It also refuses a held session, which is why
// check_update_hold makes its own checks instead of calling this.
Status EditorDocumentSession::verify_disk_state(Fields& f) {
  if (f.retired || f.disk_uncertain || f.held) return fail(kRequiresRecovery);
  auto digest = read_document_digest(path_);
  // An unreadable file is treated like a changed one, since neither can be shown to match the
  // baseline.
  if (digest.ok() && *digest == f.baseline) return {};
  // The flag latches: putting the old content back does not make the session usable again.
  f.disk_uncertain = true;
  return fail(kExternalChange);
}

Status EditorDocumentSession::record_revision(std::uint64_t revision, std::string_view text) {
  return locked([&](Fields& f) -> Status {
    // The file is not read here, so an outside change surfaces at the next save and not at each
    // edit.
    if (f.retired || f.disk_uncertain || f.held) return fail(kRequiresRecovery);
    if (revision >= us::UpdateSafety::kRevisionLimit || revision < f.committed_revision)
      return fail(kStaleRevision);
    VX_ASSIGN_OR_RETURN(auto id, validated_id(text));
    if (id != document_id_) return fail(kIdMismatch);
    std::string digest = sha256_hex(text);
    // Repeating a revision is allowed only with the same text. With revision 7 and digest A
    // committed, 7 with A passes, 7 with B is a reuse, 6 is stale, and 8 with B moves on.
    if (revision == f.committed_revision && digest != f.committed_digest) return fail(kRevisionReused);
    // The owner's revision is recorded before the fields change, so a refusal leaves the committed
    // pair as it was.
    if (auto reserved = safety_.record_owner_revision(caller(), owner_, revision); !reserved.ok())
      return fail(format_editor_update_error(reserved.error()));
    f.committed_revision = revision;
    f.committed_digest = std::move(digest);
    return {};
  });
}

Status EditorDocumentSession::admit_autosave(std::uint64_t revision, std::string_view text,
                                             const std::optional<us::SaveWitness>& witness) {
  // Parsing and hashing are done before the lock is taken, so a large text does not keep other
  // calls waiting.
  VX_ASSIGN_OR_RETURN(auto id, validated_id(text));
  if (id != document_id_) return fail(kIdMismatch);
  const std::string digest = sha256_hex(text);
  return locked([&](Fields& f) -> Status {
    if (auto disk = verify_disk_state(f); !disk.ok()) return disk;
    // A newer revision is refused as well as an older one: it has to go through record_revision
    // first.
    if (revision != f.committed_revision) return fail(kStaleRevision);
    if (digest != f.committed_digest) return fail(kNotAdmitted);
    // Once this revision was saved, the baseline must be its digest. A repeated save of the same
    // text passes and writes the file again.
    if (f.saved && f.last_saved_revision == revision && f.baseline != digest) return fail(kRevisionReused);
    return write_admitted(f, revision, text, digest, witness);
  });
}

// Runs with the mutex held and the snapshot already admitted. A lease covers the write, and the
// baseline moves only after both the write and the lease's completion succeed.
Status EditorDocumentSession::write_admitted(Fields& f, std::uint64_t revision, std::string_view text,
                                             const std::string& digest,
                                             const std::optional<us::SaveWitness>& witness) {
  const us::OwnedResource resource(resource_key_, 0);
  // With a witness the save belongs to an update preparation that is under way; without one the
  // lease is bound to this owner and revision.
  auto begun = witness ? safety_.begin_strict_preparation_save(caller(), *witness, resource)
                       : safety_.begin_witnessed_update_lease(us::LeaseOwnerWitness{caller(), owner_, revision},
                                                              resource, kAutosaveLeaseLabel);
  if (!begun.ok()) return fail(format_editor_update_error(begun.error()));
  us::UpdateLease lease = std::move(begun).value();
  // Nothing has been written yet, so the lease is released and not completed.
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return fail(format_editor_update_error(started.error()));
  }
  auto written = durable_write_file(path_, text);
  if (written.ok()) {
    if (auto completed = us::complete_update_lease(std::move(lease), false); !completed.ok())
      return fail(format_editor_update_error(completed.error()));
    f.baseline = digest;
    f.saved = true;
    f.last_saved_revision = revision;
    return {};
  }
  // After a failed write the file's content can't be assumed old or new. The flag is set before
  // the lease is dealt with, so it holds whichever return follows.
  f.disk_uncertain = true;
  // A temporary the writer could not remove keeps its lease: dropping it
  // uncompleted leaves it registered, so no update installs over it.
  if (!durable_write_failure_of(written.error()).residual) {
    if (auto completed = us::complete_update_lease(std::move(lease), true); !completed.ok())
      return fail(format_editor_update_error(completed.error()));
  }
  return fail_text(written.error().message);
}

// Writes nothing. It checks the disk against the baseline, records the committed revision with the
// owner again, and accepts only the committed text.
Status EditorDocumentSession::confirm_saved(std::string_view text) {
  return locked([&](Fields& f) -> Status {
    if (auto disk = verify_disk_state(f); !disk.ok()) return disk;
    if (auto reserved = safety_.record_owner_revision(caller(), owner_, f.committed_revision); !reserved.ok())
      return fail(format_editor_update_error(reserved.error()));
    VX_ASSIGN_OR_RETURN(auto id, validated_id(text));
    if (id != document_id_ || sha256_hex(text) != f.committed_digest) return fail(kNotAdmitted);
    return {};
  });
}

Status EditorDocumentSession::retire() {
  return locked([&](Fields& f) -> Status {
    if (auto disk = verify_disk_state(f); !disk.ok()) return disk;
    // The last save must be of the committed revision: with 6 committed and 5 saved, the session
    // stays open.
    if (f.held || !f.saved || f.last_saved_revision != f.committed_revision) return fail(kUnsaved);
    if (auto retired = safety_.retire_update_owner(caller(), owner_); !retired.ok())
      return fail(format_editor_update_error(retired.error()));
    // Set only after the owner was retired, so a refusal leaves the session usable.
    f.retired = true;
    return {};
  });
}

// Opens the saved file and keeps it open for the update. The owner, deadline and phase are checked
// before the lock; the session must then have saved exactly the revision the witness names.
Result<EditorDocumentSession::HeldFile> EditorDocumentSession::hold_for_update(const us::SaveWitness& witness,
                                                                               std::string_view text) {
  if (!(witness.owner == owner_)) return fail(kWrongOwner);
  if (auto deadline = safety_.enforce_preparation_deadline(witness.operation); !deadline.ok())
    return fail(format_editor_update_error(deadline.error()));
  auto phase = safety_.snapshot_update_phase();
  if (!phase.ok()) return fail(format_editor_update_error(phase.error()));
  // Held by the install preflight, once every owner saved.
  if (!phase->is(us::UpdatePhase::Name::Saved, witness.operation)) return fail(kNotReady);
  return locked([&](Fields& f) -> Result<HeldFile> {
    VX_TRY(verify_disk_state(f));
    VX_ASSIGN_OR_RETURN(auto id, validated_id(text));
    if (witness.revision != f.committed_revision || !f.saved || f.last_saved_revision != witness.revision ||
        id != document_id_ || sha256_hex(text) != f.committed_digest)
      return fail(kUnsaved);
    vexlo::fs::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return fail("EDITOR_DOCUMENT_HOLD_FILE_" + io::errno_text(errno));
    VX_ASSIGN_OR_RETURN(auto digest, read_document_digest_from_fd(fd.get()));
    // The file must still be the one this session wrote; reading it through
    // the held descriptor makes the check about the file that stays open.
    auto named = read_document_digest(path_);
    VX_TRY(named);
    if (!*named) return fail(kHeldMissing);
    // Both reads must match the baseline. If another file were renamed into place after the open,
    // the descriptor would still show the old content while the path showed the new one.
    if (!f.baseline || digest != *f.baseline || *named != f.baseline) {
      f.disk_uncertain = true;
      return fail(kHeldChanged);
    }
    // From here recording, saving, confirming and retiring are refused until the hold is released.
    f.held = true;
    return HeldFile{witness, std::move(fd)};
  });
}

// Can be repeated during a hold. It asks again for the deadline, the phase, the revision and the
// text, and digests the descriptor opened by the hold.
Status EditorDocumentSession::check_update_hold(const HeldFile& held, std::string_view text) {
  constexpr const char* kCloseChanged = "EDITOR_DOCUMENT_CLOSE_CHANGED";
  const us::SaveWitness& witness = held.witness;
  if (auto deadline = safety_.enforce_preparation_deadline(witness.operation); !deadline.ok())
    return fail(format_editor_update_error(deadline.error()));
  auto phase = safety_.snapshot_update_phase();
  if (!phase.ok()) return fail(format_editor_update_error(phase.error()));
  if (!phase->is(us::UpdatePhase::Name::Saved, witness.operation)) return fail(kCloseChanged);
  return locked([&](Fields& f) -> Status {
    if (!f.held || f.disk_uncertain || f.committed_revision != witness.revision) return fail(kCloseChanged);
    VX_ASSIGN_OR_RETURN(auto id, validated_id(text));
    if (id != document_id_ || sha256_hex(text) != f.committed_digest) return fail(kCloseChanged);
    VX_ASSIGN_OR_RETURN(auto digest, read_document_digest_from_fd(held.fd.get()));
    if (!f.baseline || digest != *f.baseline) {
      f.disk_uncertain = true;
      return fail(kHeldChanged);
    }
    return {};
  });
}

// Clears only the held flag. The descriptor belongs to the held file and closes with it, and a
// disk marked uncertain stays so. A poisoned session ignores the call.
void EditorDocumentSession::release_update_hold(const HeldFile& held) {
  (void)locked([&](Fields& f) -> Status {
    (void)held;
    f.held = false;
    return {};
  });
}

}  // namespace vexlo::image_editor
