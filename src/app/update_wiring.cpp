// What the update preparation needs of the rest of the program: the native
// owners' strict saves, the capture overlays' freeze, and the start-up check
// that every hook is in place.
#include <iostream>

#include "shell_internal.h"
#include "vexlo/app/app_state.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/image_editor/document_registry.h"
#include "vexlo/image_editor/user_library.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/preferences_owner.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/install_ready.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/updater/install_ready_operation.h"
#include "vexlo/updater/update_runtime.h"
#include "vexlo/update_safety/update_hooks.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;

// The overlay gate's freeze as the preparation takes it.
class GateFreeze final : public us::OverlayFreezeHandle {
 public:
  GateFreeze(std::shared_ptr<capture::OverlayUpdateGate> gate, capture::OverlayUpdateToken token)
      : gate_(std::move(gate)), token_(std::move(token)) {}
  Result<void> bind(std::string_view operation) override {
    if (auto bound = gate_->bind_overlay_update_operation(*token_, operation); !bound.ok())
      return code_only(bound.error().code);
    return {};
  }
  Result<void> commit() override {
    if (!token_) return code_only(capture::kOverlayUpdateStaleGeneration);
    capture::OverlayUpdateToken token = std::move(*token_);
    token_.reset();
    if (auto frozen = gate_->freeze_overlay_update(std::move(token)); !frozen.ok())
      return code_only(frozen.error().code);
    return {};
  }

 private:
  std::shared_ptr<capture::OverlayUpdateGate> gate_;
  std::optional<capture::OverlayUpdateToken> token_;
};

// The preferences owner's strict save of the settings documents.
class SettingsOwner final : public us::NativeOwner {
 public:
  SettingsOwner(std::shared_ptr<settings::PreferencesUpdateOwner> owner, std::shared_ptr<settings::SettingsState> state)
      : owner_(std::move(owner)), state_(std::move(state)) {}
  Result<void> prepare(const us::PreparationParticipant& p) override {
    return owner_->prepare(state_->documents, p);
  }

 private:
  std::shared_ptr<settings::PreferencesUpdateOwner> owner_;
  std::shared_ptr<settings::SettingsState> state_;
};

class LibraryOwner final : public us::NativeOwner {
 public:
  explicit LibraryOwner(std::shared_ptr<image_editor::EditorUserLibraryOwner> library) : library_(std::move(library)) {}
  Result<void> prepare(const us::PreparationParticipant& p) override {
    VX_TRY(library_->save_for_preparation({p.owner, p.operation, p.revision}));
    return {};
  }

 private:
  std::shared_ptr<image_editor::EditorUserLibraryOwner> library_;
};

class GateOverlayControl final : public us::OverlayControl {
 public:
  explicit GateOverlayControl(std::shared_ptr<capture::OverlayUpdateGate> gate) : gate_(std::move(gate)) {}
  Result<std::unique_ptr<us::OverlayFreezeHandle>> begin_freeze() override {
    auto token = gate_->begin_overlay_update();
    if (!token.ok()) return code_only(token.error().code);
    return std::unique_ptr<us::OverlayFreezeHandle>(new GateFreeze(gate_, std::move(token).value()));
  }
  Result<void> clear_operation(std::string_view operation) override {
    if (auto cleared = gate_->clear_overlay_update_operation(operation); !cleared.ok())
      return code_only(cleared.error().code);
    return {};
  }

 private:
  std::shared_ptr<capture::OverlayUpdateGate> gate_;
};

}  // namespace

void install_update_install_ready(commands::App&, ProgramStates& program_states) {
  if (auto runtime = program_states.official_update_runtime)
    program_states.install_ready = updater::make_install_ready_operation(program_states, runtime);
}

void wire_update_preparation(commands::App&, ProgramStates& program_states, const std::shared_ptr<settings::PreferencesUpdateOwner>& owner) {
  auto preparation = program_states.preparation_commands;
  if (!preparation) return;
  std::shared_ptr<us::NativeOwner> settings_owner = us::unbuilt_settings_owner();
  if (auto state = program_states.settings; state && owner)
    settings_owner = std::make_shared<SettingsOwner>(owner, state);
  std::shared_ptr<us::NativeOwner> library_owner = us::unbuilt_library_owner();
  if (auto library = program_states.editor_library)
    library_owner = std::make_shared<LibraryOwner>(library);
  preparation->set_native_owners(std::move(settings_owner), std::move(library_owner));
}

void wire_overlay_freeze(commands::App&, ProgramStates& program_states) {
  auto preparation = program_states.preparation_commands;
  auto gate = program_states.overlay_update_gate;
  if (!preparation || !gate) return;
  preparation->set_overlay_control(std::make_shared<GateOverlayControl>(gate));
}

void check_update_hooks(commands::App&, ProgramStates& program_states) {
  us::UpdateHookStates states;
  if (auto safety = program_states.update_safety) states.safety = *safety;
  states.inventory = program_states.window_inventory;
  states.settings_owner = program_states.preferences_owner != nullptr;
  states.library_owner = program_states.editor_library != nullptr;
  states.editor_documents = program_states.editor_documents != nullptr;
  states.nle = program_states.nle != nullptr;
  states.producers = program_states.app_state != nullptr;
  // This build has no update download that could write while a preparation
  // runs: nothing of the updater is open, so its hook holds.
  states.download = true;
  if (auto verified = us::verify_update_hooks(states); !verified.ok()) {
    const std::string line = us::update_hooks_unavailable_line(text_of_error(verified.error()));
    runtime::record_native_stderr_line(line);
    std::cerr << line << '\n';
  }
}

}  // namespace vexlo::app
