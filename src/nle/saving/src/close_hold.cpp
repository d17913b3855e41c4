#include "vexlo/nle/saving/close_hold.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "vexlo/nle/saving/window_owners.h"

namespace vexlo::nle::saving {
namespace {

constexpr const char* kCloseChanged = "NLE_UPDATE_CLOSE_CHANGED";

}  // namespace

NleCloseToken::~NleCloseToken() {
  files_.clear();
  (void)owner_->with_state<Status>([&](NleOwnerState& state) -> Status {
    if (state.close_operation == witness_.operation) state.close_operation.reset();
    return {};
  });
}

Result<std::unique_ptr<NleCloseToken>> preflight_nle_document_owner(const OwnerRef& owner,
                                                                        const PreparationWitness& witness,
                                                                        std::shared_ptr<const json::Value> snapshot) {
  if (witness.owner.token != owner->registration().token || witness.owner.id != owner->registration().id ||
      witness.window_label != kEditorWindowLabel)
    return refuse(kStalePreparation);
  if (auto deadline = owner->safety().enforce_preparation_deadline(witness.operation); !deadline.ok())
    return refuse(nle_update_code(deadline.error()));
  auto phase = owner->safety().snapshot_update_phase();
  if (!phase.ok()) return refuse(nle_update_code(phase.error()));
  if (!phase->is(update_safety::UpdatePhase::Name::Saved, witness.operation)) return refuse(kPreparationNotReady);
  if (!snapshot) return refuse(kUnsaved);
  auto token = std::make_unique<NleCloseToken>(owner, witness, snapshot);
  auto held = owner->with_state<Status>([&](NleOwnerState& state) -> Status {
    // A held file another program changed since the owner's save is the
    // owner's external change: it marks the owner as needing recovery, so
    // every later write and close of it is refused.
    VX_TRY(verify_nle_owner_files(state));
    if (state.generation != witness.generation || !state.committed || state.saved_generation != witness.generation)
      return refuse(kUnsaved);
    VX_ASSIGN_OR_RETURN(UpdateIdentity identity, read_nle_update_identity(*snapshot));
    if (identity.id != owner->document_id() || !same_working_identity(*owner, *snapshot)) return refuse(kUnsaved);
    VX_ASSIGN_OR_RETURN(std::string bytes, serialize_nle_document(*snapshot));
    if (sha256_bytes(bytes) != state.digest) return refuse(kUnsaved);
    std::vector<HeldCloseFile> files;
    for (const auto& file : owner->held_files()) {
      auto recorded = state.held_digests.find(file.key);
      if (recorded == state.held_digests.end() || !recorded->second.digest) return refuse(kCloseResourceMissing);
      const int fd = ::open(file.key.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return refuse(nle_hold_file_error(IoFault::os(errno)));
      fs::UniqueFd opened(fd);
      // A read lease: another opener for writing breaks it, and the
      // re-check sees the lease gone.
      auto frozen = media::freeze_for_reading(opened.get());
      if (!frozen.ok()) return refuse(std::string("NLE_UPDATE_HOLD_FILE_") + frozen.error().message);
      VX_ASSIGN_OR_RETURN(Sha256Digest now, read_nle_update_handle(frozen->fd.get()));
      if (now != *recorded->second.digest) {
        state.recovery_required = true;
        return refuse(kHeldFileChanged);
      }
      files.push_back(HeldCloseFile{file.key, now, std::move(frozen).value()});
    }
    token->files() = std::move(files);
    state.close_operation = witness.operation;
    return {};
  });
  if (!held.ok()) {
    // The token never held the owner: nothing to clear.
    token->files().clear();
    return std::move(held).error();
  }
  VX_TRY(verify_nle_close_token(*token));
  return token;
}

namespace {

// The owner's record is still the save this close was prepared for: the
// phase, the operation it is held for, its flags, its generation, and the
// held snapshot's identity and bytes.
Status same_saved_close(const NleCloseToken& token, const NleOwnerState& state) {
  const PreparationWitness& witness = token.witness();
  const auto& safety = token.owner()->safety();
  if (auto deadline = safety.enforce_preparation_deadline(witness.operation); !deadline.ok())
    return refuse(nle_update_code(deadline.error()));
  auto phase = safety.snapshot_update_phase();
  if (!phase.ok()) return refuse(nle_update_code(phase.error()));
  if (!phase->is(update_safety::UpdatePhase::Name::Saved, witness.operation) ||
      state.close_operation != witness.operation || state.recovery_required ||
      state.retired || !state.committed || state.generation != witness.generation ||
      state.saved_generation != state.generation)
    return refuse(kCloseChanged);
  if (!token.snapshot()) return refuse(kCloseChanged);
  VX_ASSIGN_OR_RETURN(UpdateIdentity identity, read_nle_update_identity(*token.snapshot()));
  if (identity.id != token.owner()->document_id()) return refuse(kCloseChanged);
  VX_ASSIGN_OR_RETURN(std::string bytes, serialize_nle_document(*token.snapshot()));
  if (sha256_bytes(bytes) != state.digest) return refuse(kCloseChanged);
  return {};
}

// Each held file still the file at its path, still leased (when the file
// system gave a lease) and still holding the recorded bytes. A file seen
// otherwise is remembered: the owner no longer trusts its record of the
// package, and every later write and close of it is refused.
Status same_held_files(const NleCloseToken& token, NleOwnerState& state) {
  const auto changed = [&state]() -> Status {
    state.recovery_required = true;
    return refuse(kHeldFileChanged);
  };
  for (const auto& file : token.files()) {
    const int fd = file.held.fd.get();
    struct stat at_path {}, held {};
    if (::stat(file.path.c_str(), &at_path) != 0 || ::fstat(fd, &held) != 0 || at_path.st_dev != held.st_dev ||
        at_path.st_ino != held.st_ino)
      return changed();
    VX_ASSIGN_OR_RETURN(auto now, read_nle_update_handle(fd));
    if (now != file.digest) return changed();
    // A broken lease says a writer opened the file: it is no longer held,
    // and may change the moment after this check.
    if (file.held.leased && ::fcntl(fd, F_GETLEASE) != F_RDLCK) return changed();
  }
  return {};
}

}  // namespace

// One check, under the owner's lock throughout (the registry's lock taken
// inside it), so that nothing the owner records can change between its
// steps.
Status verify_nle_close_token(const NleCloseToken& token) {
  return token.owner()->with_state<Status>([&](NleOwnerState& state) -> Status {
    VX_TRY(same_saved_close(token, state));
    return same_held_files(token, state);
  });
}

}  // namespace vexlo::nle::saving
