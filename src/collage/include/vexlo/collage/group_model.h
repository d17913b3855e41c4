#pragma once
// The screenshot group: a stack of image items on one canvas, with folders.
//
// Item pixels are immutable once made and shared by pointer, so a history
// entry is a copy of the record that costs no pixel copies. The composed
// canvas is kept out of history entries: it is a pure function of the items
// and the fixed size, and is re-rendered on restore.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/image_codec/image_codec.h"

namespace vexlo::collage {

using Pixels = std::shared_ptr<const capture::RgbaImage>;

inline Pixels make_pixels(capture::RgbaImage image) {
  return std::make_shared<const capture::RgbaImage>(std::move(image));
}

struct GroupItem {
  std::uint64_t id = 0;
  Pixels image;
  std::int64_t x = 0, y = 0;
  std::string preview_data_url;
  std::string kind = "image";
  std::optional<std::string> metadata;
  bool locked = false;
  std::optional<std::uint64_t> folder_id;

  std::uint32_t width() const { return image ? image->width : 0; }
  std::uint32_t height() const { return image ? image->height : 0; }
};

struct ScreenshotGroupFolder {
  std::uint64_t id = 0;
  std::string name;
};

struct CanvasSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const CanvasSize&) const = default;
};

// Everything of the group that undo brings back; the canvas is derived.
struct GroupRecord {
  std::vector<GroupItem> items;  // back to front
  std::uint64_t last_item_id = 0;
  std::optional<CanvasSize> fixed_size;
  std::vector<ScreenshotGroupFolder> folders;
  std::uint64_t last_folder_id = 0;
};

struct ScreenshotGroup {
  GroupRecord record;
  std::shared_ptr<const capture::RgbaImage> canvas;  // absent: nothing to draw
};

// One history entry: the record alone, sharing the item pixels.
using GroupSnapshot = GroupRecord;

// The id after `last`; 0 is never given, the largest value wraps to 1.
inline std::uint64_t next_group_id(std::uint64_t last) { return last == UINT64_MAX ? 1 : last + 1; }

GroupItem* find_group_item(GroupRecord& record, std::uint64_t id);

struct ScreenshotGroupItem {
  std::uint64_t id = 0;
  std::int64_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  std::string thumbnailDataUrl;
  std::string kind;
  std::optional<std::string> metadataJson;
  bool locked = false;
  std::optional<std::uint64_t> folderId;
};

struct ScreenshotGroupStatus {
  std::vector<ScreenshotGroupItem> items;
  std::uint32_t canvasWidth = 0, canvasHeight = 0;
  std::uint64_t pixels = 0;
  std::vector<ScreenshotGroupFolder> folders;
  bool canvasFixed = false;
};

ScreenshotGroupStatus snapshot_group_status(const ScreenshotGroup& group);
// Compact JSON, keys in the record's order, every key always present.
std::string screenshot_group_status_to_json(const ScreenshotGroupStatus& status);

}  // namespace vexlo::collage
