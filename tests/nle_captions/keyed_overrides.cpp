// The caption model catalogue of the keyed caption test build: its tiny row
// is the generated test model, fetched from the test's loopback HTTPS server
// and trusted through the test CA only. Every value is a build setting; the
// shipped program keeps the fixed source and has none of them.
#include "vexlo/nle/captions/model_overrides.h"

namespace vexlo::nle {

using vexlo::nle::captions::CaptionModelOverrideSource;
using vexlo::nle::captions::CaptionModelOverrides;
using vexlo::nle::captions::install_caption_model_overrides;

namespace {

class KeyedCaptionModels final : public CaptionModelOverrideSource {
 public:
  std::optional<CaptionModelOverrides> overrides() const override {
    CaptionModelOverrides o;
    o.base_url = VEXLO_CAPTION_KEYED_BASE_URL;
    o.ca_bundle = VEXLO_CAPTION_KEYED_CA_BUNDLE;
    o.rows["tiny"] = {VEXLO_CAPTION_KEYED_MODEL_SIZE, VEXLO_CAPTION_KEYED_MODEL_SHA1};
    return o;
  }
};

// Installed while this program loads, before its main reads the catalogue.
const bool kInstalled = [] {
  install_caption_model_overrides(std::make_shared<KeyedCaptionModels>());
  return true;
}();

}  // namespace
}  // namespace vexlo::nle
