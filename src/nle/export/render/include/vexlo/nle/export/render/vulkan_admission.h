#pragma once
// Whether a sequence is simple enough for the Vulkan route: one untouched
// video clip over the whole sequence on black, no separate audio. A refusal
// lists every reason at once, sorted and without repeats.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_render {

struct VulkanPrimaryClip {
  std::string path;
  std::uint64_t sourceStartUs = 0;
  std::uint64_t durationUs = 0;
};

Result<VulkanPrimaryClip> check_vulkan_v1_admission(const json::Value& document, std::string_view sequence_id);

}  // namespace vexlo::nle::export_render
