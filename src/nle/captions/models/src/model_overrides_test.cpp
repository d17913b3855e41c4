#include <mutex>

#include "vexlo/nle/captions/model_overrides.h"

namespace vexlo::nle {
namespace {

std::mutex& overrides_mu() {
  static std::mutex mu;
  return mu;
}
std::optional<CaptionModelOverrides>& overrides() {
  static std::optional<CaptionModelOverrides> value;
  return value;
}

}  // namespace

std::optional<CaptionModelOverrides> caption_model_overrides() {
  std::lock_guard lock(overrides_mu());
  return overrides();
}

void set_caption_model_overrides(std::optional<CaptionModelOverrides> value) {
  std::lock_guard lock(overrides_mu());
  overrides() = std::move(value);
}

}  // namespace vexlo::nle
