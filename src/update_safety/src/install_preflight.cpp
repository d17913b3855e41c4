/*
 * Runs the install steps in order and gathers their holds into one preflight, which can be checked
 * again before installing.
 */
#include "vexlo/update_safety/install_preflight.h"

namespace vexlo::update_safety {

// Lets go of the newest hold first, undoing the steps in reverse.
void InstallPreflight::release() {
  while (!holds_.empty()) holds_.pop_back();
}

Result<void> InstallPreflight::check_before_install() const {
  for (const auto& hold : holds_) VX_TRY(hold->check_before_install());
  return {};
}

Result<InstallPreflight> run_install_preflight(const std::vector<InstallStep>& steps) {
  InstallPreflight preflight;
  for (const InstallStep& step : steps) {
    VX_ASSIGN_OR_RETURN(auto hold, step());
    if (hold) preflight.holds_.push_back(std::move(hold));
  }
  // Starts once every step has its hold, so each check sees all freezes in place.
  for (const auto& hold : preflight.holds_) VX_TRY(hold->check_after_preflight());
  return preflight;
}

}  // namespace vexlo::update_safety
