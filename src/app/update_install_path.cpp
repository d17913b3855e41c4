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

#include "shell_internal.h"
#include "udf_desktop.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/image_editor/user_library.h"
#include "vexlo/nle/jobs/job_registry.h"
#include "vexlo/nle/reels/reels_commands.h"
#include "vexlo/nle/reels/reels_update.h"
#include "vexlo/nle/saving/install_holds.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/webcam/webcam_update_hold.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/supervisor_gate.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/preferences_owner.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/editor_install_steps.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/update_exit_handoff.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;
using Text = Result<void, std::string>;
using HoldResult = Result<std::unique_ptr<us::InstallHold>, std::string>;

std::string preflight_code(const us::UpdateSafetyError& error) { return us::error_code_text("UPDATE_PREFLIGHT_", error); }

// Label to native handle and registry identity of the windows kept.
struct InventoryEntry {
  std::uint64_t handle = 0;
  us::WindowIdentity identity;
  bool operator==(const InventoryEntry& other) const {
    return handle == other.handle && identity.token == other.identity.token && identity.id == other.identity.id;
  }
};
using WindowInventory = std::map<std::string, InventoryEntry>;

bool is_overlay(std::string_view label) { return label.size() >= 8 && label.substr(0, 8) == "overlay-"; }

Result<WindowInventory, std::string> collect_window_inventory(Shell& shell, us::RuntimeWindowInventory& inventory,
                                                              bool overlays_only) {
  auto handles = make_shell_udf_desktop(shell)->live_window_handles();
  if (!handles) return std::move(handles).error();
  auto locked = inventory.lock();
  if (!locked) return std::string("UPDATE_PREFLIGHT_RUNTIME_POISONED");
  WindowInventory out;
  for (const auto& [label, handle] : *handles) {
    if (overlays_only && !is_overlay(label)) continue;
    auto identity = (*locked)->lookup_window_identity(label);
    if (!identity) return preflight_code(identity.error());
    out[label] = {handle, *identity};
  }
  return out;
}

// The window inventories taken once the owners are held and again after
// every step: a window re-created meanwhile (same label, new identity or
// X11 window) is caught.
class InventoryHold final : public us::InstallHold {
 public:
  InventoryHold(Shell& shell, std::shared_ptr<us::RuntimeWindowInventory> inventory, bool overlays,
                WindowInventory first)
      : shell_(shell), inventory_(std::move(inventory)), overlays_(overlays), first_(std::move(first)) {}
  Text check_after_preflight() override {
    auto again = collect_window_inventory(shell_, *inventory_, overlays_);
    if (!again) return std::move(again).error();
    if (*again != first_)
      return std::string(overlays_ ? "UPDATE_PREFLIGHT_OVERLAY_WINDOW_REPLACED" : "UPDATE_PREFLIGHT_LIVE_WINDOW_REPLACED");
    return {};
  }

 private:
  Shell& shell_;
  std::shared_ptr<us::RuntimeWindowInventory> inventory_;
  bool overlays_;
  WindowInventory first_;
};

us::InstallStep inventory_step(Shell& shell, std::shared_ptr<us::RuntimeWindowInventory> inventory, bool overlays) {
  return [&shell, inventory = std::move(inventory), overlays]() -> HoldResult {
    auto first = collect_window_inventory(shell, *inventory, overlays);
    if (!first) return std::move(first).error();
    return std::unique_ptr<us::InstallHold>(new InventoryHold(shell, inventory, overlays, std::move(*first)));
  };
}

// The preferences held as their strict save left them, checked again at exit.
class PreferencesHold final : public us::InstallHold {
 public:
  explicit PreferencesHold(std::unique_ptr<settings::PreferencesCloseHold> hold) : hold_(std::move(hold)) {}
  Text check_before_install() override { return hold_->check(); }

 private:
  std::unique_ptr<settings::PreferencesCloseHold> hold_;
};

// The recorder frozen for the operation: no recording or window step of one
// may start, and the last recording's teardown stays proved until the end.
class RecordingWorkerHold final : public us::InstallHold {
 public:
  explicit RecordingWorkerHold(us::UpdateSafety safety) : safety_(std::move(safety)) {}
  Text check_before_install() override {
    if (auto checked = hold.check(safety_); !checked.ok()) return checked.error().message;
    return {};
  }
  recording_session::RecordingWorkerUpdateHold hold;

