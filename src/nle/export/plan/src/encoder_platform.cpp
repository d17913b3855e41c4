/*
 * Drops encoder choices the platform cannot have and keeps the rest in their given order.
 */
#include <algorithm>

#include "vexlo/nle/export/plan/encoder_presets.h"
#include "vexlo/platform/media_encoders.h"

namespace vexlo::nle::export_plan {

std::vector<EncoderCandidate> platform_export_candidates(std::vector<EncoderCandidate> candidates) {
  std::erase_if(candidates, [](const EncoderCandidate& c) {
    // arguments[1] is the encoder name that follows "-c:v"; a candidate with fewer than two
    // arguments is kept.
    return c.arguments.size() >= 2 && !platform::platform_can_have_encoder(c.arguments[1]);
  });
  return candidates;
}

std::vector<ProxyEncoder> platform_proxy_candidates(std::vector<ProxyEncoder> candidates) {
  std::erase_if(candidates, [](const ProxyEncoder& c) { return !platform::platform_can_have_encoder(c.encoder); });
  return candidates;
}

}  // namespace vexlo::nle::export_plan
