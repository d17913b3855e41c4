#include <mutex>

#include "vexlo/nle/tracking/model_overrides.h"

namespace vexlo::nle {
namespace {

std::mutex& overrides_mu() {
  static std::mutex mu;
  return mu;
}
std::optional<TrackingModelOverrides>& overrides() {
  static std::optional<TrackingModelOverrides> value;
  return value;
}

}  // namespace

std::optional<TrackingModelOverrides> tracking_model_overrides() {
  std::lock_guard lock(overrides_mu());
  return overrides();
}

void set_tracking_model_overrides(std::optional<TrackingModelOverrides> value) {
  std::lock_guard lock(overrides_mu());
  overrides() = std::move(value);
}

}  // namespace vexlo::nle