 private:
  us::UpdateSafety safety_;
};

us::InstallStep recording_worker_step(std::shared_ptr<recording_session::VideoRecordingState> state,
                                      us::UpdateSafety safety, std::uint64_t operation) {
  return [state = std::move(state), safety = std::move(safety), operation]() -> HoldResult {
    auto held = std::make_unique<RecordingWorkerHold>(safety);
    if (auto frozen = held->hold.hold(state->supervisor, safety, operation); !frozen.ok())
      return frozen.error().message.empty() ? frozen.error().code : frozen.error().message;
    return std::unique_ptr<us::InstallHold>(std::move(held));
  };
}

// The recording camera frozen for the operation: no spool, recording or
// camera window may start until the freeze is lifted.
class CameraHold final : public us::InstallHold {
 public:
  explicit CameraHold(std::shared_ptr<recording_session::VideoRecordingState> state) : state_(std::move(state)) {}
  ~CameraHold() override { recording_session::clear_update_close(state_->camera); }

 private:
  std::shared_ptr<recording_session::VideoRecordingState> state_;
};

us::InstallStep camera_step(std::shared_ptr<recording_session::VideoRecordingState> state, std::uint64_t operation) {
  return [state = std::move(state), operation]() -> HoldResult {
    if (auto frozen = recording_session::prepare_update_close(state->camera, operation); !frozen.ok())
      return frozen.error().message.empty() ? frozen.error().code : frozen.error().message;
    return std::unique_ptr<us::InstallHold>(new CameraHold(state));
  };
}

// The user library held as its strict save left it, checked again at exit.
class LibraryHold final : public us::InstallHold {
 public:
  explicit LibraryHold(std::unique_ptr<image_editor::LibraryCloseHold> hold) : hold_(std::move(hold)) {}
  Text check_before_install() override { return hold_->check(); }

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
Result<PreflightInputs, std::string> read_prepared_operation(commands::App& app, us::RuntimeWindowInventory& inventory,
                                                             std::uint64_t operation) {
  PreflightInputs in;
  in.operation = operation;
  for (const std::string& label : app.host().window_labels()) in.live.insert(label);
  {
    auto locked = inventory.lock();
    if (!locked) return std::string("UPDATE_PREFLIGHT_RUNTIME_POISONED");
    const auto& prepared = (*locked)->prepared;
    if (!prepared || prepared->operation != operation) return std::string("UPDATE_PREFLIGHT_StaleOwner");
    in.participants = prepared->participants;
    for (const std::string& label : in.live) {
      auto found = (*locked)->windows.find(label);
      if (found == (*locked)->windows.end()) return std::string("UPDATE_PREFLIGHT_StaleWindow");
      in.identities[label] = found->second;
    }
  }
  for (std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{1}}) {
    const auto count = std::count_if(in.participants.begin(), in.participants.end(),
                                     [kind](const us::PreparationParticipant& p) { return p.kind == kind; });
    if (count == 0) return std::string("UPDATE_PREFLIGHT_NATIVE_OWNER_MISSING");
    if (count > 1) return std::string("UPDATE_PREFLIGHT_NATIVE_OWNER_DUPLICATE");
  }
  return in;
}

const us::PreparationParticipant& native_participant(const PreflightInputs& in, std::uint8_t kind) {
  return *std::find_if(in.participants.begin(), in.participants.end(),
                       [kind](const us::PreparationParticipant& p) { return p.kind == kind; });
}

// Step 12: the preparation covered exactly the live windows, each still
// the window it covered.
Text check_window_scope(const us::ClosePlan& plan, const PreflightInputs& in) {
  std::set<std::string> scope;
  for (const us::ClosePlanWindow& w : plan.windows) {
    scope.insert(w.label);
    auto live = in.identities.find(w.label);
    if (live == in.identities.end() || !(live->second.token == w.identity.token) || live->second.id != w.identity.id)
      return std::string("UPDATE_PREFLIGHT_WINDOW_SCOPE_CHANGED");
  }
  if (scope != in.live) return std::string("UPDATE_PREFLIGHT_WINDOW_SCOPE_CHANGED");
  return {};
}

