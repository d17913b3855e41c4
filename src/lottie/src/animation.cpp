// Making engine animations: the sanitised JSON with slots applied, text
// turned into shapes and the timeline scaled, loaded without the engine's
// model cache.
#include <rlottie.h>

#include "animation_impl.h"
#include "slot_json.h"
#include "text_layers.h"
#include "timeline_scale.h"
#include "vexlo/lottie/engine.h"

namespace vexlo::lottie {

LottieAnimation::LottieAnimation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LottieAnimation::~LottieAnimation() = default;
LottieAnimation::LottieAnimation(LottieAnimation&&) noexcept = default;
LottieAnimation& LottieAnimation::operator=(LottieAnimation&&) noexcept = default;
std::uint64_t LottieAnimation::serial() const { return impl_->serial; }
std::uint32_t LottieAnimation::timeline_scale() const { return impl_->timeline_scale; }
std::uint32_t LottieAnimation::width() const { return impl_->width; }
std::uint32_t LottieAnimation::height() const { return impl_->height; }

Result<LottieAnimation> instantiate_lottie_animation(const LottieDocument& document,
                                                           std::uint32_t timeline_scale) {
  VX_TRY(ensure_lottie_engine());
  if (document.json->size() >= (1ull << 32)) return LottieError::invalid_document("document larger than 4 GiB");
  auto parsed = json::parse_document(*document.json);
  if (!parsed) return LottieError::invalid_json(parsed.error().message);
  json::Node root = std::move(parsed).value();
  VX_TRY(apply_lottie_slots(root, document.slot_json.get()));
  VX_TRY(convert_text_layers(root));
  scale_lottie_timeline(root, timeline_scale);
  // The engine reads the composition size as integers only.
  tree::set_member(root, "w", tree::unsigned_node(document.width));
  tree::set_member(root, "h", tree::unsigned_node(document.height));

  auto impl = std::make_unique<LottieAnimation::Impl>();
  // No resource path: images arrive only as the data URIs the sanitiser
  // wrote, and nothing is read from disk by name.
  impl->engine = rlottie::Animation::loadFromData(tree::write_compact(root, true), std::to_string(document.serial), "",
                                                  false);
  if (!impl->engine) return LottieError::engine_call("loadFromData", -1);
  impl->serial = document.serial;
  impl->timeline_scale = std::max<std::uint32_t>(timeline_scale, 1);
  std::size_t w = 0, h = 0;
  impl->engine->size(w, h);
  impl->width = static_cast<std::uint32_t>(w);
  impl->height = static_cast<std::uint32_t>(h);
  return LottieAnimation(std::move(impl));
}

}  // namespace vexlo::lottie
