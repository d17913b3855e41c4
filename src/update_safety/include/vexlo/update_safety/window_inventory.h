#pragma once
// The windows that update safety tracks: every window of the program that
// can hold work (the main window, the editor, the overlays and the small
// chrome windows) is registered with the coordinator under its label, so an
// update preparation knows which windows must be quiet or closed. Beside the
// window map, under the same lock, live the records of the preparation under
// way: its participants, the sticker windows asked and the editor
// renderer's drain. Any change of the window set while they exist drops the
// preparation, and the caller tells the pages (CancelNotice).
//
// Lock order: this inventory's lock before the coordinator's.

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/sticker_record.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

inline constexpr const char* kUntrackedWindow = "UPDATE_PREPARATION_UNTRACKED_WINDOW";

// The class byte a label is registered with; none for a label that is not
// tracked. "overlay-" counts only with a canonical unsigned 64-bit number.
std::optional<std::uint8_t> update_window_class(std::string_view label);

struct PreparedOperation {
  std::vector<PreparationParticipant> participants;
  std::uint64_t operation = 0;
};

// The editor renderer's drain: the challenge sent to "nle-editor" and what
// its answer must name.
struct RendererDrain {
  std::string challenge;
  WindowIdentity editor;
  OwnerIdentity participant;
  std::uint64_t operation = 0;
  std::uint64_t revision = 0;
  bool acknowledged = false;
};

// A preparation dropped by a window change: whom to tell, under which id.
struct CancelNotice {
  std::string operation;
  std::vector<std::string> labels;
};

// Live sticker windows: label to native handle.
using LiveStickerHandles = std::map<std::string, std::uint64_t>;

// What a preparation still waits for, by waiting code (0..7, 9), and the
// sticker windows that have not answered.
struct WaitingReasons {
  std::set<std::uint8_t> codes;
  std::vector<std::string> sticker_labels;
};

// The record under the inventory lock. Every operation leaves the record
// unchanged when it fails, unless said otherwise.
class InventoryRecord {
 public:
  std::map<std::string, WindowIdentity, std::less<>> windows;
  // Windows handed to the update close: their destruction is a close.
  std::map<std::string, WindowIdentity, std::less<>> closing;
  std::optional<PreparedOperation> prepared;
  StickerPreparationSlot stickers;
  std::optional<RendererDrain> drain;

  void empty_slots();
  // StaleWindow when the label is not tracked.
  Result<WindowIdentity> lookup_window_identity(std::string_view label) const;
  std::optional<std::string> renderer_drain_operation() const;

  // ---- Preparation records ------------------------------------------------
  Result<PreparationBegun> begin_runtime_preparation(const UpdateSafety& safety,
                                                     const std::vector<std::string>& labels,
                                                     std::uint64_t deadline_ms);
  Status register_sticker_targets(const UpdateSafety& safety, std::uint64_t operation,
                                  const std::vector<StickerTarget>& targets);
  Status register_renderer_drain(const UpdateSafety& safety, std::uint64_t operation,
                                 std::string_view participant, std::uint64_t revision, std::string challenge);
  std::vector<std::string> sticker_target_labels() const { return stickers.labels(); }
  void clear_sticker_challenges() { stickers.clear(); }
  Status abort_runtime_preparation(const UpdateSafety& safety, std::string_view operation);
  Status finish_aborted_preparation(const UpdateSafety& safety, std::uint64_t operation);
  Result<UpdatePhase> snapshot_phase_after_deadline(const UpdateSafety& safety) const;
  Result<std::vector<PreparationParticipant>> prepared_participants(std::uint64_t operation) const;
  Result<std::vector<PreparationParticipant>> window_preparation_participants(std::string_view label) const;

  // ---- Acknowledgements and readiness ---------------------------------------
  Status acknowledge_participant_save(const UpdateSafety& safety, std::string_view label,
                                      std::string_view operation, std::string_view participant,
                                      std::uint64_t revision, bool success);
  bool renderer_drain_matches(std::string_view label, std::string_view operation, const OwnerIdentity& participant,
                              std::uint64_t revision) const;
  Status acknowledge_renderer_drain(const UpdateSafety& safety, std::string_view label,
                                    std::string_view operation, std::string_view participant,
                                    std::uint64_t revision, std::string_view challenge);
  Status acknowledge_sticker_target(const UpdateSafety& safety, std::string_view operation,
                                    std::string_view label, std::uint64_t handle, std::string_view challenge);
  Status verify_sticker_inventory(std::string_view operation, const LiveStickerHandles& live) const;
  Result<WaitingReasons> runtime_waiting_reasons(const UpdateSafety& safety, std::uint64_t operation,
                                                 const std::optional<LiveStickerHandles>& live) const;
  Status runtime_installation_ready(const UpdateSafety& safety, std::uint64_t operation,
                                    const LiveStickerHandles& live) const;
};

class RuntimeWindowInventory {
 public:
  explicit RuntimeWindowInventory(const UpdateSafety& safety) : safety_(safety) {}

  const UpdateSafety& safety() const { return safety_; }

  // The held inventory lock. Leaving its scope by an exception poisons the
  // inventory for good.
  class Locked {
   public:
    Locked(Locked&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Locked(const Locked&) = delete;
    ~Locked() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    InventoryRecord* operator->() { return &owner_->record_; }
    InventoryRecord& operator*() { return owner_->record_; }
    void unlock() {
      if (lock_.owns_lock()) lock_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class RuntimeWindowInventory;
    Locked(RuntimeWindowInventory* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    RuntimeWindowInventory* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };
  // None when the lock is poisoned.
  std::optional<Locked> lock();

  // A window exists (built, or its page started or finished loading). A
  // known label changes nothing unless preparation records exist, which it
  // then drops (its page reloaded); a new one is registered (the main
  // window also gets the image-editor document role) and drops them too.
  // Errors: kUntrackedWindow, "UPDATE_PREPARATION_POISONED", or
  // "UPDATE_PREPARATION_" and the coordinator's error name. `notice` is
  // filled when the pages must be told of a dropped preparation.
  Status observe(std::string_view label, std::optional<CancelNotice>* notice = nullptr);
  // The window with this label is gone. Never fails.
  void destroyed(std::string_view label, std::optional<CancelNotice>* notice = nullptr);
  // The identity of the tracked window `label`; a window created again has
  // a new one, so a record made for the old window no longer matches.
  std::optional<WindowIdentity> find(std::string_view label);
  // Label and identity of every tracked window, in label order.
  std::vector<std::pair<std::string, WindowIdentity>> windows();
  // Marks the lock as lost, as an exception inside it would.
  void poison_for_test();

 private:
  UpdateSafety safety_;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  InventoryRecord record_;
};

}  // namespace vexlo::update_safety
