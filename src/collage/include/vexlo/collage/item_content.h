#pragma once
// What the page sends back into the group: an item's pixels replaced (with
// or without a new position), and an overlay of its own making on top.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/collage/group_model.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"

namespace vexlo::collage {

// The text after the first comma as strict base64 of a PNG, JPEG, WebP,
// GIF, BMP or TIFF picture told apart by its bytes; `no_comma` is the
// refusal without one.
Result<capture::RgbaImage> decode_layer_data_url(const std::string& data_url, const char* no_comma);

// Metadata follows the argument (none clears it); position, kind, folder,
// lock and place stay. A refusal leaves the group exactly as it was.
Status replace_group_item_image(ScreenshotGroup& group, std::uint64_t id, Pixels image,
                                std::optional<std::string> metadata, Language language);
// As above with the position set too; the picture is 1 to 32000 a side.
Status replace_group_item_geometry(ScreenshotGroup& group, std::uint64_t id, Pixels image, std::int64_t x,
                                   std::int64_t y, std::optional<std::string> metadata, Language language);
// A new item in front of all others; kind "overlay" when none is given.
Status add_group_overlay_item(ScreenshotGroup& group, Pixels image, std::string preview, std::int64_t x,
                              std::int64_t y, std::optional<std::string> kind, std::optional<std::string> metadata,
                              Language language);

}  // namespace vexlo::collage
