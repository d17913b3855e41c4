// The update preflight and the exit hand-off, assembled from the program's
// owners: the last gate before the program hands itself to the update
// guardian. It proves against live state that every window, document and
// setting is what the saved preparation acknowledged, holds them all, and
// hands over. Any doubt cancels the preparation and lets every hold go, so
// the program stays as usable as it was.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "owned_media_update_hold.h"
#include "presentation_update_hold.h"
#include "recording_update_holds.h"
#include "shell_internal.h"
#include "udf_desktop.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/image_editor/document_close_hold.h"
#include "vexlo/image_editor/user_library.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/reels/reels_commands.h"
#include "vexlo/nle/reels/reels_update.h"
#include "vexlo/nle/saving/install_holds.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/webcam/webcam_update_hold.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/preferences_owner.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/all_owner_preparation.h"
#include "vexlo/update_safety/editor_install_steps.h"
#include "vexlo/update_safety/preflight_scope.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/update_exit_handoff.h"
#include "vexlo/update_safety/window_inventory.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;
using HoldResult = Result<std::unique_ptr<us::InstallHold>>;

constexpr std::string_view kNleDocumentSlot = "nle document";
constexpr std::string_view kReelsDocumentSlot = "reels document";

Error preflight_code(const Error& error) { return us::error_code("UPDATE_PREFLIGHT_", error); }

// Every web view window's native handle and registry identity; a window
// whose native window is gone is left out, so the scope check sees it
// missing.
Result<us::LiveWindowInventory> collect_live_window_inventory(us::UdfDesktop& desktop,
                                                              us::RuntimeWindowInventory& inventory) {
  VX_ASSIGN_OR_RETURN(auto handles, desktop.live_window_handles());
  auto locked = inventory.lock();
  if (!locked) return code_only("UPDATE_PREFLIGHT_RUNTIME_POISONED");
  us::LiveWindowInventory out;
  for (const auto& [label, handle] : handles) {
    auto identity = (*locked)->lookup_window_identity(label);
    if (!identity) return preflight_code(identity.error());
    out[label] = {handle, *identity};
  }
  return out;
}

// Whether the toolkit still has a realised native window with the handle,
// asked afresh on the interface thread.
Result<us::NativeWindowExists> native_window_check(us::UdfDesktop& desktop) {
  VX_ASSIGN_OR_RETURN(auto handles, desktop.live_window_handles());
  std::set<std::uint64_t> alive;
  for (const auto& [label, handle] : handles) alive.insert(handle);
  return us::NativeWindowExists([alive](std::uint64_t handle) { return alive.count(handle) > 0; });
}

// The capture overlays among the live windows.
std::vector<us::LiveWindow> live_overlays(const us::LiveWindowInventory& live) {
  std::vector<us::LiveWindow> out;
  for (const auto& [label, entry] : live)
    if (us::is_overlay_label(label)) out.push_back({label, entry.handle, entry.identity.id});
  return out;
}

// The overlays the checked window scope recorded; the registry's window id
// is unique per window, so it is also the overlay's mark.
us::OverlayInventory recorded_overlays(const us::OwnershipSnapshot& snapshot) {
  us::OverlayInventory out;
  for (const auto& [label, entry] : snapshot.inventory)
    if (us::is_overlay_label(label)) out[label] = {entry.handle, entry.identity.id, entry.identity.id};
  return out;
}

// The preferences held as their strict save left them, checked again at exit.
class PreferencesHold final : public us::InstallHold {
 public:
  explicit PreferencesHold(std::unique_ptr<settings::PreferencesCloseHold> hold) : hold_(std::move(hold)) {}
  Status check_before_install() override { return hold_->check(); }

 private:
  std::unique_ptr<settings::PreferencesCloseHold> hold_;
};

// The user library held as its strict save left it, checked again at exit.
class LibraryHold final : public us::InstallHold {
 public:
  explicit LibraryHold(std::unique_ptr<image_editor::LibraryCloseHold> hold) : hold_(std::move(hold)) {}
  Status check_before_install() override { return hold_->check(); }

 private:
  std::unique_ptr<image_editor::LibraryCloseHold> hold_;
};

struct PreflightInputs {
  std::uint64_t operation = 0;
  std::vector<us::PreparationParticipant> participants;
  std::set<std::string> live;
  std::map<std::string, us::WindowIdentity> identities;
};

