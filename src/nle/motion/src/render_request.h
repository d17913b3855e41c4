#pragma once
// The checks every render request passes before anything starts, and its
// render hash worked out without rendering.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "html_render.h"

namespace vexlo::nle::motion {

struct MotionRenderSpec {
  MotionAssetSources sources;  // the template, its parameters, images, fonts and runtime
  std::uint32_t fps_numerator = 0, fps_denominator = 0;
  std::uint32_t width = 0, height = 0;
};

// Each side 1..4096 and even, the rate 1..240 frames a second
// (MOTION_INVALID_REQUEST).
Result<bool> check_render_size_and_rate(std::uint32_t width, std::uint32_t height, std::uint32_t fps_numerator,
                                        std::uint32_t fps_denominator);
// ".mov" and ".webm" (any letter case) in a named folder, which is made
// when missing.
Result<bool> check_output_paths(const std::filesystem::path& master, const std::filesystem::path& preview);
// The size and rate, then the parameter text.
Result<bool> check_render_request(const MotionRenderSpec& spec);
// The checked request's files, listed and hashed.
Result<MotionRenderAssets> collect_request_assets(const MotionRenderSpec& spec);
// What `compute_render_hash` gives the request's files; nothing is made.
Result<std::string> compute_request_render_hash(const MotionRenderSpec& spec,
                                                std::optional<std::uint32_t> frame_count);

}  // namespace vexlo::nle::motion