// The document holds the preparation asks of the editor window: its
// editor project or its reels project, whichever owner the participant is.
std::vector<us::InstallStep> document_steps(commands::App& app, const PreflightInputs& in) {
  std::vector<us::InstallStep> steps;
  const nle::NleSavingServices saving = nle::nle_saving_services(app);
  for (const us::PreparationParticipant& p : in.participants) {
    if (p.kind != 2 || !p.window_label || *p.window_label != nle::kEditorWindowLabel) continue;
    const nle::PreparationWitness witness{*p.window_label, p.owner, p.operation, p.revision};
    bool reels = false;
    if (saving.owners) {
      std::lock_guard lock(saving.owners->reels_mutex());
      for (const auto& [key, entry] : saving.owners->reels_entries())
        reels = reels || (entry.owner && entry.owner->registration() == p.owner);
    }
    if (reels) steps.push_back(nle::reels::reels_document_close_step(nle::reels::reels_services(app), in.operation, witness));
    else steps.push_back(nle::nle_document_close_step(saving, in.operation, {*p.window_label, witness}));
  }
  return steps;
}

class ProgramInstallPath final : public us::UpdateInstallPath {
 public:
  explicit ProgramInstallPath(Shell& shell) : shell_(shell) {}

  Text run_update_install(std::uint64_t operation, us::GuardianLauncher& guardian) override {
    commands::App& app = shell_.app();
    auto safety = app.states().get<us::UpdateSafety>();
    if (!safety) return std::string("UPDATE_PREFLIGHT_SAFETY_MISSING");
    std::unique_ptr<us::InstallPreflight> preflight;
    Text result = run(app, *safety, operation, guardian, preflight);
    auto phase = safety->snapshot_update_phase();
    if (phase && phase->is(us::UpdatePhase::Name::Installing, operation)) {
      // Past the point of no return: every hold stays until the process ends.
      kept_ = std::move(preflight);
      return result;
    }
    preflight.reset();
    if (!result) cancel(app, *safety, operation);
    return result;
  }

 private:
  // Cancelled as the page's cancel does it, on the interface thread: the
  // preparation's records dropped, the overlays released and the pages
  // told. Its own result is of no interest.
  static void cancel(commands::App& app, const us::UpdateSafety& safety, std::uint64_t operation) {
    auto commands = app.states().get<us::PreparationCommands>();
    if (!commands) {
      (void)safety.cancel_update_preparation(operation);
      return;
    }
    const us::UpdatePreparationCancelArgs args{std::to_string(operation)};
    auto cancelled = app.main_loop().call([&] { return commands->update_preparation_cancel("main", args).ok(); },
                                          std::chrono::seconds(10));
    if (!cancelled.ok()) (void)safety.cancel_update_preparation(operation);
  }

