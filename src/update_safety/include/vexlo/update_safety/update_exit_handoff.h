#pragma once
// The point of no return of an update: once every owner is held, prove the
// shared web data folder, hold its environment, name each of its processes,
// start the update guardian with those names, check that nothing moved
// while it started, move update safety to installing, commit the guardian
// and ask the program to exit with code 0.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/update_safety/shared_udf.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

// A started guardian waiting for its one commit line.
class RunningGuardian {
 public:
  virtual ~RunningGuardian() = default;
  // "UPDATE_GUARDIAN_ALREADY_COMMITTED", "UPDATE_GUARDIAN_COMMIT_UNCERTAIN".
  virtual Result<void> commit() = 0;
};

// Starts the guardian (the updater's; a stand-in in tests) with the
// processes it must see end before it installs, in ascending id order.
class GuardianLauncher {
 public:
  virtual ~GuardianLauncher() = default;
  virtual Result<std::unique_ptr<RunningGuardian>> launch(const std::string& root, std::uint64_t operation,
                                                          const std::vector<ProcessIdentity>& processes) = 0;
};

inline constexpr std::string_view kApplicationId = "app.vexlo.desktop";

// The program's side of the hand-off.
class ExitHandoffHooks {
 public:
  virtual ~ExitHandoffHooks() = default;
  // Every owner still as held (the all-owner scope); its error is returned.
  virtual Result<void> verify_exit_scope() = 0;
  // The capture overlays pinned to this operation for the hand-off, and
  // checked again once the guardian runs.
  virtual Result<void> pin_overlays() = 0;
  virtual Result<void> check_overlays_pinned() = 0;
  virtual void request_exit() = 0;  // exit code 0
  virtual void log(std::string_view line) = 0;
};

// Without a program: no owner held beyond the registry, no overlays, no
// program to exit and no log.
class UnbuiltExitHandoffHooks : public ExitHandoffHooks {
 public:
  Result<void> verify_exit_scope() override { return {}; }
  Result<void> pin_overlays() override { return {}; }
  Result<void> check_overlays_pinned() override { return {}; }
  void request_exit() override {}
  void log(std::string_view) override {}
};

struct ExitHandoff {
  UdfDesktop* desktop = nullptr;
  std::optional<UpdateSafety> safety;
  std::uint64_t operation = 0;
  ClosePlan plan;
  CoverageWitness coverage;
  std::string expected_folder;  // the web environment's data folder
  std::string guardian_root;    // the program's local data folder
  GuardianLauncher* guardian = nullptr;
  std::shared_ptr<ExitHandoffHooks> hooks = std::make_shared<UnbuiltExitHandoffHooks>();
};

Result<void> hand_off_update_exit(const ExitHandoff& handoff);

// The program's install path, a managed state: the update preflight, which
// holds every owner of the saved preparation `operation`, then the exit
// hand-off to the guardian that `guardian` starts. The updater's install
// operation runs it once its own checks passed, on a blocking-pool thread.
class UpdateInstallPath {
 public:
  virtual ~UpdateInstallPath() = default;
  virtual Result<void> run_update_install(std::uint64_t operation, GuardianLauncher& guardian) = 0;
};

}  // namespace vexlo::update_safety
