#pragma once
// The sanitiser's steps, one file each.

#include <map>
#include <string>
#include <vector>

#include "image_asset.h"

namespace vexlo::lottie {

// Layers once precompositions are unfolded, bounded by depth and count.
Status check_expanded_layers(const json::Node& root, const LottieLimits& limits);

struct DocumentSlots {
  std::vector<LottieTextSlot> text;
  std::vector<LottieColourSlot> colour;
};
DocumentSlots collect_slots(const json::Node& root);

// The depth-first walk that embeds images, drops font paths, bounds
// repeaters and collects used font names.
Status walk_lottie_node(json::Node& value, std::uint64_t factor, WalkContext& context);

}  // namespace vexlo::lottie
