#pragma once
// Composing the stack into one picture, the size limit of a group, placing
// a new rectangle beside the others, and the automatic layout.

#include <cstdint>
#include <string>
#include <utility>

#include "vexlo/collage/group_model.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"

namespace vexlo::collage {

inline constexpr std::uint32_t kMaxCanvasSide = 32000;
inline constexpr std::uint64_t kMaxCanvasPixels = 50'000'000;

// True when a picture of this size is within the group's limits (side and
// pixel count, in 64 bits). Checked before any buffer of that size exists.
bool within_canvas_limits(std::uint64_t width, std::uint64_t height);

extern const LocalizedText kGroupTooLargeText;
Error group_too_large(Language language);

// Recomposes the canvas from the items (see the header of group_model.h).
// Auto-sized: positions are normalised to start at (0, 0) before the limit
// check, so a refused render has already moved the items.
Status render_group_canvas(ScreenshotGroup& group, Language language);

// Draws the record's items on a new canvas; none when nothing is drawn.
// Pure: the caller has normalised positions and checked the limits.
std::shared_ptr<const capture::RgbaImage> compose_items(const GroupRecord& record, std::uint32_t width,
                                                        std::uint32_t height);

std::pair<std::int64_t, std::int64_t> find_free_item_position(const std::vector<GroupItem>& items, std::size_t n,
                                                              std::uint32_t width, std::uint32_t height);

// A new "image" item on top of the stack; the group is as before on failure
// (the id stays used).
Status append_group_image_item(ScreenshotGroup& group, Pixels image, std::string preview, Language language);

Status auto_layout_group(ScreenshotGroup& group, Language language);

}  // namespace vexlo::collage
