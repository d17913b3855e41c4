// The user library held for an update's exit, and its re-check.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/io_error.h"
#include "vexlo/image_editor/user_library.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;

Error library_error(std::string text) { return make_error("EDITOR_LIBRARY", std::move(text)); }

}  // namespace

// Returns the refusal text, or nullopt when the current phase is Saved for this very operation.
// The deadline is enforced before the phase is read, so the snapshot reflects the outcome of that
// step.
std::optional<std::string> EditorUserLibraryOwner::saved_phase_refusal(std::uint64_t operation,
                                                                       std::string_view not_saved) const {
  if (auto deadline = safety_.enforce_preparation_deadline(operation); !deadline.ok())
    return us::error_message_text("Library update safety", deadline.error());
  auto phase = safety_.snapshot_update_phase();
  if (!phase.ok()) return us::error_message_text("Library update safety", phase.error());
  if (!phase->is(us::UpdatePhase::Name::Saved, operation)) return std::string(not_saved);
  return std::nullopt;
}

// Checks the witness's owner and the update phase before locking, then the owner's own state under
// the lock. Success hands back a hold that keeps the library locked until it is destroyed.
Result<std::unique_ptr<LibraryCloseHold>> EditorUserLibraryOwner::prepare_close(const us::SaveWitness& witness) {
  if (!(witness.owner == owner_)) return library_error("Wrong native library owner");
  if (auto refused = saved_phase_refusal(witness.operation, "Library update preparation is not ready"))
    return library_error(*refused);
  // The lock stays taken for the life of the hold: from here on every
  // refusal lets it go again.
  mu_.lock();
  auto refuse = [this](std::string text) -> Result<std::unique_ptr<LibraryCloseHold>> {
    mu_.unlock();
    return library_error(std::move(text));
  };
  if (poisoned_) return refuse("Library owner poisoned");
  if (auto baseline = verify_baseline(); !baseline.ok()) return refuse(baseline.error().message);
  // A witness speaks for one revision only; if the library has moved on since, it no longer covers
  // the current contents.
  if (witness.revision != revision_) return refuse("Stale library revision");
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse("Hold saved library file: " + io::errno_text(errno));
  // From here the hold owns both the descriptor and the lock, so refuse must not be called any
  // more: it would unlock a second time.
  std::unique_ptr<LibraryCloseHold> hold(new LibraryCloseHold(shared_from_this(), fd, witness));
  VX_TRY(hold->check());  // the hold unlocks as it goes
  return hold;
}

LibraryCloseHold::LibraryCloseHold(std::shared_ptr<EditorUserLibraryOwner> owner, int fd, us::SaveWitness witness)
    : owner_(std::move(owner)), fd_(fd), witness_(std::move(witness)) {}

// Unlocks in the body, while owner_ still keeps the owner and its mutex alive; members are
// destroyed only afterwards.
LibraryCloseHold::~LibraryCloseHold() {
  ::close(fd_);
  owner_->mu_.unlock();
}

Result<void> LibraryCloseHold::check() const {
  EditorUserLibraryOwner& owner = *owner_;  // its lock is held by this hold
  if (auto refused = owner.saved_phase_refusal(witness_.operation, "Library close operation changed"))
    return library_error(*refused);
  if (owner.requires_recovery_ || owner.revision_ != witness_.revision)
    return library_error("Library close operation changed");
  // Each check reads from the start, as an earlier one has moved the descriptor's offset.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return library_error(io::errno_text(errno));
  auto bytes = vexlo::fs::read_fd_bounded(fd_, kEditorLibraryLimit);
  const bool too_large = !bytes.ok() && bytes.error().code == vexlo::fs::kFileTooLarge;
  if (!bytes.ok() && !too_large) return library_error(bytes.error().message);
  // A file too large to read counts as changed, not as a read error. Only this case marks the
  // owner for recovery, which makes later checks fail at the test above.
  if (too_large || !owner.baseline_ || *bytes != *owner.baseline_) {
    owner.requires_recovery_ = true;
    return library_error("Held library file changed during close");
  }
  return {};
}

}  // namespace vexlo::image_editor
