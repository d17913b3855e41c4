#pragma once
// Image assets met by the sanitiser's walk: checked, and embedded as data
// URIs of their own bytes so that the engine never opens a file or address.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json_tree.h"
#include "vexlo/lottie/assets.h"
#include "vexlo/lottie/sanitizer.h"

namespace vexlo::lottie {

// One change to an object of the tree, applied after the walk.
struct SanitizerEdit {
  json::Node* object;
  std::string key;
  std::optional<json::Node> value;  // none: remove every member `key`
};

struct WalkContext {
  const LottieAssetResolver& resolver;
  const LottieLimits& limits;
  std::vector<SanitizerEdit> edits;
  std::uint64_t total_asset_bytes = 0;
  std::set<std::string> used_fonts;
};

Status inline_image_asset(json::Node& asset, WalkContext& context);

struct ImageInfo {
  const char* media;  // "png" or "jpeg"
  std::uint32_t width, height;
};
// Kind and pixel size from the header alone; none for anything else.
std::optional<ImageInfo> sniff_image(std::string_view bytes);

// Standard base64, padding optional, non-zero trailing bits refused; the
// error is the decoder's message.
Result<std::string> decode_base64_payload(std::string_view text);

}  // namespace vexlo::lottie
