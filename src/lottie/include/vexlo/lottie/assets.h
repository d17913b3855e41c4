#pragma once
// External image files a Lottie document may name: the path rules, and the
// caller's resolver that turns checked path components into bytes.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::lottie {

inline constexpr std::size_t kMaxAssetPathBytes = 1024;

// A refused asset: the reason is the message, which the document's
// LOTTIE_ASSET_REJECTED error quotes.
inline constexpr const char* kLottieAssetRefused = "LOTTIE_ASSET_REFUSED";
inline Error asset_refusal(std::string reason) { return make_error(kLottieAssetRefused, std::move(reason)); }

// The components of a relative asset path, or the reason it is refused.
Result<std::vector<std::string>> validate_lottie_asset_path(std::string_view path);

class LottieAssetResolver {
 public:
  virtual ~LottieAssetResolver() = default;
  // Bytes of the image that the checked components name, or a reason text.
  virtual Result<std::string> resolve(const std::vector<std::string>& components) const = 0;
};

// The resolver of callers without an asset folder: every external image is
// refused.
class RejectExternalLottieAssets final : public LottieAssetResolver {
 public:
  Result<std::string> resolve(const std::vector<std::string>& components) const override;
};

std::string reject_external_lottie_asset(const std::vector<std::string>& components);

}  // namespace vexlo::lottie
