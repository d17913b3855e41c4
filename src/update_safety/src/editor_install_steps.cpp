/*
 * Wraps the standalone and job gates as install steps. Calling a step freezes its gate and yields
 * a hold; the freeze lasts as long as the hold, and a refused freeze is returned as the step's
 * error.
 */
#include "vexlo/update_safety/editor_install_steps.h"

#include <utility>

namespace vexlo::update_safety {
namespace {

using HoldResult = Result<std::unique_ptr<InstallHold>>;

// The destructor has nobody to report to, so the release result is dropped; a generation that is
// no longer the frozen one changes nothing.
class StandaloneHold final : public InstallHold {
 public:
  StandaloneHold(std::shared_ptr<StandaloneGate> gate, std::uint64_t generation)
      : gate_(std::move(gate)), generation_(generation) {}
  ~StandaloneHold() override { (void)gate_->release_update_standalone_inventory(generation_); }
  Result<void> check_after_preflight() override { return gate_->check_standalone_update_generation(generation_); }

 private:
  std::shared_ptr<StandaloneGate> gate_;
  std::uint64_t generation_;
};

class JobsHold final : public InstallHold {
 public:
  JobsHold(std::shared_ptr<JobUpdateGate> gate, JobsFreeze freeze)
      : gate_(std::move(gate)), freeze_(std::move(freeze)) {}
  // Walks the job table again right before the install, since the comparison made while freezing
  // may be old by then.
  Result<void> check_before_install() override { return gate_->check_jobs_update_generation(freeze_); }

 private:
  std::shared_ptr<JobUpdateGate> gate_;  // outlives the freeze, which points into it
  JobsFreeze freeze_;
};

}  // namespace

InstallStep standalone_inventory_step(std::shared_ptr<StandaloneGate> gate) {
  // The step keeps its own reference and gives the hold another, so the gate outlives both.
  // Running the step again while its hold lives is refused as already frozen.
  return [gate = std::move(gate)]() -> HoldResult {
    VX_ASSIGN_OR_RETURN(auto generation, gate->prepare_update_standalone_inventory());
    return std::unique_ptr<InstallHold>(std::make_unique<StandaloneHold>(gate, generation));
  };
}

InstallStep jobs_inventory_step(std::shared_ptr<JobUpdateGate> gate) {
  return [gate = std::move(gate)]() -> HoldResult {
    VX_ASSIGN_OR_RETURN(auto freeze, gate->freeze_nle_jobs_for_update());
    return std::unique_ptr<InstallHold>(std::make_unique<JobsHold>(gate, std::move(freeze)));
  };
}

}  // namespace vexlo::update_safety
