// The tracking model catalogue of the keyed tracking test build: its
// selfie segmenter row is the registry's selfie segmentation network with
// the input metadata the vision tasks read, fetched from the test's
// loopback HTTPS server and trusted through the test CA only. Every value
// is a build setting; the shipped program keeps the fixed source.
#include "vexlo/nle/tracking/model_overrides.h"

namespace vexlo::nle {

using vexlo::nle::tracking::TrackingModelOverrideSource;
using vexlo::nle::tracking::TrackingModelOverrides;
using vexlo::nle::tracking::install_tracking_model_overrides;

namespace {

class KeyedTrackingModels final : public TrackingModelOverrideSource {
 public:
  std::optional<TrackingModelOverrides> overrides() const override {
    TrackingModelOverrides o;
    o.host = VEXLO_TRACKING_KEYED_HOST;
    o.ca_bundle = VEXLO_TRACKING_KEYED_CA_BUNDLE;
    o.rows["selfie_segmenter"] = {VEXLO_TRACKING_KEYED_MODEL_SIZE, VEXLO_TRACKING_KEYED_MODEL_SHA256};
    return o;
  }
};

// Installed while this program loads, before its main reads the catalogue.
const bool kInstalled = [] {
  install_tracking_model_overrides(std::make_shared<KeyedTrackingModels>());
  return true;
}();

}  // namespace
}  // namespace vexlo::nle
