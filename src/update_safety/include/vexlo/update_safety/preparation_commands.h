#pragma once
// Bodies of the page commands that drive an update preparation. They take
// decoded arguments and answer with JSON text or a failure text; the command
// table rows (register_update_safety_commands) only decode and call them.
//
// They run on the main thread, one at a time, and hold the runtime window
// inventory's lock around their registry work; events and the overlay
// release happen after it is let go.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/json.h"
#include "vexlo/update_safety/deadline_watchdog.h"
#include "vexlo/update_safety/preparation_texts.h"
#include "vexlo/update_safety/status_log.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::update_safety {

// ---- Argument records ----------------------------------------------------------

struct UpdatePreparationCancelArgs {
  std::string operationId;
};
struct UpdatePreparationAckArgs {
  std::string operationId;
  std::string participantId;
  std::uint64_t revision = 0;
  bool success = false;
};
struct NleRendererUpdateAckArgs {
  std::string operationId;
  std::string participantId;
  std::uint64_t revision = 0;
  std::string closeOperationId;
};
struct StickerDatabaseUpdateAckArgs {
  std::string operationId;
  std::string windowGeneration;
  std::string challenge;
};

Status read_json(const json::Node& node, UpdatePreparationCancelArgs& out);
Status read_json(const json::Node& node, UpdatePreparationAckArgs& out);
Status read_json(const json::Node& node, NleRendererUpdateAckArgs& out);
Status read_json(const json::Node& node, StickerDatabaseUpdateAckArgs& out);

// ---- What the commands need of the program ------------------------------------------

// The capture overlays' update freeze: taken at begin, bound to the
// operation, committed at the end; dropping an uncommitted one releases it.
class OverlayFreezeHandle {
 public:
  virtual ~OverlayFreezeHandle() = default;
  virtual Result<void> bind(std::string_view operation) = 0;
  virtual Result<void> commit() = 0;
};

// The overlays' freeze and its clearing, once the program wired the gate.
class OverlayControl {
 public:
  virtual ~OverlayControl() = default;
  // None when there is nothing to freeze.
  virtual Result<std::unique_ptr<OverlayFreezeHandle>> begin_freeze() = 0;
  virtual Result<void> clear_operation(std::string_view operation) = 0;
};

// Before the overlay gate exists: no freeze is taken, nothing to clear.
class UnbuiltOverlayControl final : public OverlayControl {
 public:
  Result<std::unique_ptr<OverlayFreezeHandle>> begin_freeze() override {
    return std::unique_ptr<OverlayFreezeHandle>();
  }
  Result<void> clear_operation(std::string_view) override { return {}; }
};

// A native owner's strict save for its participant (it acknowledges itself).
class NativeOwner {
 public:
  virtual ~NativeOwner() = default;
  virtual Result<void> prepare(const PreparationParticipant& participant) = 0;
};

// An owner the program has not wired: the preparation is refused with
// `missing` ("UPDATE_PREPARATION_SETTINGS_OWNER_MISSING",
// "UPDATE_PREPARATION_LIBRARY_OWNER_MISSING").
class UnbuiltNativeOwner final : public NativeOwner {
 public:
  explicit UnbuiltNativeOwner(std::string missing) : missing_(std::move(missing)) {}
  Result<void> prepare(const PreparationParticipant&) override { return code_only(missing_); }

 private:
  std::string missing_;
};

std::shared_ptr<NativeOwner> unbuilt_settings_owner();
std::shared_ptr<NativeOwner> unbuilt_library_owner();

// The program's windows and diagnostics as the preparation reaches them.
class PreparationHost {
 public:
  virtual ~PreparationHost() = default;
  // An event to one window's page; false when it was not sent.
  virtual bool emit(std::string_view label, std::string_view event, const json::Value& payload) = 0;
  // Whether the window's page is built and listens to the event; a page not
  // built yet never hears it.
  virtual bool page_listens(std::string_view label, std::string_view event) {
    (void)label;
    (void)event;
    return true;
  }
  // Labels of the open web view windows.
  virtual std::vector<std::string> open_windows() = 0;
  // A window's native handle; none or 0 when it has none.
  virtual std::optional<std::uint64_t> native_handle(std::string_view label) = 0;
  virtual std::optional<std::string> new_challenge() = 0;
  // A diagnostics record of component "updater".
  virtual void log(std::string_view event, json::Value data) = 0;
};

