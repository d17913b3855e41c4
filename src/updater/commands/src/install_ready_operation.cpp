#include "vexlo/updater/install_ready_operation.h"

#include <thread>

#include "vexlo/update_safety/errors.h"
#include "vexlo/update_safety/preparation_texts.h"
#include "vexlo/update_safety/update_exit_handoff.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/record_checks.h"

namespace vexlo::updater {
namespace {

// The guardian of one install ticket: the updater's launcher with the
// ticket's binding, as the exit hand-off starts it.
class TicketGuardian final : public update_safety::RunningGuardian {
 public:
  explicit TicketGuardian(std::unique_ptr<GuardianLaunch> launch) : launch_(std::move(launch)) {}
  Result<void> commit() override {
    if (!launch_) return code_only(kGuardianAlreadyCommitted);
    auto committed = launch_->commit();
    launch_.reset();  // released at once: the join thread waits for the guardian
    return committed;
  }

 private:
  std::unique_ptr<GuardianLaunch> launch_;
};

class TicketGuardianLauncher final : public update_safety::GuardianLauncher {
 public:
  TicketGuardianLauncher(HandoffBinding binding, GuardianLaunchSettings settings)
      : binding_(std::move(binding)), settings_(std::move(settings)) {}
  Result<std::unique_ptr<update_safety::RunningGuardian>> launch(
      const std::string& root, std::uint64_t operation,
      const std::vector<update_safety::ProcessIdentity>& processes) override {
    std::vector<ProcessIdentity> browsers;
    for (const update_safety::ProcessIdentity& p : processes) browsers.push_back({p.pid, p.created});
    VX_ASSIGN_OR_RETURN(auto launched, launch_update_guardian(root, operation, browsers, binding_, settings_));
    return std::unique_ptr<update_safety::RunningGuardian>(new TicketGuardian(std::move(launched)));
  }

 private:
  HandoffBinding binding_;
  GuardianLaunchSettings settings_;
};

// "The preparation is saved, install now": the download ready, the saved
// preparation this one, an install ticket, then the preflight and the
// hand-off to the guardian. The runtime lock is held only while the
// download state is read.
class UpdaterInstallReady final : public update_safety::InstallReadyOperation {
 public:
  UpdaterInstallReady(update_safety::UpdateSafetyStates& safety_states, std::shared_ptr<OfficialUpdateRuntime> runtime,
                      GuardianLaunchSettings settings)
      : safety_states_(safety_states), runtime_(std::move(runtime)), settings_(std::move(settings)) {}
  Result<void> confirm_update_install_ready(commands::App&, std::string_view operation_id) override {
    std::shared_ptr<EnrollmentStore> store;
    {
      std::lock_guard lock(runtime_->mutex());
      if (runtime_->state() != RuntimeState::Configured || !runtime_->download())
        return code_only(kDownloadNotConfigured);
      const DownloadSnapshot snapshot = runtime_->download()->state->snapshot();
      if (snapshot.phase.kind != PhaseKind::Finished ||
          snapshot.phase.outcome.kind != OutcomeKind::Ready)
        return code_only("UPDATE_DOWNLOAD_NOT_READY");
      store = std::dynamic_pointer_cast<EnrollmentStore>(runtime_->download()->store);
    }
    if (!store) return code_only(kDownloadNotConfigured);
    auto safety = safety_states_.update_safety;
    if (!safety) return code_only("UPDATE_PREPARATION_NOT_CONFIGURED");
    auto phase = safety->snapshot_update_phase();
    if (!phase) return update_safety::preparation_error(phase.error());
    if (phase->name != update_safety::UpdatePhase::Name::Saved || std::to_string(phase->operation) != operation_id)
      return code_only("UPDATE_PREPARATION_NOT_READY");
    auto ticket = store->prepare_install_ticket();
    if (!ticket) return code_only("UPDATE_GUARDIAN_TARGET_INVALID");
    auto path = safety_states_.update_install_path;
    if (!path) return code_only("UPDATE_PREPARATION_NOT_CONFIGURED");
    // A keyed test build may wait here, so that a test's window or edit
    // lands between the checks above and the preflight; no other build does.
    if (const auto pause = test_build_install_pause(); pause.count() > 0) std::this_thread::sleep_for(pause);
    TicketGuardianLauncher guardian(ticket->binding, settings_);
    return path->run_update_install(phase->operation, guardian);
  }

 private:
  // The program's record, which outlives the operation.
  update_safety::UpdateSafetyStates& safety_states_;
  std::shared_ptr<OfficialUpdateRuntime> runtime_;
  GuardianLaunchSettings settings_;
};

}  // namespace

std::shared_ptr<update_safety::InstallReadyOperation> make_install_ready_operation(
    update_safety::UpdateSafetyStates& safety_states, std::shared_ptr<OfficialUpdateRuntime> runtime,
    GuardianLaunchSettings settings) {
  return std::make_shared<UpdaterInstallReady>(safety_states, std::move(runtime), std::move(settings));
}

}  // namespace vexlo::updater
