#pragma once
// Every Lottie document passes here before an engine sees it: bounded,
// refused or rewritten with its images embedded as data URIs and its font
// paths removed, and its slots, size, frame rate and fonts found.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/lottie/assets.h"
#include "vexlo/lottie/error.h"

namespace vexlo::lottie {

// Recorded with every render as the rule set its document passed.
inline constexpr const char* kLottieSanitizerVersion = "vexlo-lottie-sanitize/1";

struct LottieLimits {
  std::uint64_t max_json_bytes = 32ull * 1024 * 1024;
  std::uint64_t max_expanded_layers = 2000;
  std::uint64_t max_assets = 512;
  std::uint64_t max_asset_bytes = 16ull * 1024 * 1024;
  std::uint64_t max_total_asset_bytes = 64ull * 1024 * 1024;
  std::uint64_t max_repeater_copies = 1000;
  std::uint64_t max_text_slot_bytes = 4096;
  std::uint32_t max_width = 8192;
  std::uint32_t max_height = 8192;
  std::uint32_t max_frames = 36000;
  float max_frame_rate = 240.0f;
  std::uint32_t max_precomp_depth = 16;
  std::uint32_t max_image_dimension = 8192;
};

struct LottieTextSlot {
  std::string sid;
  std::string text;
  json::Value value;  // the text document property, as the slot JSON writes it
};

struct LottieColourSlot {
  std::string sid;
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const LottieColourSlot&) const = default;
};

struct SanitizedLottie {
  std::string json;  // compact, members in document order
  std::vector<LottieTextSlot> text_slots;      // in the order found
  std::vector<LottieColourSlot> colour_slots;  // by sid
  std::vector<std::string> required_fonts;
  std::uint32_t width = 0, height = 0;
  float frame_rate = 0;
  double in_point = 0, out_point = 0;
};

Result<SanitizedLottie> sanitize_lottie_document(std::string_view json, const LottieAssetResolver& resolver,
                                                       const LottieLimits& limits = {});

// A copy of a text slot's value whose text (`t` of `k`, or of every
// keyframe's `s`) is `text`.
json::Value text_slot_value_with_text(const json::Value& value, std::string_view text);

struct Rgb8 {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb8&) const = default;
};
// The colour of a colour property value (static `k` or its first keyframe).
std::optional<Rgb8> parse_colour_slot_value(const json::Value& value);

}  // namespace vexlo::lottie
