#pragma once
// Edits of one item's geometry and of the canvas. Every size is checked
// against the group's limits before a buffer of that size is allocated.

#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/collage/group_model.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"

namespace vexlo::collage {

// "data:image/png;base64," and the PNG of the image, fitted within
// 1920 x 1440 keeping its aspect when larger.
Result<std::string> encode_group_preview(const capture::RgbaImage& image);

// Lanczos resampling (libswscale's three-lobe kernel) to exactly width x height.
Result<capture::RgbaImage> resample_lanczos3(const capture::RgbaImage& image, std::uint32_t width,
                                             std::uint32_t height);

Status move_group_item(ScreenshotGroup& group, std::uint64_t id, std::int64_t x, std::int64_t y, Language language);
Status resize_group_item(ScreenshotGroup& group, std::uint64_t id, std::int64_t x, std::int64_t y,
                         std::uint32_t width, std::uint32_t height, Language language);
Status rotate_group_item(ScreenshotGroup& group, std::uint64_t id, double degrees, Language language);
Status crop_group_item(ScreenshotGroup& group, std::uint64_t id, std::uint32_t x, std::uint32_t y,
                       std::uint32_t width, std::uint32_t height, Language language);

Status resize_group_canvas(ScreenshotGroup& group, std::uint32_t width, std::uint32_t height, Language language);
Status set_group_canvas_fixed(ScreenshotGroup& group, bool fixed, Language language);
Status crop_group_canvas(ScreenshotGroup& group, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height, Language language);

// Flattens the chosen items into one "merged" item on top of the stack.
Status merge_group_items(ScreenshotGroup& group, const std::vector<std::uint64_t>& ids, Language language);

Status set_group_item_locked(ScreenshotGroup& group, std::uint64_t id, bool locked);
Status remove_group_item(ScreenshotGroup& group, std::uint64_t id, Language language);

}  // namespace vexlo::collage
