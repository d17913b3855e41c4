/*
 * Runs the commands that start, watch, cancel and answer an update preparation, and turns registry
 * errors into command replies. Begin freezes the overlays, opens the operation, registers the
 * sticker targets and a deadline check, then asks the native owners and the pages. The pages
 * answer through the acknowledgement commands, while status reports what is still awaited. The
 * inventory lock guards the shared record; cancel events are noted under it and sent after its
 * release. The owner and overlay pointers are used without a null test, so non-null ones must be
 * in place before begin runs.
 */
#include "vexlo/update_safety/preparation_commands.h"

#include <map>
#include <set>

namespace vexlo::update_safety {
namespace {

using K = UpdateSafetyError::Kind;
constexpr const char* kWrongCaller = "UPDATE_PREPARATION_WRONG_CALLER";

using Phase = UpdatePhase::Name;
constexpr const char* kPoisoned = "UPDATE_PREPARATION_POISONED";
constexpr const char* kHwndMissing = "UPDATE_PREPARATION_STICKER_HWND_MISSING";
constexpr const char* kStickerPrepareEvent = "vexlo:sticker-db-prepare";

// Both overloads go through preparation_error, so a registry kind and a ready-made error reach the
// caller in the same form.
Error code(K kind) { return preparation_error(safety_error(kind)); }
Error code(const Error& error) { return preparation_error(error); }

JsonText null_reply() { return JsonText{"null"}; }

// What the preparation still waits for, by waiting code (0..9).
constexpr std::string_view kWaitingNames[] = {"settings_save",     "library_save",     "editor_save", "nle_save",
                                              "reels_save",        "presentation_save", "sticker_database",
                                              "nle_renderer",      "integration_coverage", "window_inventory"};
// These two are positions in kWaitingNames that the status command inserts itself. The table's
// order also has to agree with the role codes from preparation_owner_roles, so an entry cannot be
// moved alone.
constexpr std::uint8_t kWaitingCoverage = 8;
constexpr std::uint8_t kWaitingInventory = 9;

}  // namespace

Status read_json(const json::Node& node, UpdatePreparationCancelArgs& out) {
  return json::RecordReader("UpdatePreparationCancelArgs").required("operationId", out.operationId).read(node);
}

Status read_json(const json::Node& node, UpdatePreparationAckArgs& out) {
  return json::RecordReader("UpdatePreparationAckArgs")
      .required("operationId", out.operationId)
      .required("participantId", out.participantId)
      .required("revision", out.revision)
      .required("success", out.success)
      .read(node);
}

// closeOperationId is not the update operation: it hands back the challenge that renderer_drain
// put into the prepare event.
Status read_json(const json::Node& node, NleRendererUpdateAckArgs& out) {
  return json::RecordReader("NleRendererUpdateAckArgs")
      .required("operationId", out.operationId)
      .required("participantId", out.participantId)
      .required("revision", out.revision)
      .required("closeOperationId", out.closeOperationId)
      .read(node);
}

// windowGeneration is the window id written as decimal text, just as the prepare event sent it,
// and it is compared as text.
Status read_json(const json::Node& node, StickerDatabaseUpdateAckArgs& out) {
  return json::RecordReader("StickerDatabaseUpdateAckArgs")
      .required("operationId", out.operationId)
      .required("windowGeneration", out.windowGeneration)
      .required("challenge", out.challenge)
      .read(node);
}

std::shared_ptr<NativeOwner> unbuilt_settings_owner() {
  return std::make_shared<UnbuiltNativeOwner>("UPDATE_PREPARATION_SETTINGS_OWNER_MISSING");
}

std::shared_ptr<NativeOwner> unbuilt_library_owner() {
  return std::make_shared<UnbuiltNativeOwner>("UPDATE_PREPARATION_LIBRARY_OWNER_MISSING");
}

// safety_ is read from inventory_, so inventory must not be null and the class has to declare
// inventory_ before safety_, because members are initialised in declaration order. The watchdog
// callback captures this, so the object must stay at its address for as long as a check can run.
PreparationCommands::PreparationCommands(std::shared_ptr<RuntimeWindowInventory> inventory,
                                         std::shared_ptr<PreparationHost> host, bool watchdog_thread)
    : inventory_(std::move(inventory)),
      safety_(inventory_->safety()),
      host_(std::move(host)),
      watchdog_([safety = safety_] { return safety.now(); },
                [this](std::uint64_t operation) { deadline_check(operation); }, watchdog_thread) {}

void PreparationCommands::set_native_owners(std::shared_ptr<NativeOwner> settings, std::shared_ptr<NativeOwner> library) {
  settings_owner_ = std::move(settings);
  library_owner_ = std::move(library);
}

void PreparationCommands::set_overlay_control(std::shared_ptr<OverlayControl> overlay) { overlay_ = std::move(overlay); }

void PreparationCommands::log(std::string_view event, json::Value data) const { host_->log(event, std::move(data)); }

void PreparationCommands::send_cancel(const std::vector<std::string>& labels, std::string_view operation) const {
  PreparationHost& host = *host_;
  send_preparation_cancel_events(
      [&host](std::string_view label, std::string_view event, const json::Value& payload) {
        return host.emit(label, event, payload);
      },
      labels, operation);
}

// The result is dropped because the callers already have another outcome to report or no one to
// report to. The cancel command calls the overlay itself and does return a failure.
void PreparationCommands::clear_overlay(std::string_view operation) const { (void)overlay_->clear_operation(operation); }

// The acknowledgement commands call this after their lambda has returned, so the inventory lock is
// no longer held while the overlay and the pages are told.
void PreparationCommands::notify_cancel(const CancelNotice& notice) {
  clear_overlay(notice.operation);
  send_cancel(notice.labels, notice.operation);
}

void PreparationCommands::log_acknowledgement(std::string_view event, std::string_view category,
                                              std::string_view label, std::string_view outcome,
                                              std::string_view operation_id) {
  log(event, describe_acknowledgement(category, label, outcome, operation_id));
}

// An empty map means that no sticker window is open; nullopt means that one is open but has no
// usable handle. Callers must keep the two apart. Both of them collect the handles before they
// take the inventory lock.
std::optional<LiveStickerHandles> PreparationCommands::open_sticker_windows() const {
  LiveStickerHandles live;
  for (const std::string& label : host_->open_windows()) {
    if (!is_sticker_window_label(label)) continue;
    auto handle = host_->native_handle(label);
    if (!handle || *handle == 0) return std::nullopt;
    live.emplace(label, *handle);
  }
  return live;
}

// ---- Begin ---------------------------------------------------------------------------

namespace {

// The open sticker windows with their handles, identities and fresh
// challenges; the main window must be among them.
Result<std::vector<StickerTarget>> sticker_targets(PreparationHost& host, InventoryRecord& record,
                                                   const std::vector<std::string>& labels) {
  std::vector<StickerTarget> targets;
  bool main_seen = false;
  for (const std::string& label : labels) {
    // Other windows are skipped without a handle check, so an editor window lacking a handle does
    // not stop the sticker part.
    if (!is_sticker_window_label(label)) continue;
    auto handle = host.native_handle(label);
    if (!handle || *handle == 0) return code_only(kHwndMissing);
    auto identity = record.lookup_window_identity(label);
    if (!identity) return code(identity.error());
    auto challenge = host.new_challenge();
    // A challenge is drawn for each target inside the loop, so an answer is tied to one window and
    // one preparation.
    if (!challenge) return code_only("UPDATE_PREPARATION_STICKER_CHALLENGE_UNAVAILABLE");
    main_seen = main_seen || label == "main";
    targets.push_back(StickerTarget{label, *challenge, *identity, *handle});
  }
  // Other sticker windows do not make up for a missing main window, and an empty label list ends
  // here too.
  if (!main_seen) return code_only("UPDATE_PREPARATION_STICKER_MAIN_MISSING");
  return targets;
}

// The settings and library owners save before any page is asked.
Status prepare_native_owners(NativeOwner& settings, NativeOwner& library,
                             const std::vector<PreparationParticipant>& participants) {
  for (const PreparationParticipant& p : participants) {
    // Window owners are asked later by event. Of the rest, kind 0 goes to the settings owner and
    // any other kind to the library owner. The first failure ends the loop, and begin_preparation
    // holds the inventory lock throughout.
    if (p.kind == 2) continue;
    NativeOwner& owner = p.kind == 0 ? settings : library;
    VX_TRY(owner.prepare(p));
  }
  return {};
}

// A sticker window whose page was never built (the main window of a
// program opened straight into the editor, or only in the tray) or does not
// listen yet holds no sticker state at all: nothing of it can be
// half-written, and no page would ever answer, so its target is answered
// here with its own challenge instead of leaving the preparation to its
// deadline.
Status notify_sticker_targets(PreparationHost& host, InventoryRecord& record, const UpdateSafety& safety,
                              const std::string& text, const std::vector<StickerTarget>& targets) {
  for (const StickerTarget& t : targets) {
    if (!host.page_listens(t.label, kStickerPrepareEvent)) {
      // This is the same call that a page's own answer leads to, so the target must already be
      // registered when this function runs.
      if (auto acked = record.acknowledge_sticker_target(safety, text, t.label, t.handle, t.challenge); !acked)
        return code(acked.error());
      host.log("sticker-ack-without-page", json::Value{{"operationId", text}, {"window", t.label}});
      continue;
    }
    json::Value payload{{"operationId", text}, {"windowGeneration", std::to_string(t.window.id)},
                        {"challenge", t.challenge}};
    // Stopping here can leave earlier pages already asked, which is why the caller answers a
    // failure with cancel events and not just an abort.
    if (!host.emit(t.label, kStickerPrepareEvent, payload))
      return code_only("UPDATE_PREPARATION_STICKER_NOTIFY_FAILED");
  }
  return {};
}

// The editor window's one owner drains its renderer; the challenge is the
// close operation it answers with.
Result<json::Value> renderer_drain(PreparationHost& host, InventoryRecord& record, const UpdateSafety& safety,
                                   std::uint64_t operation, const std::vector<const PreparationParticipant*>& group) {
  // The drain is registered under one owner id and one revision, so zero or two participants would
  // leave it unclear which to use.
  if (group.size() != 1) return code_only("UPDATE_PREPARATION_NLE_OWNER_COUNT");
  auto challenge = host.new_challenge();
  if (!challenge) return code_only("UPDATE_PREPARATION_NLE_CHALLENGE_UNAVAILABLE");
  const PreparationParticipant& editor = *group.front();
  // Registered before the event is emitted, so the renderer's answer cannot arrive ahead of the
  // record it has to match.
  if (auto drained = record.register_renderer_drain(safety, operation, operation_id_text(editor.owner.id),
                                                    editor.revision, *challenge);
      !drained)
    return code(drained.error());
  return json::Value(*challenge);
}

// Each window with participants hears of them in one event.
Status notify_window_owners(PreparationHost& host, InventoryRecord& record, const UpdateSafety& safety,
                            std::uint64_t operation, const std::string& text,
                            const std::vector<PreparationParticipant>& participants) {
  // The groups hold pointers into participants, which stays unchanged for the length of this call.
  // Two participants in one window become one event with two entries, and participants without a
  // label are left out.
  std::map<std::string, std::vector<const PreparationParticipant*>> groups;
  for (const PreparationParticipant& p : participants)
    if (p.window_label) groups[*p.window_label].push_back(&p);
  for (const auto& [label, group] : groups) {
    // Stays null in the payload for windows other than the one labelled kNleEditorLabel.
    json::Value close = nullptr;
    if (label == kNleEditorLabel) {
      VX_ASSIGN_OR_RETURN(auto drain, renderer_drain(host, record, safety, operation, group));
      close = std::move(drain);
    }
    json::Value owners = json::Value::array();
    for (const PreparationParticipant* p : group)
      owners.push_back(json::Value{{"id", operation_id_text(p->owner.id)}, {"revision", p->revision}});
    json::Value payload{{"operationId", text}, {"participants", owners}, {"closeOperationId", close}};
    if (!host.emit(label, kUpdatePrepareEvent, payload))
      return code_only("UPDATE_PREPARATION_NOTIFY_FAILED");
  }
  return {};
}

}  // namespace


CommandOutcome PreparationCommands::update_preparation_begin(std::string_view caller) {
  if (caller != "main") return code_only(kWrongCaller);
  // Logged before the attempt, so a rejected begin still leaves its request in the log.
  log("preparation-requested", json::Value::object());
  auto begun = begin_preparation();
  if (!begun) {
    json::Value record{{"stage", "begin"}, {"reason", rejection_reason(text_of_error(begun.error()))}};
    // Native work still running refuses the begin; which work it was is
    // what support needs to know (the labels are the program's own texts).
    if (begun.error().code == preparation_error_code(safety_error(K::ResourceBusy)))
      if (auto labels = safety_.active_lease_labels(); labels) {
        json::Value busy = json::Value::array();
        for (const std::string& label : *labels) busy.push_back(label);
        record["busyWith"] = std::move(busy);
      }
    log("preparation-rejected", std::move(record));
    return std::move(begun).error();
  }
  const std::string text = operation_id_text(*begun);
  log("preparation-started", json::Value{{"operationId", text}});
  // The reply is a quoted JSON string and not a number, in the same text form that the other
  // commands take back as operationId.
  return JsonText{json::quote(text)};
}

Result<std::uint64_t> PreparationCommands::begin_preparation() {
  // Declared outside the lambda so that it outlives the inventory lock and can be released at a
  // chosen point after it. The handle may be null, hence the tests before bind and commit.
  std::unique_ptr<OverlayFreezeHandle> freeze;
  {
    VX_ASSIGN_OR_RETURN(auto frozen, overlay_->begin_freeze());
    freeze = std::move(frozen);
  }
  // Read once and used for both the runtime preparation and the sticker targets, so both work from
  // the same list of windows.
  const std::vector<std::string> labels = host_->open_windows();
  std::optional<CancelNotice> cancel;
  // The lambda holds the inventory lock until it returns. Failures leave through it with cancel
  // filled in where pages need to be told, and the sending happens further down without the lock.
  auto outcome = [&]() -> Result<std::uint64_t> {
    auto locked = inventory_->lock();
    if (!locked) return code_only(kPoisoned);
    InventoryRecord& record = **locked;
    auto begun = record.begin_runtime_preparation(safety_, labels, UpdateSafety::kPreparationDeadlineMs);
    if (!begun) return code(begun.error());
    const std::uint64_t operation = begun->operation;
    const std::string text = operation_id_text(operation);
    // The result is ignored so that the error which caused the abort is the one returned.
    auto abort = [&] { (void)record.abort_runtime_preparation(safety_, text); };
    // Pages already asked (or about to be) hear of the abort.
    auto abort_and_cancel = [&] {
      // The labels are copied out first, because they come from the same record that the abort
      // then changes.
      cancel = CancelNotice{text, record.sticker_target_labels()};
      abort();
    };

    // The freeze began before an operation existed, so it gets its id here. No page has been asked
    // yet, and a plain abort is enough.
    if (freeze)
      if (auto bound = freeze->bind(text); !bound) {
        abort();
        return std::move(bound).error();
      }

    auto targets = sticker_targets(*host_, record, labels);
    if (!targets) {
      abort();
      return std::move(targets).error();
    }
    // Registration has to precede the notices: a window without a listening page is acknowledged
    // during them, and that needs its target on record.
    if (auto registered = record.register_sticker_targets(safety_, operation, *targets); !registered) {
      abort();
      return code(registered.error());
    }

    // One check at the deadline, on the registry's clock.
    const std::uint64_t now = safety_.now().value_or(0);
    // The due time is reckoned from a clock read made after the operation began, so the check does
    // not fall before the operation's own deadline. An unreadable clock counts as 0. Without a
    // timer the preparation is not started at all.
    if (!watchdog_.schedule(operation, now + UpdateSafety::kPreparationDeadlineMs)) {
      abort();
      return code_only("UPDATE_PREPARATION_TIMER_UNAVAILABLE");
    }

    // The steps run in order and a failed one skips the rest. From here on failures use
    // abort_and_cancel, since a page may have been asked already.
    Status asked = prepare_native_owners(*settings_owner_, *library_owner_, begun->participants);
    if (asked) asked = notify_sticker_targets(*host_, record, safety_, text, *targets);
    if (asked) asked = notify_window_owners(*host_, record, safety_, operation, text, begun->participants);
    if (!asked) {
      abort_and_cancel();
      return std::move(asked).error();
    }

    auto phase = safety_.snapshot_update_phase();
    if (!phase) return code(phase.error());
    // The owners and notices above take time, so the operation may have ended meanwhile. Saved is
    // accepted beside Preparing, as the answers may already be complete by now.
    if (!phase->is(Phase::Preparing, operation) && !phase->is(Phase::Saved, operation)) {
      abort_and_cancel();
      return code_only("UPDATE_PREPARATION_EXPIRED_BEFORE_NOTIFY");
    }
    // Committed last, so a failure in an earlier step finds the freeze still uncommitted.
    if (freeze)
      if (auto committed = freeze->commit(); !committed) {
        abort_and_cancel();
        return std::move(committed).error();
      }
    return operation;
  }();
  // A failed begin releases the freeze before the pages hear of it.
  freeze.reset();
  // Sent after the lambda has given up the inventory lock.
  if (cancel) send_cancel(cancel->labels, cancel->operation);
  return outcome;
}

// ---- The watchdog's check ----------------------------------------------------------------

void PreparationCommands::deadline_check(std::uint64_t operation) {
  // The call is made for its effect on the phase as well as its result. The comparison picks out a
  // time-out, so an operation aborted for another reason is still cleaned up below but not logged
  // as a missed deadline.
  auto enforced = safety_.enforce_preparation_deadline(operation);
  const bool timed_out = !enforced && enforced.error() == core_error(PreparationError::aborted(
                                                              AbortReason::simple(AbortReason::Kind::TimedOut)));
  auto phase = safety_.snapshot_update_phase();
  // A check that comes late does nothing: if it was scheduled for operation 5 and the phase now
  // belongs to 6, or 5 has reached Saved, it returns here.
  if (!phase || !phase->is(Phase::Aborted, operation)) return;
  const std::string text = operation_id_text(operation);
  if (timed_out) log("preparation-deadline", json::Value{{"operationId", text}});
  std::vector<std::string> labels;
  {
    auto locked = inventory_->lock();
    if (!locked) return;
    // The labels are taken before the challenges are cleared, and both happen under one lock. The
    // overlay and the pages are told after the block ends.
    labels = (*locked)->sticker_target_labels();
    (*locked)->clear_sticker_challenges();
  }
  clear_overlay(text);
  send_cancel(labels, text);
}

// ---- Status and cancel ------------------------------------------------------------------

CommandOutcome PreparationCommands::update_preparation_status(std::string_view caller) {
  if (caller != "main") return code_only(kWrongCaller);
  const std::optional<LiveStickerHandles> live = open_sticker_windows();
  PreparationStatusView view;
  std::vector<std::string> pending;
  {
    auto locked = inventory_->lock();
    if (!locked) return code_only(kPoisoned);
    InventoryRecord& record = **locked;
    // The deadline is applied before the phase is read, so a status request does not depend on the
    // watchdog having run.
    auto phase = record.snapshot_phase_after_deadline(safety_);
    if (!phase) return code(phase.error());
    auto missing = safety_.missing_coverage_boundaries();
    if (!missing) return code(missing.error());
    view.phase = std::string(phase_name(phase->name));
    // Idle has no operation, and the reply then carries null as operationId.
    if (phase->name != Phase::Idle) view.operation = operation_id_text(phase->operation);
    for (std::uint8_t index : *missing) view.missing_boundaries.emplace_back(coverage_boundary_name(index));
    // The test of live stands before *live is read. A sticker window without a handle therefore
    // makes the installation unavailable, even when the phase is Saved and no boundary is missing.
    view.installation_available = phase->name == Phase::Saved && missing->empty() && live &&
                                  record.runtime_installation_ready(safety_, phase->operation, *live).ok();
    if (phase->name == Phase::Preparing || phase->name == Phase::Saved) {
      std::set<std::uint8_t> codes;
      // Reasons that cannot be read are reported as window_inventory, so the caller does not
      // mistake the failure for having nothing left to wait for.
      if (auto reasons = record.runtime_waiting_reasons(safety_, phase->operation, live); reasons) {
        codes = reasons->codes;
        pending = reasons->sticker_labels;
      } else {
        codes.insert(kWaitingInventory);
      }
      if (!missing->empty()) codes.insert(kWaitingCoverage);
      // Created even when codes is empty, so Preparing and Saved give a waitingFor array, possibly
      // empty, and the other phases leave the key out. Codes {2, 8} become editor_save and
      // integration_coverage, in that order.
      view.waiting.emplace();
      for (std::uint8_t c : codes)
        if (c < std::size(kWaitingNames)) view.waiting->emplace_back(kWaitingNames[c]);
    }
  }
  // A record comes back when the view or the pending labels call for a log entry, so repeated
  // polling need not write a line each time.
  if (auto record = status_log_.record_preparation_status_change(view, pending))
    log("preparation-status", std::move(*record));

  json::Writer w;
  w.begin_object();
  w.member("phase", view.phase);
  w.key("operationId");
  if (view.operation) w.string(*view.operation);
  else w.null();
  w.key("missingBoundaries").begin_array();
  for (const std::string& name : view.missing_boundaries) w.string(name);
  w.end_array();
  w.member("installationAvailable", view.installation_available);
  if (view.waiting) {
    w.key("waitingFor").begin_array();
    for (const std::string& name : *view.waiting) w.string(name);
    w.end_array();
  }
  w.end_object();
  return JsonText{w.take()};
}

CommandOutcome PreparationCommands::update_preparation_cancel(std::string_view caller,
                                                              const UpdatePreparationCancelArgs& args) {
  if (caller != "main") return code_only(kWrongCaller);
  std::vector<std::string> labels;
  {
    auto locked = inventory_->lock();
    if (!locked) return code_only(kPoisoned);
    InventoryRecord& record = **locked;
    // Taken before the abort, so the pages can still be told once the preparation's records are
    // gone.
    labels = record.sticker_target_labels();
    if (auto aborted = record.abort_runtime_preparation(safety_, args.operationId); !aborted) {
      // A preparation that already ended (deadline, failed acknowledgement,
      // window change) is finished here instead of refused.
      auto phase = safety_.snapshot_update_phase();
      if (!phase) return code(phase.error());
      // Both the phase and the id must fit: a cancel of an operation that has already timed out
      // ends normally, while one naming a different operation gets the abort's own error.
      if (!(phase->name == Phase::Aborted && operation_id_text(phase->operation) == args.operationId))
        return code(aborted.error());
      if (auto finished = record.finish_aborted_preparation(safety_, phase->operation); !finished)
        return code(finished.error());
    }
  }
  VX_TRY(overlay_->clear_operation(args.operationId));
  send_cancel(labels, args.operationId);
  log("preparation-cancelled", json::Value::object());
  return null_reply();
}

// ---- Acknowledgements ----------------------------------------------------------------------

CommandOutcome PreparationCommands::update_preparation_ack(std::string_view caller,
                                                           const UpdatePreparationAckArgs& args) {
  log_acknowledgement("command-received", "editor_ack", caller, "received", args.operationId);
  std::optional<CancelNotice> cancel;
  // The lambda gives the command a single exit: its early returns drop the lock, and the cancel
  // notice and result line below then run for accepted and denied answers alike.
  auto outcome = [&]() -> CommandOutcome {
    auto locked = inventory_->lock();
    if (!locked) return code_only(kPoisoned);
    InventoryRecord& record = **locked;
    auto acked = record.acknowledge_participant_save(safety_, caller, args.operationId, args.participantId,
                                                     args.revision, args.success);
    if (acked) return null_reply();
    // A refused answer may also find the preparation aborted. In that case the notice is built
    // from the phase's operation, not from the caller's argument, and the labels are read before
    // the record is finished.
    auto phase = safety_.snapshot_update_phase();
    if (phase && phase->name == Phase::Aborted) {
      cancel = CancelNotice{operation_id_text(phase->operation), record.sticker_target_labels()};
      (void)record.finish_aborted_preparation(safety_, phase->operation);
    }
    // The caller gets the refusal of its own answer even when the cleanup above succeeded.
    return code(acked.error());
  }();
  if (cancel) notify_cancel(*cancel);
  log_acknowledgement("command-result", "editor_ack", caller, outcome ? "accepted" : "denied", args.operationId);
  return outcome;
}

CommandOutcome PreparationCommands::nle_renderer_update_ack(std::string_view caller,
                                                            const NleRendererUpdateAckArgs& args) {
  auto locked = inventory_->lock();
  if (!locked) return code_only(kPoisoned);
  // The caller's label goes along with the ids, so the record can hold the answer against the
  // window it came from as well as the challenge.
  auto acked = (*locked)->acknowledge_renderer_drain(safety_, caller, args.operationId, args.participantId,
                                                     args.revision, args.closeOperationId);
  if (!acked) return code(acked.error());
  return null_reply();
}

CommandOutcome PreparationCommands::sticker_database_update_ack(std::string_view caller,
                                                                const StickerDatabaseUpdateAckArgs& args) {
  log_acknowledgement("command-received", "sticker_ack", caller, "received", args.operationId);
  std::optional<CancelNotice> cancel;
  auto outcome = [&]() -> CommandOutcome {
    if (!is_sticker_window_label(caller)) return code_only("UPDATE_PREPARATION_STICKER_WRONG_CALLER");
    // The native handle is looked up from the caller's label and not taken from the arguments, so
    // a page cannot name another window's handle.
    auto handle = host_->native_handle(caller);
    if (!handle || *handle == 0) return code_only(kHwndMissing);
    const std::optional<LiveStickerHandles> live = open_sticker_windows();
    if (!live) return code_only(kHwndMissing);
    auto locked = inventory_->lock();
    if (!locked) return code_only(kPoisoned);
    InventoryRecord& record = **locked;
    auto identity = record.lookup_window_identity(caller);
    if (!identity) return code(identity.error());
    // A window made again under the same label has a new id: an answer carrying 12 is refused when
    // the label now stands for 15.
    if (std::to_string(identity->id) != args.windowGeneration)
      return code_only("UPDATE_PREPARATION_STICKER_STALE_GENERATION");
    // An answer for any other operation than the prepared one changes
    // nothing: it must not drop the current preparation's sticker set.
    if (!record.prepared || operation_id_text(record.prepared->operation) != args.operationId)
      return code(K::StaleOwner);
    if (auto verified = record.verify_sticker_inventory(args.operationId, *live); !verified) {
      // The sticker windows changed since begin: the preparation is given up.
      cancel = CancelNotice{args.operationId, record.sticker_target_labels()};
      // The notice above has already copied the labels, so clearing the challenges does not lose
      // the list of pages to tell.
      record.clear_sticker_challenges();
      (void)record.abort_runtime_preparation(safety_, args.operationId);
      return code(verified.error());
    }
    // Reached once the generation, operation and sticker inventory have all matched. The challenge
    // is then checked together with the live handle read at the start of this command.
    auto acked = record.acknowledge_sticker_target(safety_, args.operationId, caller, *handle, args.challenge);
    if (!acked) return code(acked.error());
    return null_reply();
  }();
  if (cancel) notify_cancel(*cancel);
  log_acknowledgement("command-result", "sticker_ack", caller, outcome ? "accepted" : "denied", args.operationId);
  return outcome;
}

// ---- Requests the document owners answer -------------------------------------------------

std::optional<PreparationParticipant> PreparationCommands::pending_request(std::string_view label,
                                                                         std::string_view operation_id) {
  // A failed lock, no preparation, a different operation and a window without a participant all
  // give nullopt, so the caller cannot tell them apart.
  auto locked = inventory_->lock();
  if (!locked) return std::nullopt;
  const InventoryRecord& record = **locked;
  if (!record.prepared || operation_id_text(record.prepared->operation) != operation_id) return std::nullopt;
  // The first participant with this label is returned as a copy, which stays valid after the lock
  // is released.
  for (const PreparationParticipant& p : record.prepared->participants)
    if (p.window_label && *p.window_label == label) return p;
  return std::nullopt;
}

Result<PreparationParticipant> PreparationCommands::editor_prepare_participant(std::string_view label,
                                                                               std::string_view owner_id,
                                                                               std::string_view operation_id,
                                                                               std::uint64_t revision) {
  auto locked = inventory_->lock();
  // These refusals use the editor's own codes and do not pass through preparation_error.
  if (!locked) return code_only("EDITOR_WINDOW_POISONED");
  auto participants = (*locked)->window_preparation_participants(label);
  if (!participants) return code_only("EDITOR_WINDOW_UNTRACKED");
  // Owner, operation and revision must all agree. A request for revision 4 when the participant
  // was prepared at 5 is stale, even though the window and owner are the same.
  for (const PreparationParticipant& p : *participants)
    if (operation_id_text(p.owner.id) == owner_id && operation_id_text(p.operation) == operation_id &&
        p.revision == revision)
      return p;
  return code_only("EDITOR_PREPARATION_STALE");
}

}  // namespace vexlo::update_safety
