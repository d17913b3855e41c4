/*
 * Freezes the set of editor windows and document owners while an update is prepared. prepare takes
 * a witness of that set and returns a generation, check takes a new witness and compares it, and
 * release ends the freeze; the last two need the generation that prepare gave. Window opens are
 * counted through a guard, and opening and freezing exclude each other. mu_ guards the state, and
 * where workspace_mu_ is also needed it is taken first.
 */
#include "vexlo/nle/saving/window_inventory_hold.h"

#include <exception>
#include <limits>

namespace vexlo::nle::saving {
namespace {

// Called with mu_ held, so the owners' mutexes are locked inside it. Code that holds one of them
// must not call into the hold, or the two could deadlock.
WindowInventoryWitness take_witness(const NleSavingServices& s) {
  WindowInventoryWitness witness;
  if (s.inventory) witness.registered = s.inventory->find(kEditorWindowLabel);
  // The desktop's answer wins; only when it has none does a registered window count as present.
  const bool present = s.desktop->window_exists(kEditorWindowLabel).value_or(witness.registered.has_value());
  if (present) witness.present.emplace_back(kEditorWindowLabel);
  if (s.owners) {
    // The editor's document owners, then the reels projects' owners, each
    // map under its own lock, one after the other.
    {
      std::lock_guard lock(s.owners->mutex());
      for (const auto& [label, entry] : s.owners->entries())
        witness.owners.push_back({label, entry.window, entry.owner->registration().id, entry.retired});
    }
    std::lock_guard lock(s.owners->reels_mutex());
    for (const auto& [label, entry] : s.owners->reels_entries())
      witness.owners.push_back({label, entry.window, entry.owner->registration().id, entry.retired});
  }
  return witness;
}

}  // namespace

NleWindowOpenGuard::~NleWindowOpenGuard() {
  if (!hold_) return;
  // An open that ends by an exception counts as interrupted even if it was marked done. No method
  // here clears that flag, so later prepares are refused.
  const bool unwinding = std::uncaught_exceptions() > 0;
  std::lock_guard lock(hold_->mu_);
  if (!done_ || unwinding) hold_->open_interrupted_ = true;
  --hold_->opens_in_progress_;
}

Result<NleWindowOpenGuard> NleWindowInventoryHold::begin_nle_window_open() {
  std::lock_guard lock(mu_);
  if (frozen_) return refuse("NLE_UPDATE_WINDOW_FROZEN");
  // Without this the count would wrap to 0, and prepare would take it that no window is being
  // opened.
  if (opens_in_progress_ == std::numeric_limits<std::uint64_t>::max())
    return refuse("NLE_UPDATE_WINDOW_OPENS_EXHAUSTED");
  ++opens_in_progress_;
  return NleWindowOpenGuard(this);
}

void NleWindowInventoryHold::set_opens_for_test(std::uint64_t count) {
  std::lock_guard lock(mu_);
  opens_in_progress_ = count;
}

bool NleWindowInventoryHold::open_interrupted() {
  std::lock_guard lock(mu_);
  return open_interrupted_;
}

Result<std::uint64_t> NleWindowInventoryHold::prepare(const NleSavingServices& s) {
  std::lock_guard workspace(workspace_mu_);
  std::lock_guard lock(mu_);
  if (frozen_) return refuse("NLE_UPDATE_WINDOW_ALREADY_FROZEN");
  if (opens_in_progress_ != 0 || open_interrupted_) return refuse("NLE_UPDATE_WINDOW_OPEN_BUSY");
  if (s.owners && (s.owners->gate().count() != 0 || s.owners->gate().interrupted()))
    return refuse("NLE_UPDATE_WINDOW_OWNER_BUSY");
  WindowInventoryWitness witness = take_witness(s);
  // A window the toolkit shows but update safety does not track has no
  // owner token to freeze.
  if (!witness.present.empty() && !witness.registered) return refuse("NLE_UPDATE_WINDOW_TOKEN_UNAVAILABLE");
  // Retired owners may belong to an earlier window, so they are not compared, but they stay in the
  // witness.
  for (const auto& owner : witness.owners)
    if (!owner.retired && (!witness.registered || !(owner.window == *witness.registered)))
      return refuse("NLE_UPDATE_WINDOW_OWNER_MISMATCH");
  if (next_generation_ == std::numeric_limits<std::uint64_t>::max())
    return refuse("NLE_UPDATE_WINDOW_GENERATION_EXHAUSTED");
  // Incremented before use and kept from wrapping above, so a generation is never 0, the value
  // release gives the gate to mean not frozen.
  frozen_ = ++next_generation_;
  changed_ = false;
  witness_ = std::move(witness);
  if (s.owners) s.owners->gate().set_frozen(*frozen_);
  return *frozen_;
}

Status NleWindowInventoryHold::check(const NleSavingServices& s, std::uint64_t generation) {
  std::lock_guard workspace(workspace_mu_);
  std::lock_guard lock(mu_);
  // An empty frozen_ equals no generation, so a check without a freeze is refused here too.
  if (frozen_ != generation) return refuse("NLE_UPDATE_WINDOW_STALE_GENERATION");
  // A change is remembered until release: if the windows later return to the recorded state, check
  // still refuses.
  if (!witness_ || !(take_witness(s) == *witness_)) changed_ = true;
  if (s.owners && s.owners->gate().changed_while_frozen()) changed_ = true;
  if (changed_) return refuse("NLE_UPDATE_WINDOW_CHANGED");
  return {};
}

// Works after a detected change too, since only the generation is tested; the next prepare then
// starts with a new witness.
Status NleWindowInventoryHold::release(const NleSavingServices& s, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  if (frozen_ != generation) return refuse("NLE_UPDATE_WINDOW_STALE_GENERATION");
  frozen_.reset();
  witness_.reset();
  changed_ = false;
  if (s.owners) s.owners->gate().set_frozen(0);
  return {};
}

void NleWindowInventoryHold::set_next_generation_for_test(std::uint64_t value) {
  std::lock_guard lock(mu_);
  next_generation_ = value;
}

}  // namespace vexlo::nle::saving