  Text run(commands::App& app, const us::UpdateSafety& safety, std::uint64_t operation, us::GuardianLauncher& guardian,
           std::unique_ptr<us::InstallPreflight>& held) {
    auto inventory = app.states().get<us::RuntimeWindowInventory>();
    if (!inventory) return std::string("UPDATE_PREFLIGHT_RUNTIME_MISSING");
    auto in = read_prepared_operation(app, *inventory, operation);
    if (!in) return std::move(in).error();
    auto preferences = app.states().get<settings::PreferencesUpdateOwner>();
    auto settings_state = app.states().get<settings::SettingsState>();
    if (!preferences || !settings_state) return std::string("UPDATE_PREFLIGHT_SETTINGS_MISSING");
    auto library = app.states().get<image_editor::EditorUserLibraryOwner>();
    if (!library) return std::string("UPDATE_PREFLIGHT_LIBRARY_MISSING");
    if (!app.states().get<AppState>()) return std::string("UPDATE_PREFLIGHT_APP_STATE_MISSING");
    auto nle_state = app.states().get<nle::NleState>();
    if (!nle_state) return std::string("UPDATE_PREFLIGHT_NLE_STATE_MISSING");

    std::vector<us::InstallStep> steps;
    steps.push_back(nle::nle_window_inventory_step(nle::nle_saving_services(app),
                                                   std::make_shared<nle::NleWindowInventoryHold>()));
    const us::PreparationParticipant prefs = native_participant(*in, 0);
    steps.push_back([preferences, settings_state, prefs]() -> HoldResult {
      auto hold = preferences->prepare_close(settings_state->documents, prefs);
      if (!hold) return std::move(hold).error();
      return std::unique_ptr<us::InstallHold>(new PreferencesHold(std::move(*hold)));
    });
    const us::PreparationParticipant shared_library = native_participant(*in, 1);
    steps.push_back([library, shared_library]() -> HoldResult {
      auto hold = library->prepare_close({shared_library.owner, shared_library.operation, shared_library.revision});
      if (!hold) return std::move(hold).error();
      return std::unique_ptr<us::InstallHold>(new LibraryHold(std::move(*hold)));
    });
    if (auto recording = app.states().get<recording_session::VideoRecordingState>()) {
      steps.push_back(recording_worker_step(recording, safety, operation));
      steps.push_back(camera_step(recording, operation));
    }
    if (auto webcam = app.states().get<nle::WebcamSection>())
      steps.push_back(nle::nle_webcam_inventory_step(webcam, safety, operation));
    steps.push_back(inventory_step(shell_, inventory, false));
    steps.push_back(inventory_step(shell_, inventory, true));
    for (us::InstallStep& step : document_steps(app, *in)) steps.push_back(std::move(step));
    if (auto standalone = app.states().get<us::StandaloneGate>()) steps.push_back(us::standalone_inventory_step(standalone));
    steps.push_back(us::jobs_inventory_step(nle_state->update_gate()));

    auto plan = safety.plan_update_close(operation);
    if (!plan) return preflight_code(plan.error());
    VX_TRY(check_window_scope(*plan, *in));
    auto holds = us::run_install_preflight(steps);
    if (!holds) return std::move(holds).error();
    held = std::make_unique<us::InstallPreflight>(std::move(*holds));
    auto desktop = make_shell_udf_desktop(shell_);
    {
      // Handles are read on the interface thread, before the lock is taken.
      auto handles = desktop->live_window_handles();
      if (!handles) return std::move(handles).error();
      auto locked = inventory->lock();
      if (!locked) return std::string("UPDATE_PREFLIGHT_RUNTIME_POISONED");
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
    handoff.plan = std::move(*plan);
    handoff.coverage = *coverage;
    if (auto data = local_app_data_dir()) {
      handoff.expected_folder = data->string();
      handoff.guardian_root = data->string();
    }
    handoff.guardian = &guardian;
    // The capture overlays stay pinned to this operation until the hand-off
    // returns: no capture can start while the guardian starts.
    std::optional<capture::OverlayUpdatePin> pin;
    if (auto gate = app.states().get<capture::OverlayUpdateGate>()) {
      const std::string operation_text = std::to_string(operation);
      handoff.pin_overlays = [gate, operation_text, &pin]() -> Text {
        auto pinned = gate->pin_overlay_update(operation_text);
        if (!pinned.ok()) return pinned.error().code;
        pin.emplace(std::move(*pinned));
        return {};
      };
      handoff.check_overlays_pinned = [gate, &pin]() -> Text {
        if (auto still = gate->verify_overlay_update_pin(*pin); !still.ok()) return still.error().code;
        return {};
      };
    }
    handoff.verify_exit_scope = [&held] { return held->check_before_install(); };
    handoff.request_exit = [&app] { request_app_exit(app); };
    handoff.log = [](std::string_view line) {
      runtime::record_native_stderr_line(line);
      std::cerr << line << '\n';
    };
    return us::hand_off_update_exit(handoff);
  }

  Shell& shell_;
  std::unique_ptr<us::InstallPreflight> kept_;
};

}  // namespace

void install_update_install_path(Shell& shell) {
  shell.app().states().manage<us::UpdateInstallPath>(std::make_shared<ProgramInstallPath>(shell));
}

}  // namespace vexlo::app