// Steps 3 to 6: the live windows all tracked, the prepared operation this
// one, one preferences and one library participant.
Result<PreflightInputs> read_prepared_operation(commands::App& app, us::RuntimeWindowInventory& inventory,
                                                std::uint64_t operation) {
  PreflightInputs in;
  in.operation = operation;
  for (const std::string& label : app.host().window_labels()) in.live.insert(label);
  {
    auto locked = inventory.lock();
    if (!locked) return code_only("UPDATE_PREFLIGHT_RUNTIME_POISONED");
    const auto& prepared = (*locked)->prepared;
    if (!prepared || prepared->operation != operation) return code_only("UPDATE_PREFLIGHT_StaleOwner");
    in.participants = prepared->participants;
    for (const std::string& label : in.live) {
      auto found = (*locked)->windows.find(label);
      if (found == (*locked)->windows.end()) return code_only("UPDATE_PREFLIGHT_StaleWindow");
      in.identities[label] = found->second;
    }
  }
  for (std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{1}}) {
    const auto count = std::count_if(in.participants.begin(), in.participants.end(),
                                     [kind](const us::PreparationParticipant& p) { return p.kind == kind; });
    if (count == 0) return code_only("UPDATE_PREFLIGHT_NATIVE_OWNER_MISSING");
    if (count > 1) return code_only("UPDATE_PREFLIGHT_NATIVE_OWNER_DUPLICATE");
  }
  return in;
}

const us::PreparationParticipant& native_participant(const PreflightInputs& in, std::uint8_t kind) {
  return *std::find_if(in.participants.begin(), in.participants.end(),
                       [kind](const us::PreparationParticipant& p) { return p.kind == kind; });
}

// Step 12: the preparation covered exactly the live windows, each still
// the window it covered.
Status check_window_scope(const us::ClosePlan& plan, const PreflightInputs& in) {
  std::set<std::string> scope;
  for (const us::ClosePlanWindow& w : plan.windows) {
    scope.insert(w.label);
    auto live = in.identities.find(w.label);
    if (live == in.identities.end() || !(live->second.token == w.identity.token) || live->second.id != w.identity.id)
      return code_only("UPDATE_PREFLIGHT_WINDOW_SCOPE_CHANGED");
  }
  if (scope != in.live) return code_only("UPDATE_PREFLIGHT_WINDOW_SCOPE_CHANGED");
  return {};
}

// The open document owners of each host kind, each list copied under its
// own lock: the image editor's documents, the editor's project and its
// reels project. A retired owner is no longer open.
std::vector<us::DocumentOwnerEntry> nle_owner_list(std::mutex& mutex,
                                                   const std::map<std::string, nle::saving::NleWindowOwner>& entries) {
  std::lock_guard lock(mutex);
  std::vector<us::DocumentOwnerEntry> owners;
  for (const auto& [label, entry] : entries)
    if (!entry.retired && entry.owner) owners.push_back({label, entry.window, entry.owner->registration()});
  return owners;
}

Status check_hosts(commands::App& app, ProgramStates& program_states, const std::vector<us::ClosePlanWindow>& scope, const PreflightInputs& in) {
  std::vector<us::DocumentOwnerEntry> editor, nle_owners, reels;
  if (auto registry = program_states.editor_documents) {
    VX_ASSIGN_OR_RETURN(auto listed, image_editor::snapshot_editor_document_registry(*registry));
    editor = std::move(listed);
  }
  if (const nle::saving::NleSavingServices saving = nle::saving::nle_saving_services(app, program_states, program_states, program_states); saving.owners) {
    nle_owners = nle_owner_list(saving.owners->mutex(), saving.owners->entries());
    reels = nle_owner_list(saving.owners->reels_mutex(), saving.owners->reels_entries());
  }
  VX_TRY(us::check_document_hosts(us::kHostEditor, scope, in.participants, editor));
  VX_TRY(us::check_document_hosts(us::kHostNle, scope, in.participants, nle_owners));
  VX_TRY(us::check_document_hosts(us::kHostReels, scope, in.participants, reels));
  return {};
}

