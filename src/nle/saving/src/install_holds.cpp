/*
 * Builds install steps that, when run, give the installer a hold or an error code. One step ties a
 * document owner to a close token that can be verified again before the install; the other
 * prepares the window inventory and releases that generation when its hold is destroyed. Each step
 * captures its services by value, so it can run after the caller's own copies are gone.
 */
#include "vexlo/nle/saving/install_holds.h"

#include <utility>

namespace vexlo::nle::saving {
namespace {

namespace us = update_safety;

// Keeps the token alive as long as the hold. The token must not be null, as both methods
// dereference it.
class CloseHold final : public SavedDocumentCloseHold {
 public:
  explicit CloseHold(std::unique_ptr<NleCloseToken> token) : token_(std::move(token)) {}
  const NleCloseToken& token() const override { return *token_; }
  Result<void> check_before_install() override {
    // Verifies afresh on each call, so a change since the token was issued can still stop the
    // install. Only the error's code is passed on.
    auto checked = verify_nle_close_token(*token_);
    if (!checked.ok()) return code_only(std::move(checked).error().code);
    return {};
  }

 private:
  std::unique_ptr<NleCloseToken> token_;
};

class InventoryHold final : public us::InstallHold {
 public:
  InventoryHold(NleSavingServices s, std::shared_ptr<NleWindowInventoryHold> inventory, std::uint64_t generation)
      : s_(std::move(s)), inventory_(std::move(inventory)), generation_(generation) {}
  // Releasing in the destructor covers every way out, including an install abandoned halfway. The
  // result is dropped because a destructor has no caller to report to.
  ~InventoryHold() override { (void)inventory_->release(s_, generation_); }
  Result<void> check_after_preflight() override {
    auto checked = inventory_->check(s_, generation_);
    if (!checked.ok()) return code_only(std::move(checked).error().code);
    return {};
  }

 private:
  NleSavingServices s_;
  std::shared_ptr<NleWindowInventoryHold> inventory_;
  // The value prepare returned; check and release must both use it, so that they refer to the same
  // preparation.
  std::uint64_t generation_;
};

}  // namespace

// Refuses unless the request's operation, window label, live window and owner registration all
// agree with what is held now.
Result<std::unique_ptr<NleCloseToken>> hold_nle_owner_for_update(const NleSavingServices& s,
                                                                     std::uint64_t running_operation,
                                                                     const NleDocumentCloseRequest& request) {
  if (request.witness.operation != running_operation) return refuse("NLE_DOCUMENT_CLOSE_WRONG_OPERATION");
  if (request.window_label != kEditorWindowLabel) return refuse(kWrongWindow);
  if (!s.owners || !s.inventory) return refuse(kNotConfigured);
  // Looked up before the owners mutex is taken, so the inventory is not called with that lock
  // held.
  const auto window = s.inventory->find(request.window_label);
  OwnerRef owner;
  std::shared_ptr<const json::Value> snapshot;
  {
    std::lock_guard lock(s.owners->mutex());
    auto entry = s.owners->entries().find(request.window_label);
    if (entry == s.owners->entries().end()) return refuse(kNotMounted);
    const NleWindowOwner& held = entry->second;
    // The window is tested for presence before it is dereferenced, and the owner before its
    // registration is read; keep that order.
    if (held.retired || !window || !(held.window == *window) || !held.owner ||
        !(held.owner->registration() == request.witness.owner))
      return refuse(kStaleOwner);
    // The entry may change once the lock ends, so the owner and snapshot are copied out under it.
    // The preflight then runs on those copies without holding the mutex.
    owner = held.owner;
    snapshot = held.snapshot;
  }
  return preflight_nle_document_owner(owner, request.witness, std::move(snapshot));
}

us::InstallStep nle_document_close_step(NleSavingServices s, std::uint64_t running_operation,
                                        NleDocumentCloseRequest request) {
  // No check happens when the step is built. Running it does the whole lookup, so the token
  // reflects the owner at that moment.
  return [s = std::move(s), running_operation,
          request = std::move(request)]() -> Result<std::unique_ptr<us::InstallHold>> {
    auto token = hold_nle_owner_for_update(s, running_operation, request);
    if (!token.ok()) return code_only(std::move(token).error().code);
    return std::unique_ptr<us::InstallHold>(std::make_unique<CloseHold>(std::move(*token)));
  };
}

us::InstallStep nle_window_inventory_step(NleSavingServices s, std::shared_ptr<NleWindowInventoryHold> inventory) {
  return [s = std::move(s), inventory = std::move(inventory)]() -> Result<std::unique_ptr<us::InstallHold>> {
    auto generation = inventory->prepare(s);
    if (!generation.ok()) return code_only(std::move(generation).error().code);
    // Created only after prepare succeeds, so a failed prepare is never followed by a release. The
    // inventory is shared with the hold, which may outlive the step.
    return std::unique_ptr<us::InstallHold>(std::make_unique<InventoryHold>(s, inventory, *generation));
  };
}

}  // namespace vexlo::nle::saving
