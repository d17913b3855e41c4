#include "vexlo/update_safety/all_owner_preparation.h"

namespace vexlo::update_safety {
namespace {

// The saved preparation moved or could not be read: the all-owner set no
// longer guards what was planned.
Error snapshot_error(std::string_view prefix, const Error& error) {
  return make_error(kOwnerSnapshotChanged, std::string(prefix) + text_of_error(error));
}

bool same_request(std::uint64_t operation, const PreparationParticipant& preferences,
                  const PreparationParticipant& library) {
  return preferences.operation == operation && library.operation == operation && preferences.kind == 0 &&
         library.kind == 1;
}

}  // namespace

std::size_t AllOwnerPreparation::holds() const {
  std::size_t count = (settings_ ? 1 : 0) + (library_ ? 1 : 0);
  for (const auto& [slot, hold] : slots_) count += hold ? 1 : 0;
  return count;
}

Result<void> AllOwnerPreparation::fail(Error error) {
  release_all_holds();
  return error;
}

Result<void> AllOwnerPreparation::attach(std::string slot, std::string_view already_held,
                                         const InstallStep& make_hold) {
  for (const auto& [taken, hold] : slots_)
    if (taken == slot) return fail(code_only(std::string(already_held)));
  if (auto first = safety_.verify_saved_preparation(snapshot_); !first)
    return fail(snapshot_error("All-owner snapshot: ", first.error()));
  auto hold = make_hold();
  if (!hold) return fail(std::move(hold).error());
  // The owner's hold is already taken: a move of the saved preparation
  // while it was being made means it may guard the wrong state.
  if (auto second = safety_.verify_saved_preparation(snapshot_); !second) {
    hold->reset();
    return fail(snapshot_error("All-owner snapshot changed: ", second.error()));
  }
  slots_.emplace_back(std::move(slot), std::move(*hold));
  return {};
}

Result<void> AllOwnerPreparation::check_after_attach() {
  for (const auto& [slot, hold] : slots_)
    if (hold)
      if (auto checked = hold->check_after_preflight(); !checked) return fail(std::move(checked).error());
  return {};
}

bool AllOwnerPreparation::holds_slot(std::string_view slot) const { return hold_in(slot) != nullptr; }

const InstallHold* AllOwnerPreparation::hold_in(std::string_view slot) const {
  for (const auto& [taken, hold] : slots_)
    if (taken == slot && hold) return hold.get();
  return nullptr;
}

Result<void> AllOwnerPreparation::verify_exit_scope() const {
  if (auto saved = safety_.verify_saved_preparation(snapshot_); !saved)
    return snapshot_error("All-owner snapshot: ", saved.error());
  if (!settings_) return make_error("UPDATE_EXIT_OWNER_GUARD_MISSING", "Settings guard missing");
  if (!library_) return make_error("UPDATE_EXIT_OWNER_GUARD_MISSING", "Library guard missing");
  VX_TRY(settings_->check_before_install());
  VX_TRY(library_->check_before_install());
  for (const auto& [slot, hold] : slots_)
    if (hold) VX_TRY(hold->check_before_install());
  if (auto saved = safety_.verify_saved_preparation(snapshot_); !saved)
    return snapshot_error("All-owner snapshot: ", saved.error());
  constexpr const char* kIncomplete = "UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE";
  if (!complete_.editor || !complete_.nle || !complete_.reels) return code_only(kIncomplete);
  if (!holds_slot(kRecordingWorkerSlot) || !holds_slot(kRecordingWebcamSlot)) return code_only(kIncomplete);
  // A presentation window has no close protocol of its own: an exit that
  // covered one could not prove its work saved.
  for (const ClosePlanWindow& w : snapshot_.windows)
    if (w.roles.count(3)) return code_only(kIncomplete);
  return {};
}

void AllOwnerPreparation::release_all_holds() {
  // Cancelled before anything is let go: a preference write waiting for the
  // settings hold must find the preparation over, not still saved.
  if (!cancelled_) {
    cancelled_ = true;
    cancel_(operation_);
  }
  settings_.reset();
  library_.reset();
  complete_ = {};
  auto slots = std::move(slots_);
  slots_.clear();
  for (auto& [slot, hold] : slots) hold.reset();
}

Result<std::unique_ptr<AllOwnerPreparation>> begin_all_owner_preparation(UpdateSafety safety, std::uint64_t operation,
                                                                         const PreparationParticipant& preferences,
                                                                         const PreparationParticipant& library,
                                                                         const AllOwnerGuards& guards,
                                                                         PreparationCancel cancel) {
  if (!same_request(operation, preferences, library)) {
    cancel(operation);
    return make_error("UPDATE_EXIT_OWNER_REQUEST_MISMATCH", "All-owner native request identity mismatch");
  }
  auto plan = safety.plan_update_close(operation);
  if (!plan) {
    cancel(operation);
    return snapshot_error("All-owner snapshot: ", plan.error());
  }
  std::unique_ptr<AllOwnerPreparation> set(
      new AllOwnerPreparation(std::move(safety), operation, std::move(*plan), std::move(cancel)));
  // Made so far is dropped last first, and only then is the preparation
  // cancelled.
  auto refuse = [&set](Error error) -> Result<std::unique_ptr<AllOwnerPreparation>> {
    set->library_.reset();
    set->settings_.reset();
    set->release_all_holds();
    return error;
  };
  auto settings = guards.settings();
  if (!settings) return refuse(std::move(settings).error());
  set->settings_ = std::move(*settings);
  auto held_library = guards.library();
  if (!held_library) return refuse(std::move(held_library).error());
  set->library_ = std::move(*held_library);
  if (auto again = set->safety_.verify_saved_preparation(set->snapshot_); !again)
    return refuse(snapshot_error("All-owner snapshot changed: ", again.error()));
  return set;
}

}  // namespace vexlo::update_safety
