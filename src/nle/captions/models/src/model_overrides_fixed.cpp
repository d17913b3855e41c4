/*
 * Keeps the process-wide source of overrides, which starts as the fixed one, behind a mutex.
 */
#include <mutex>

#include "vexlo/nle/captions/model_overrides.h"

namespace vexlo::nle::captions {
namespace {

struct Installed {
  std::mutex mu;
  std::shared_ptr<const CaptionModelOverrideSource> source = std::make_shared<FixedCaptionModels>();
};

Installed& installed() {
  static Installed value;
  return value;
}

}  // namespace

void install_caption_model_overrides(std::shared_ptr<const CaptionModelOverrideSource> source) {
  Installed& in = installed();
  std::lock_guard lock(in.mu);
  in.source = std::move(source);
}

std::optional<CaptionModelOverrides> caption_model_overrides() {
  Installed& in = installed();
  // The shared pointer keeps the source alive after unlocking, so its own code runs outside this
  // lock even while another thread installs a replacement.
  std::shared_ptr<const CaptionModelOverrideSource> source;
  {
    std::lock_guard lock(in.mu);
    source = in.source;
  }
  return source->overrides();
}

}  // namespace vexlo::nle::captions
