#include "vexlo/nle/webcam/webcam_update_hold.h"

#include <utility>

#include "vexlo/update_safety/coordinator.h"

namespace vexlo::nle {
namespace {

namespace us = update_safety;

// Whether the preparation `operation` has saved every document and waits.
bool saved_for(const us::UpdateSafety& safety, std::uint64_t operation) {
  auto phase = safety.snapshot_update_phase();
  return phase.ok() && phase->name == us::UpdatePhase::Name::Saved && phase->operation == operation;
}

}  // namespace

Result<void, std::string> WebcamUpdateHold::check() const {
  if (!saved_for(safety_, operation_)) return std::string("NLE_UPDATE_WEBCAM_OPERATION");
  return section_->check_frozen(generation_);
}

Result<std::unique_ptr<WebcamUpdateHold>, std::string> prepare_update_webcam_inventory(
    std::shared_ptr<WebcamSection> section, const us::UpdateSafety& safety, std::uint64_t operation) {
  // The phase is read before any lock of the section is taken.
  if (!saved_for(safety, operation)) return std::string("NLE_UPDATE_WEBCAM_OPERATION");
  auto generation = section->freeze_for_update();
  if (!generation.ok()) return std::move(generation).error();
  auto hold = std::make_unique<WebcamUpdateHold>(std::move(section), safety, operation, *generation);
  if (auto checked = hold->check(); !checked.ok()) return std::move(checked).error();  // the hold lifts the freeze
  return hold;
}

us::InstallStep nle_webcam_inventory_step(std::shared_ptr<WebcamSection> section, us::UpdateSafety safety,
                                          std::uint64_t operation) {
  return [section = std::move(section), safety = std::move(safety),
          operation]() -> Result<std::unique_ptr<us::InstallHold>, std::string> {
    auto hold = prepare_update_webcam_inventory(section, safety, operation);
    if (!hold.ok()) return std::move(hold).error();
    return std::unique_ptr<us::InstallHold>(std::move(hold).value());
  };
}

}  // namespace vexlo::nle
