#pragma once
// The hold set of an update's exit. Once the user confirms an installation,
// every owner of open work must stay exactly as the saved preparation left
// it until the process ends. The set always carries the preferences and
// user-library holds; the other owners attach theirs one by one, each
// between two checks that the saved preparation has not moved. Any doubt
// empties the whole set and cancels the preparation, once: a refused update
// leaves the program as usable as before and the page prepares again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/update_safety/install_preflight.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

// Cancels the preparation the way the program does it (records dropped,
// pages told). Its own failure changes nothing for the caller.
using PreparationCancel = std::function<void(std::uint64_t operation)>;

// What the hold set refuses with when the saved preparation no longer
// matches what is open; its text names the step ("All-owner snapshot: …").
inline constexpr const char* kOwnerSnapshotChanged = "UPDATE_EXIT_OWNER_SNAPSHOT_CHANGED";

// The slots of the recording holds the exit requires; an exit without
// either has not proved that no recording can start.
inline constexpr std::string_view kRecordingWorkerSlot = "recording worker";
inline constexpr std::string_view kRecordingWebcamSlot = "recording webcam";

// Whether the preflight attached a hold for every covered document: every
// image-editor window, and the editor and reels documents when covered.
struct DocumentCompleteness {
  bool editor = false;
  bool nle = false;
  bool reels = false;
};

// The two holds every set carries, made in this order.
struct AllOwnerGuards {
  InstallStep settings;
  InstallStep library;
};

class AllOwnerPreparation {
 public:
  AllOwnerPreparation(const AllOwnerPreparation&) = delete;
  AllOwnerPreparation& operator=(const AllOwnerPreparation&) = delete;
  ~AllOwnerPreparation() { release_all_holds(); }

  std::uint64_t operation() const { return operation_; }
  const ClosePlan& snapshot() const { return snapshot_; }
  bool preparation_cancelled() const { return cancelled_; }
  bool has_settings_guard() const { return settings_ != nullptr; }
  bool has_library_guard() const { return library_ != nullptr; }
  // Slots attached, including those whose owner had nothing to hold.
  std::size_t attached() const { return slots_.size(); }
  // Holds kept, the two guards included.
  std::size_t holds() const;
  // The hold kept under `slot`; null when the slot is empty or absent.
  const InstallHold* hold_in(std::string_view slot) const;

  // One owner's hold under `slot`: refused with `already_held` when the
  // slot is filled, taken between two checks of the saved preparation
  // ("All-owner snapshot: {}", "All-owner snapshot changed: {}"); the
  // owner's own text passes through. A step that has nothing to hold
  // fills its slot empty. Any failure releases every hold first.
  Result<void> attach(std::string slot, std::string_view already_held, const InstallStep& make_hold);
  // Each hold's check once all are taken (a freeze taken early is compared
  // with the state after the later ones); a failure releases everything.
  Result<void> check_after_attach();
  void set_documents_complete(DocumentCompleteness complete) { complete_ = complete; }
  // The exit's last check: the saved preparation unmoved, both guards
  // present, every hold still true, every covered document and both
  // recording holds attached and no presentation window covered
  // ("UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE").
  Result<void> verify_exit_scope() const;
  // Past the hand-off's point of no return: the process ends with every
  // hold kept, and dropping the set no longer cancels the installing
  // preparation.
  void keep_until_exit() { cancelled_ = true; }
  // Cancels the preparation (at most once per set), then drops the guards
  // (settings first) and the holds in the order they were attached.
  void release_all_holds();

 private:
  friend Result<std::unique_ptr<AllOwnerPreparation>> begin_all_owner_preparation(
      UpdateSafety safety, std::uint64_t operation, const PreparationParticipant& preferences,
      const PreparationParticipant& library, const AllOwnerGuards& guards, PreparationCancel cancel);
  AllOwnerPreparation(UpdateSafety safety, std::uint64_t operation, ClosePlan snapshot, PreparationCancel cancel)
      : safety_(std::move(safety)), operation_(operation), snapshot_(std::move(snapshot)), cancel_(std::move(cancel)) {}
  Result<void> fail(Error error);
  bool holds_slot(std::string_view slot) const;

  UpdateSafety safety_;
  std::uint64_t operation_;
  ClosePlan snapshot_;
  PreparationCancel cancel_;
  bool cancelled_ = false;
  DocumentCompleteness complete_;
  std::unique_ptr<InstallHold> settings_;
  std::unique_ptr<InstallHold> library_;
  std::vector<std::pair<std::string, std::unique_ptr<InstallHold>>> slots_;
};

// The set for the saved preparation `operation`: its close plan as the
// snapshot, the preferences hold, then the user-library hold, then the
// snapshot checked again. Every failure drops what was made and cancels
// the preparation.
Result<std::unique_ptr<AllOwnerPreparation>> begin_all_owner_preparation(UpdateSafety safety, std::uint64_t operation,
                                                                         const PreparationParticipant& preferences,
                                                                         const PreparationParticipant& library,
                                                                         const AllOwnerGuards& guards,
                                                                         PreparationCancel cancel);

}  // namespace vexlo::update_safety
