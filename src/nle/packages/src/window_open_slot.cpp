/*
 * Counts editor windows that are being opened so that an update can freeze opening only when none
 * is under way. Each slot from begin_nle_window_open() holds one count until its destructor gives
 * it back; one mutex guards the count and both flags.
 */
#include "vexlo/nle/packages/window_open_slot.h"

#include <exception>

namespace vexlo::nle::packages {

NleWindowOpenSlot::~NleWindowOpenSlot() {
  if (!section_) return;
  std::lock_guard lock(section_->mu_);
  // The count is unsigned, so a decrement at zero would wrap to a huge value.
  if (section_->pending_ > 0) --section_->pending_;
  if (std::uncaught_exceptions() > unwinding_) section_->failed_ = true;
}

Result<NleWindowOpenSlot> NleWindowSection::begin_nle_window_open() {
  std::lock_guard lock(mu_);
  if (frozen_) return make_error("NLE_UPDATE_WINDOW_FROZEN", "");
  // Wrapping to zero would make a freeze believe that no window is opening.
  if (pending_ == std::numeric_limits<std::uint64_t>::max()) return make_error("NLE_UPDATE_WINDOW_OPENS_EXHAUSTED", "");
  ++pending_;
  return NleWindowOpenSlot(this, std::uncaught_exceptions());
}

void NleWindowSection::mark_failed_open() {
  std::lock_guard lock(mu_);
  failed_ = true;
}

Status NleWindowSection::freeze_nle_window_for_update() {
  std::lock_guard lock(mu_);
  // A recorded failure blocks the freeze even at a count of zero, and unfreeze() does not clear
  // it.
  if (pending_ > 0 || failed_) return make_error("NLE_UPDATE_WINDOW_OPEN_BUSY", "");
  frozen_ = true;
  return {};
}

void NleWindowSection::unfreeze() {
  std::lock_guard lock(mu_);
  frozen_ = false;
}

std::uint64_t NleWindowSection::pending_opens() const {
  std::lock_guard lock(mu_);
  return pending_;
}

bool NleWindowSection::failed_open() const {
  std::lock_guard lock(mu_);
  return failed_;
}

void NleWindowSection::set_pending_for_test(std::uint64_t count) {
  std::lock_guard lock(mu_);
  pending_ = count;
}

}  // namespace vexlo::nle::packages