// Every covered window's document held in the set: an image-editor
// document per window, the editor's project, its reels project. The
// completeness the exit requires is set from what was attached.
Status attach_documents(commands::App& app, ProgramStates& program_states, us::AllOwnerPreparation& set, const PreflightInputs& in) {
  auto registry = program_states.editor_documents;
  VX_ASSIGN_OR_RETURN(auto requests,
                      us::plan_document_requests(set.snapshot().windows, in.participants, registry != nullptr));
  std::size_t editors = 0, nle_requests = 0, reels_requests = 0;
  const std::size_t before = set.holds();
  bool nle_held = false, reels_held = false;
  for (const us::DocumentRequest& r : requests) {
    const us::PreparationParticipant& p = r.participant;
    const nle::saving::PreparationWitness witness{p.window_label.value_or(""), p.owner, p.operation, p.revision};
    if (r.kind == us::kHostEditor) {
      VX_TRY(set.attach("editor document " + r.window.label, "EDITOR_DOCUMENT_CLOSE_WRONG_OPERATION",
                        image_editor::editor_document_close_step(registry, in.operation, r)));
      ++editors;
    } else if (r.kind == us::kHostNle) {
      VX_TRY(set.attach(std::string(kNleDocumentSlot), "NLE_DOCUMENT_CLOSE_WRONG_OPERATION",
                        nle::saving::nle_document_close_step(nle::saving::nle_saving_services(app, program_states, program_states, program_states), in.operation,
                                                     {r.window.label, witness})));
      ++nle_requests;
      nle_held = true;
    } else if (r.kind == us::kHostReels) {
      VX_TRY(set.attach(std::string(kReelsDocumentSlot), "REELS_DOCUMENT_CLOSE_WRONG_OPERATION",
                        nle::reels::reels_document_close_step(nle::reels::reels_services(app, program_states, program_states, program_states, program_states), in.operation, witness)));
      ++reels_requests;
      reels_held = true;
    }
  }
  // A step that found nothing to hold attached its slot empty.
  const bool all_held = set.holds() - before == editors + nle_requests + reels_requests;
  set.set_documents_complete({all_held, nle_requests == 0 || (nle_requests == 1 && nle_held && all_held),
                              reels_requests == 0 || (reels_requests == 1 && reels_held && all_held)});
  return {};
}

// The capture overlays stay pinned to the operation until the hand-off
// returns: no capture can start while the guardian starts. Without the
// overlays' gate there is nothing to pin.
class ProgramExitHooks final : public us::ExitHandoffHooks {
 public:
  ProgramExitHooks(commands::App& app, ProgramStates& program_states, us::AllOwnerPreparation& held,
                   std::string operation)
      : app_(app),
        program_states_(program_states),
        held_(held),
        gate_(program_states.overlay_update_gate),
        operation_(std::move(operation)) {}

  Result<void> verify_exit_scope() override { return held_.verify_exit_scope(); }

  Result<void> pin_overlays() override {
    if (!gate_) return {};
    auto pinned = gate_->pin_overlay_update(operation_);
    if (!pinned.ok()) return code_only(pinned.error().code);
    pin_.emplace(std::move(*pinned));
    return {};
  }

  Result<void> check_overlays_pinned() override {
    if (!gate_) return {};
    if (auto still = gate_->verify_overlay_update_pin(*pin_); !still.ok()) return code_only(still.error().code);
    return {};
  }

  void request_exit() override { request_app_exit(app_, program_states_); }

  void log(std::string_view line) override {
    runtime::record_native_stderr_line(line);
    std::cerr << line << '\n';
  }

 private:
  commands::App& app_;
  ProgramStates& program_states_;
  us::AllOwnerPreparation& held_;
  std::shared_ptr<capture::OverlayUpdateGate> gate_;
  std::string operation_;
  std::optional<capture::OverlayUpdatePin> pin_;
};

class ProgramInstallPath final : public us::UpdateInstallPath {
 public:
  explicit ProgramInstallPath(Shell& shell) : shell_(shell) {}

