/*
 * Turns a capture group into a status struct, and that struct into JSON. Lookup by id hands the
 * edit functions a pointer they change in place, while the snapshot gathers items, folders and
 * canvas size apart from the live group. GroupState takes the snapshot with its group lock held;
 * the JSON step then reads only the struct and needs no lock.
 */
#include "vexlo/collage/group_model.h"

#include "vexlo/core/json.h"

namespace vexlo::collage {

// Gives the first match, or null for an unknown id. The pointer aims into record.items, so
// growing, erasing from or reassigning that vector can leave it dangling.
GroupItem* find_group_item(GroupRecord& record, std::uint64_t id) {
  for (auto& item : record.items)
    if (item.id == id) return &item;
  return nullptr;
}

ScreenshotGroupStatus snapshot_group_status(const ScreenshotGroup& group) {
  ScreenshotGroupStatus status;
  status.items.reserve(group.record.items.size());
  for (const auto& item : group.record.items) {
    status.items.push_back({item.id, item.x, item.y, item.width(), item.height(), item.preview_data_url, item.kind,
                            item.metadata, item.locked, item.folder_id});
  }
  if (group.canvas) {
    status.canvasWidth = group.canvas->width;
    status.canvasHeight = group.canvas->height;
    // Widened before multiplying: 70000 by 70000 makes 4900000000 pixels, which 32 bits cannot
    // hold.
    status.pixels = std::uint64_t{group.canvas->width} * group.canvas->height;
  }
  status.folders = group.record.folders;
  status.canvasFixed = group.record.fixed_size.has_value();
  return status;
}

std::string screenshot_group_status_to_json(const ScreenshotGroupStatus& status) {
  std::string out = "{\"items\":[";
  bool first = true;
  for (const auto& item : status.items) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":" + std::to_string(item.id);
    out += ",\"x\":" + std::to_string(item.x);
    out += ",\"y\":" + std::to_string(item.y);
    out += ",\"width\":" + std::to_string(item.width);
    out += ",\"height\":" + std::to_string(item.height);
    out += ",\"thumbnailDataUrl\":" + json::quote(item.thumbnailDataUrl);
    out += ",\"kind\":" + json::quote(item.kind);
    // Metadata goes out as one quoted string, not as a nested object; when absent it is a bare
    // null.
    out += ",\"metadataJson\":" + (item.metadataJson ? json::quote(*item.metadataJson) : std::string("null"));
    out += std::string(",\"locked\":") + (item.locked ? "true" : "false");
    out += ",\"folderId\":" + (item.folderId ? std::to_string(*item.folderId) : std::string("null"));
    out += '}';
  }
  out += "],\"canvasWidth\":" + std::to_string(status.canvasWidth);
  out += ",\"canvasHeight\":" + std::to_string(status.canvasHeight);
  out += ",\"pixels\":" + std::to_string(status.pixels);
  out += ",\"folders\":[";
  first = true;
  for (const auto& folder : status.folders) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":" + std::to_string(folder.id) + ",\"name\":" + json::quote(folder.name) + '}';
  }
  out += std::string("],\"canvasFixed\":") + (status.canvasFixed ? "true" : "false") + '}';
  return out;
}

}  // namespace vexlo::collage
