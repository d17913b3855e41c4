#pragma once
// The webcam section's part in an update's install preflight: frozen while
// the preparation has saved every document, so no camera upload begins,
// ends or is left half done until the update is installed or dropped.

#include <cstdint>
#include <memory>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/nle/webcam/webcam_section.h"
#include "vexlo/update_safety/install_preflight.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::webcam {

// The section frozen for one preparation; dropping it lifts the freeze.
class WebcamUpdateHold final : public update_safety::InstallHold {
 public:
  WebcamUpdateHold(std::shared_ptr<WebcamSection> section, update_safety::UpdateSafety safety,
                   std::uint64_t operation, std::uint64_t generation)
      : section_(std::move(section)), safety_(std::move(safety)), operation_(operation), generation_(generation) {}
  WebcamUpdateHold(const WebcamUpdateHold&) = delete;
  WebcamUpdateHold& operator=(const WebcamUpdateHold&) = delete;
  ~WebcamUpdateHold() override { section_->release_freeze(generation_); }

  // "NLE_UPDATE_WEBCAM_OPERATION" unless the preparation's phase is still
  // "saved" for the hold's operation; "NLE_UPDATE_WEBCAM_CHANGED" unless the
  // section is still frozen at its generation with nothing running, open,
  // reserved or unconfirmed.
  Result<void> check() const;
  Result<void> check_before_install() override { return check(); }

  std::uint64_t generation() const { return generation_; }

 private:
  std::shared_ptr<WebcamSection> section_;
  update_safety::UpdateSafety safety_;
  std::uint64_t operation_;
  std::uint64_t generation_;
};

// Freezes the section for the preparation `operation` and checks it at once
// (a failed check lifts the freeze before its code returns):
// "NLE_UPDATE_WEBCAM_OPERATION", "NLE_UPDATE_WEBCAM_ALREADY_FROZEN",
// "NLE_UPDATE_WEBCAM_BUSY", "NLE_UPDATE_WEBCAM_GENERATION_EXHAUSTED", or the
// check's code.
Result<std::unique_ptr<WebcamUpdateHold>> prepare_update_webcam_inventory(std::shared_ptr<WebcamSection> section,
                                                                          const update_safety::UpdateSafety& safety,
                                                                          std::uint64_t operation);

// The same as a step of the install preflight.
update_safety::InstallStep nle_webcam_inventory_step(std::shared_ptr<WebcamSection> section,
                                                     update_safety::UpdateSafety safety, std::uint64_t operation);

}  // namespace vexlo::nle::webcam