  Status run_update_install(std::uint64_t operation, us::GuardianLauncher& guardian) override {
    commands::App& app = shell_.app();
    ProgramStates& program_states = shell_.states();
    auto safety = program_states.update_safety;
    if (!safety) return code_only("UPDATE_PREFLIGHT_SAFETY_MISSING");
    std::unique_ptr<us::AllOwnerPreparation> set;
    Status result = run(app, *safety, operation, guardian, set);
    auto phase = safety->snapshot_update_phase();
    if (phase && phase->is(us::UpdatePhase::Name::Installing, operation)) {
      // Past the point of no return: every hold stays until the process ends.
      if (set) set->keep_until_exit();
      kept_ = std::move(set);
      return result;
    }
    // The set cancels the preparation as it lets its holds go; before it
    // existed there is only the preparation to cancel.
    if (set) set.reset();
    else if (!result) cancel(app, *safety, operation);
    return result;
  }

 private:
  // Cancelled as the page's cancel does it, on the interface thread: the
  // preparation's records dropped, the overlays released and the pages
  // told. Its own result is of no interest.
  void cancel(commands::App& app, const us::UpdateSafety& safety, std::uint64_t operation) {
    ProgramStates& program_states = shell_.states();
    auto commands = program_states.preparation_commands;
    if (!commands) {
      (void)safety.cancel_update_preparation(operation);
      return;
    }
    const us::UpdatePreparationCancelArgs args{std::to_string(operation)};
    auto cancelled = app.main_loop().call([&] { return commands->update_preparation_cancel("main", args).ok(); },
                                          platform::MainLoopLimit::preparation_cancel);
    if (!cancelled.ok()) (void)safety.cancel_update_preparation(operation);
  }

  // Steps 8 and 9: the editor window frozen, then the set built with the
  // preferences and library guards and the freeze moved into it.
  Result<std::unique_ptr<us::AllOwnerPreparation>> begin_set(
      commands::App& app, const us::UpdateSafety& safety, const PreflightInputs& in,
      std::shared_ptr<settings::PreferencesUpdateOwner> preferences,
      std::shared_ptr<settings::SettingsState> settings_state,
      std::shared_ptr<image_editor::EditorUserLibraryOwner> library) {
    ProgramStates& program_states = shell_.states();
    VX_ASSIGN_OR_RETURN(auto window_freeze,
                        nle::saving::nle_window_inventory_step(nle::saving::nle_saving_services(app, program_states, program_states, program_states),
                                                       std::make_shared<nle::saving::NleWindowInventoryHold>())());
    const us::PreparationParticipant prefs = native_participant(in, 0);
    const us::PreparationParticipant shared_library = native_participant(in, 1);
    us::AllOwnerGuards guards;
    guards.settings = [preferences, settings_state, prefs]() -> HoldResult {
      VX_ASSIGN_OR_RETURN(auto hold, preferences->prepare_close(settings_state->documents, prefs));
      return std::unique_ptr<us::InstallHold>(new PreferencesHold(std::move(hold)));
    };
    guards.library = [library, shared_library]() -> HoldResult {
      VX_ASSIGN_OR_RETURN(
          auto hold, library->prepare_close({shared_library.owner, shared_library.operation, shared_library.revision}));
      return std::unique_ptr<us::InstallHold>(new LibraryHold(std::move(hold)));
    };
    VX_ASSIGN_OR_RETURN(auto set,
                        us::begin_all_owner_preparation(safety, in.operation, prefs, shared_library, guards,
                                                        [this, &app, safety](std::uint64_t op) { cancel(app, safety, op); }));
    auto frozen = std::make_shared<std::unique_ptr<us::InstallHold>>(std::move(window_freeze));
    VX_TRY((set)->attach("nle window", "NLE_UPDATE_WINDOW_ALREADY_HELD",
                         [frozen]() -> HoldResult { return std::move(*frozen); }));
    return set;
  }

