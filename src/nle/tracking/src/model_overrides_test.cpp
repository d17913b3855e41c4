// The tests' settable source of the overrides: installed by the first
// change, so a test program that never sets any keeps the fixed source.
#include <mutex>

#include "vexlo/nle/tracking/model_overrides.h"

namespace vexlo::nle::tracking {
namespace {

class SettableTrackingModels final : public TrackingModelOverrideSource {
 public:
  std::optional<TrackingModelOverrides> overrides() const override {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(std::optional<TrackingModelOverrides> value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mu_;
  std::optional<TrackingModelOverrides> value_;
};

}  // namespace

void set_tracking_model_overrides(std::optional<TrackingModelOverrides> value) {
  static const std::shared_ptr<SettableTrackingModels> settable = [] {
    auto source = std::make_shared<SettableTrackingModels>();
    install_tracking_model_overrides(source);
    return source;
  }();
  settable->set(std::move(value));
}

}  // namespace vexlo::nle::tracking
