/*
 * Keeps the one source of tracking model overrides that the whole program reads, which starts as
 * the fixed one and can be replaced under a mutex.
 */
#include <mutex>

#include "vexlo/nle/tracking/model_overrides.h"

namespace vexlo::nle::tracking {
namespace {

struct Installed {
  std::mutex mu;
  std::shared_ptr<const TrackingModelOverrideSource> source = std::make_shared<FixedTrackingModels>();
};

Installed& installed() {
  static Installed value;
  return value;
}

}  // namespace

void install_tracking_model_overrides(std::shared_ptr<const TrackingModelOverrideSource> source) {
  Installed& in = installed();
  std::lock_guard lock(in.mu);
  in.source = std::move(source);
}

std::optional<TrackingModelOverrides> tracking_model_overrides() {
  Installed& in = installed();
  // This copy keeps the source alive if another thread replaces it meanwhile, and lets overrides()
  // run after the lock is given back.
  std::shared_ptr<const TrackingModelOverrideSource> source;
  {
    std::lock_guard lock(in.mu);
    source = in.source;
  }
  return source->overrides();
}

}  // namespace vexlo::nle::tracking