  // Steps 13 to 20: the live windows and overlays checked against the
  // scope, the document hosts and every covered document held, and both
  // inventories taken again.
  Status hold_windows_and_documents(commands::App& app, us::UdfDesktop& desktop, us::RuntimeWindowInventory& inventory,
                                    us::AllOwnerPreparation& set, const PreflightInputs& in) {
    ProgramStates& program_states = shell_.states();
    const std::vector<us::ClosePlanWindow>& scope = set.snapshot().windows;
    auto inventory_checked = [&]() -> Result<us::OwnershipSnapshot> {
      VX_ASSIGN_OR_RETURN(auto live, collect_live_window_inventory(desktop, inventory));
      VX_ASSIGN_OR_RETURN(auto exists, native_window_check(desktop));
      return us::verify_live_window_scope(in.operation, scope, std::move(live), exists);
    };
    VX_ASSIGN_OR_RETURN(auto first, inventory_checked());
    const us::OverlayInventory recorded = recorded_overlays(first);
    VX_ASSIGN_OR_RETURN(auto overlays, us::check_overlay_scope(in.operation, live_overlays(first.inventory), recorded));
    VX_TRY(check_hosts(app, program_states, scope, in));
    VX_TRY(attach_documents(app, program_states, set, in));
    VX_ASSIGN_OR_RETURN(auto again, collect_live_window_inventory(desktop, inventory));
    VX_TRY(us::check_overlays_unreplaced(overlays, in.operation, live_overlays(again), recorded));
    VX_ASSIGN_OR_RETURN(auto exists, native_window_check(desktop));
    return us::recheck_live_window_inventory(first, in.operation, scope, std::move(again), exists);
  }

  // The close token of a document hold the set keeps, if any.
  static const nle::saving::NleCloseToken* held_document(const us::AllOwnerPreparation& set, std::string_view slot) {
    const auto* hold = dynamic_cast<const nle::saving::SavedDocumentCloseHold*>(set.hold_in(slot));
    return hold ? &hold->token() : nullptr;
  }

  // Steps 21 to 25: every producer frozen, and the saved packages' media
  // held against the documents their closes hold.
  Status hold_producers(commands::App& app, const us::UpdateSafety& safety, us::AllOwnerPreparation& set,
                               std::uint64_t operation, vexlo::jobs::JobRegistry& nle_state) {
    ProgramStates& program_states = shell_.states();
    if (auto recording = program_states.video_recording) {
      VX_TRY(set.attach(std::string(us::kRecordingWorkerSlot), "RECORDING_WORKER_CLOSE_ALREADY_HELD",
                        recording_worker_step(recording, safety, operation)));
      VX_TRY(set.attach(std::string(us::kRecordingWebcamSlot), "RECORDING_WEBCAM_ALREADY_HELD",
                        camera_step(app, shell_.states(), recording, safety, operation)));
    }
    // Every media hold keeps the grant store locked until the install; they
    // share one load of it.
    auto grants = std::make_shared<InstallGrantStore>();
    if (const nle::saving::NleCloseToken* reels = held_document(set, kReelsDocumentSlot))
      VX_TRY(set.attach("reels owned media", "REELS_OWNED_MEDIA_ALREADY_HELD",
                        reels_owned_media_step(*reels, safety, operation, grants)));
    if (auto presentation = program_states.presentation_section)
      VX_TRY(set.attach("modern presentation", "PRESENTATION_PRODUCER_ALREADY_HELD",
                        modern_presentation_step(presentation, safety, operation)));
    if (auto recording = program_states.video_recording)
      VX_TRY(set.attach("quick media", "QUICK_MEDIA_ALREADY_HELD", quick_media_step(recording, safety, operation)));
    // Without an editor owner the latest presentation project saved for the
    // update is held as saved, on its share of the same load.
    const nle::saving::NleSavingServices saving = nle::saving::nle_saving_services(app, program_states, program_states, program_states);
    if (!saving.owners || nle_owner_list(saving.owners->mutex(), saving.owners->entries()).empty())
      VX_TRY(set.attach("legacy presentation", "PRESENTATION_LEGACY_ALREADY_HELD",
                        legacy_presentation_step(app, program_states, safety, operation, grants)));
    if (auto standalone = program_states.standalone_gate)
      VX_TRY(set.attach("nle standalone", "NLE_UPDATE_STANDALONE_ALREADY_HELD", us::standalone_inventory_step(standalone)));
    if (const nle::saving::NleCloseToken* editor = held_document(set, kNleDocumentSlot))
      return hold_editor_project(set, *editor, safety, operation, nle_state, grants);
    // No editor project: the job table is frozen on its own.
    return set.attach("nle jobs", "NLE_UPDATE_JOBS_ALREADY_HELD", us::jobs_inventory_step(nle_state.update_gate()));
  }