// No program: no window is open or told, no record is kept; the challenges
// are random.
class UnbuiltPreparationHost : public PreparationHost {
 public:
  bool emit(std::string_view, std::string_view, const json::Value&) override { return false; }
  std::vector<std::string> open_windows() override { return {}; }
  std::optional<std::uint64_t> native_handle(std::string_view) override { return std::nullopt; }
  std::optional<std::string> new_challenge() override { return random_challenge(); }
  void log(std::string_view, json::Value) override {}
};

// A reply's JSON text (members in the order the protocol fixes).
struct JsonText {
  std::string text;
};
using CommandOutcome = Result<JsonText>;

class PreparationCommands {
 public:
  // `watchdog_thread` is off in tests that run the deadline checks
  // themselves (run_due).
  PreparationCommands(std::shared_ptr<RuntimeWindowInventory> inventory, std::shared_ptr<PreparationHost> host,
                      bool watchdog_thread = true);
  PreparationCommands(const PreparationCommands&) = delete;
  PreparationCommands& operator=(const PreparationCommands&) = delete;

  const UpdateSafety& safety() const { return safety_; }
  const std::shared_ptr<RuntimeWindowInventory>& inventory() const { return inventory_; }

  // Wired by the program once the owners and the overlay gate exist,
  // before any page can begin a preparation.
  void set_native_owners(std::shared_ptr<NativeOwner> settings, std::shared_ptr<NativeOwner> library);
  void set_overlay_control(std::shared_ptr<OverlayControl> overlay);

  CommandOutcome update_preparation_begin(std::string_view caller);
  CommandOutcome update_preparation_status(std::string_view caller);
  CommandOutcome update_preparation_cancel(std::string_view caller, const UpdatePreparationCancelArgs& args);
  CommandOutcome update_preparation_ack(std::string_view caller, const UpdatePreparationAckArgs& args);
  CommandOutcome nle_renderer_update_ack(std::string_view caller, const NleRendererUpdateAckArgs& args);
  CommandOutcome sticker_database_update_ack(std::string_view caller, const StickerDatabaseUpdateAckArgs& args);

  // The request the running preparation made of the window `label` under
  // `operation_id` (its participant), for a page that answers it with its
  // own save; none when no such request is pending.
  std::optional<PreparationParticipant> pending_request(std::string_view label, std::string_view operation_id);
  // The image editor's prepare step: the participant of the calling window
  // with this owner, operation and revision. Errors: "EDITOR_WINDOW_POISONED",
  // "EDITOR_WINDOW_UNTRACKED", "EDITOR_PREPARATION_STALE".
  Result<PreparationParticipant> editor_prepare_participant(std::string_view label, std::string_view owner_id,
                                                            std::string_view operation_id, std::uint64_t revision);
  // An acknowledgement's diagnostics record ("command-received" or
  // "command-result").
  void log_acknowledgement(std::string_view event, std::string_view category, std::string_view label,
                           std::string_view outcome, std::string_view operation_id);

  // A preparation dropped by a window change: the overlay operation is
  // cleared and the pages told.
  void notify_cancel(const CancelNotice& notice);
  // The watchdog's one check of an operation at its deadline.
  void deadline_check(std::uint64_t operation);
  DeadlineWatchdog& watchdog() { return watchdog_; }

 private:
  Result<std::uint64_t> begin_preparation();
  std::optional<LiveStickerHandles> open_sticker_windows() const;
  void log(std::string_view event, json::Value data) const;
  void send_cancel(const std::vector<std::string>& labels, std::string_view operation) const;
  void clear_overlay(std::string_view operation) const;

  std::shared_ptr<RuntimeWindowInventory> inventory_;
  UpdateSafety safety_;
  std::shared_ptr<PreparationHost> host_;
  std::shared_ptr<OverlayControl> overlay_ = std::make_shared<UnbuiltOverlayControl>();
  std::shared_ptr<NativeOwner> settings_owner_ = unbuilt_settings_owner();
  std::shared_ptr<NativeOwner> library_owner_ = unbuilt_library_owner();
  PreparationStatusLog status_log_;
  // Last: destroyed (its thread joined) before anything its checks use.
  DeadlineWatchdog watchdog_;
};

}  // namespace vexlo::update_safety
