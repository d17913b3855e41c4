#pragma once
// The install preflight: before an update is installed, every participant
// that owns open work proves it saved and quiet and keeps it so until the
// installer takes over. Update safety knows the participants only by their
// steps; each step freezes its part and hands back a hold that keeps the
// freeze until the preflight is dropped.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"

namespace vexlo::update_safety {

// One participant's freeze. Dropping it lifts the freeze.
class InstallHold {
 public:
  virtual ~InstallHold() = default;
  // Run once every step holds: a freeze taken early (the inventories) is
  // checked again after the later steps ran.
  virtual Result<void> check_after_preflight() { return {}; }
  // Run just before installing (the document close re-check, the jobs and
  // webcam generations).
  virtual Result<void> check_before_install() { return {}; }
};

using InstallStep = std::function<Result<std::unique_ptr<InstallHold>>()>;

// The holds of a preflight that passed, dropped in the reverse order of
// their steps.
class InstallPreflight {
 public:
  InstallPreflight() = default;
  InstallPreflight(InstallPreflight&&) noexcept = default;
  InstallPreflight& operator=(InstallPreflight&&) = delete;
  ~InstallPreflight() { release(); }

  // The first failing hold's error.
  Result<void> check_before_install() const;
  std::size_t size() const { return holds_.size(); }
  void release();

 private:
  friend Result<InstallPreflight> run_install_preflight(const std::vector<InstallStep>& steps);
  std::vector<std::unique_ptr<InstallHold>> holds_;
};

// Runs the steps in order; the first error ends the preflight (the holds
// taken so far dropped, last first) and is its result.
Result<InstallPreflight> run_install_preflight(const std::vector<InstallStep>& steps);

}  // namespace vexlo::update_safety
