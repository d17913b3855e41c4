#include "vexlo/nle/tracking/model_overrides.h"

namespace vexlo::nle {

// The program's form: no overrides. A test program links the strong
// definition of model_overrides_test.cpp in its place.
__attribute__((weak)) std::optional<TrackingModelOverrides> tracking_model_overrides() { return std::nullopt; }

}  // namespace vexlo::nle
