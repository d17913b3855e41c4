// The tests' settable source of the overrides: installed by the first
// change, so a test program that never sets any keeps the fixed source.
#include <mutex>

#include "vexlo/nle/captions/model_overrides.h"

namespace vexlo::nle::captions {
namespace {

class SettableCaptionModels final : public CaptionModelOverrideSource {
 public:
  std::optional<CaptionModelOverrides> overrides() const override {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(std::optional<CaptionModelOverrides> value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mu_;
  std::optional<CaptionModelOverrides> value_;
};

}  // namespace

void set_caption_model_overrides(std::optional<CaptionModelOverrides> value) {
  static const std::shared_ptr<SettableCaptionModels> settable = [] {
    auto source = std::make_shared<SettableCaptionModels>();
    install_caption_model_overrides(source);
    return source;
  }();
  settable->set(std::move(value));
}

}  // namespace vexlo::nle::captions
