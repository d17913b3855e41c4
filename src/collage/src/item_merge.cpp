/*
 * Flattens two or more chosen layers of a screenshot group into one. The chosen items are copied
 * in stack order, shifted so that their common bounding box starts at zero, composed and encoded
 * as a preview. The group itself changes only after both steps succeed: the originals go, the
 * merged item is added at the end of the list and the canvas is rendered again.
 */
#include <algorithm>

#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_edits.h"

namespace vexlo::collage {

Status merge_group_items(ScreenshotGroup& group, const std::vector<std::uint64_t>& ids, Language language) {
  const auto refuse = [](const char* text) { return make_error("COLLAGE_REFUSED", text); };
  if (ids.size() < 2) return refuse("Select at least two layers");
  const auto chosen = [&](const GroupItem& item) { return std::find(ids.begin(), ids.end(), item.id) != ids.end(); };
  GroupRecord selection;
  for (const auto& item : group.record.items)
    if (chosen(item)) selection.items.push_back(item);
  // Counted again on the items found, because ids may repeat or match nothing: {5, 5} passes the
  // first check but selects one layer.
  if (selection.items.size() < 2) return refuse("Select at least two layers");
  for (const auto& item : selection.items)
    if (item.locked) return refuse("Unlock layers before merging");
  std::int64_t left = selection.items[0].x, top = selection.items[0].y, right = left, bottom = top;
  // Grows the box over every item: x -10 with width 30 and x 50 with width 20 give left -10, right
  // 70, width 80.
  for (const auto& item : selection.items) {
    left = std::min(left, item.x);
    top = std::min(top, item.y);
    right = std::max(right, item.x + std::int64_t{item.width()});
    bottom = std::max(bottom, item.y + std::int64_t{item.height()});
  }
  const std::int64_t width = right - left, height = bottom - top;
  // From here on both sides fit the 32-bit casts passed to `compose_items`.
  if (width >= (std::int64_t{1} << 32) || height >= (std::int64_t{1} << 32))
    return refuse("The selected layers are empty");
  // The merged picture is held to the group's limits before it is made.
  if (!within_canvas_limits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    return group_too_large(language);
  for (auto& item : selection.items) {
    item.x -= left;
    item.y -= top;
  }
  auto merged = compose_items(selection, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (!merged) return refuse("The selected layers are empty");
  VX_ASSIGN_OR_RETURN(auto preview, encode_group_preview(*merged));
  std::erase_if(group.record.items, chosen);
  group.record.last_item_id = next_group_id(group.record.last_item_id);
  GroupItem item;
  item.id = group.record.last_item_id;
  item.image = std::move(merged);
  // The box's corner undoes the shift, so the picture stays where its layers were.
  item.x = left;
  item.y = top;
  item.preview_data_url = std::move(preview);
  item.kind = "merged";
  group.record.items.push_back(std::move(item));
  return render_group_canvas(group, language);
}

}  // namespace vexlo::collage
