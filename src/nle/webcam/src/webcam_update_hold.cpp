#include "vexlo/nle/webcam/webcam_update_hold.h"

#include <utility>

#include "vexlo/update_safety/coordinator.h"

namespace vexlo::nle::webcam {
namespace {

namespace us = update_safety;

// Whether the preparation `operation` has saved every document and waits.
bool saved_for(const us::UpdateSafety& safety, std::uint64_t operation) {
  auto phase = safety.snapshot_update_phase();
  return phase.ok() && phase->name == us::UpdatePhase::Name::Saved && phase->operation == operation;
}

}  // namespace

Result<void> WebcamUpdateHold::check() const {
  if (!saved_for(safety_, operation_)) return code_only("NLE_UPDATE_WEBCAM_OPERATION");
  return section_->check_frozen(generation_);
}

Result<std::unique_ptr<WebcamUpdateHold>> prepare_update_webcam_inventory(std::shared_ptr<WebcamSection> section,
                                                                          const us::UpdateSafety& safety,
                                                                          std::uint64_t operation) {
  // The phase is read before any lock of the section is taken.
  if (!saved_for(safety, operation)) return code_only("NLE_UPDATE_WEBCAM_OPERATION");
  VX_ASSIGN_OR_RETURN(const std::uint64_t generation, section->freeze_for_update());
  auto hold = std::make_unique<WebcamUpdateHold>(std::move(section), safety, operation, generation);
  VX_TRY(hold->check());  // the hold lifts the freeze
  return hold;
}

us::InstallStep nle_webcam_inventory_step(std::shared_ptr<WebcamSection> section, us::UpdateSafety safety,
                                          std::uint64_t operation) {
  return [section = std::move(section), safety = std::move(safety),
          operation]() -> Result<std::unique_ptr<us::InstallHold>> {
    VX_ASSIGN_OR_RETURN(auto hold, prepare_update_webcam_inventory(section, safety, operation));
    return std::unique_ptr<us::InstallHold>(std::move(hold));
  };
}

}  // namespace vexlo::nle::webcam