  // The held editor project checked against the package its last update
  // save selected, then its jobs frozen and its media held against it.
  static Status hold_editor_project(us::AllOwnerPreparation& set, const nle::saving::NleCloseToken& editor,
                                    const us::UpdateSafety& safety, std::uint64_t operation, vexlo::jobs::JobRegistry& nle_state,
                                    const std::shared_ptr<InstallGrantStore>& grants) {
    VX_ASSIGN_OR_RETURN(auto selection, saved_nle_selection(*grants));
    VX_TRY(set.attach("nle jobs", "NLE_UPDATE_JOBS_ALREADY_HELD",
                      nle_jobs_step(&editor, std::move(selection), nle_state.update_gate())));
    return set.attach("presentation owned media", "PRESENTATION_OWNED_MEDIA_ALREADY_HELD",
                      editor_owned_media_step(editor, safety, operation, grants));
  }

  Status run(commands::App& app, const us::UpdateSafety& safety, std::uint64_t operation,
             us::GuardianLauncher& guardian, std::unique_ptr<us::AllOwnerPreparation>& set) {
    ProgramStates& program_states = shell_.states();
    auto inventory = program_states.window_inventory;
    if (!inventory) return code_only("UPDATE_PREFLIGHT_RUNTIME_MISSING");
    VX_ASSIGN_OR_RETURN(auto in, read_prepared_operation(app, *inventory, operation));
    auto preferences = program_states.preferences_owner;
    auto settings_state = program_states.settings;
    if (!preferences || !settings_state) return code_only("UPDATE_PREFLIGHT_SETTINGS_MISSING");
    auto library = program_states.editor_library;
    if (!library) return code_only("UPDATE_PREFLIGHT_LIBRARY_MISSING");
    if (!program_states.app_state) return code_only("UPDATE_PREFLIGHT_APP_STATE_MISSING");
    auto nle_state = program_states.nle;
    if (!nle_state) return code_only("UPDATE_PREFLIGHT_NLE_STATE_MISSING");

    VX_ASSIGN_OR_RETURN(auto begun, begin_set(app, safety, in, preferences, settings_state, library));
    set = std::move(begun);
    if (auto webcam = program_states.nle_webcam_section)
      VX_TRY(set->attach("nle webcam", "NLE_UPDATE_WEBCAM_ALREADY_HELD",
                         vexlo::nle::webcam::nle_webcam_inventory_step(webcam, safety, operation)));
    VX_TRY(check_window_scope(set->snapshot(), in));
    auto desktop = make_shell_udf_desktop(shell_);
    VX_TRY(hold_windows_and_documents(app, *desktop, *inventory, *set, in));
    VX_TRY(hold_producers(app, safety, *set, operation, *nle_state));
    VX_TRY(set->check_after_attach());
    {
      // Handles are read on the interface thread, before the lock is taken.
      auto handles = desktop->live_window_handles();
      VX_TRY(handles);
      auto locked = inventory->lock();
      if (!locked) return code_only("UPDATE_PREFLIGHT_RUNTIME_POISONED");
      us::LiveStickerHandles stickers;
      for (const std::string& label : (*locked)->sticker_target_labels())
        if (auto found = handles->find(label); found != handles->end()) stickers[label] = found->second;
      if (auto ready = (*locked)->runtime_installation_ready(safety, operation, stickers); !ready)
        return preflight_code(ready.error());
    }
    auto coverage = safety.verify_update_coverage();
    if (!coverage) return preflight_code(coverage.error());

    us::ExitHandoff handoff;
    handoff.desktop = desktop.get();
    handoff.safety = safety;
    handoff.operation = operation;
    handoff.plan = set->snapshot();
    handoff.coverage = *coverage;
    if (auto data = local_app_data_dir()) {
      handoff.expected_folder = data->string();
      handoff.guardian_root = data->string();
    }
    handoff.guardian = &guardian;
    handoff.hooks = std::make_shared<ProgramExitHooks>(app, shell_.states(), *set, std::to_string(operation));
    return us::hand_off_update_exit(handoff);
  }

  Shell& shell_;
  std::unique_ptr<us::AllOwnerPreparation> kept_;
};

}  // namespace

void install_update_install_path(Shell& shell) {
  shell.states().update_install_path = std::make_shared<ProgramInstallPath>(shell);
}

}  // namespace vexlo::app
