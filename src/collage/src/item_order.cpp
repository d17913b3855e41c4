/*
 * Changes the stack order of a group's items and sorts them into named folders. Order changes find
 * the item's place, work out a new one and go through `move_in_stack`, which renders the canvas
 * again. Folder changes work on the record alone and render nothing; they look up the ids they
 * were given before they write, so a refusal leaves the record as it was. The list runs from back
 * to front: place 0 is the bottom layer.
 */
#include "vexlo/collage/item_order.h"

#include <algorithm>

#include "vexlo/collage/composition.h"
#include "vexlo/core/text.h"

namespace vexlo::collage {
namespace {

const char* const kItemNotFound = "The group item was not found";
const LocalizedText kItemNotFoundText{"Фрагмент группы не найден", "Фрагмент групи не знайдено",
                                      "The group item was not found"};
const LocalizedText kUnknownOrder{"Неизвестный порядок слоя", "Невідомий порядок шару", "Unknown layer order"};

Error refuse(std::string_view text) { return make_error("COLLAGE_REFUSED", std::string(text)); }

std::optional<std::size_t> place_of(const GroupRecord& record, std::uint64_t id) {
  for (std::size_t i = 0; i < record.items.size(); ++i)
    if (record.items[i].id == id) return i;
  return std::nullopt;
}

// Moves the item at `from` to `to` (a place in the list without it) and
// re-renders; a refused render puts the old order back.
Status move_in_stack(ScreenshotGroup& group, std::size_t from, std::size_t to, Language language) {
  auto& items = group.record.items;
  const std::vector<GroupItem> before = items;  // pixels are shared
  // Taken out first, then put back in, so `to` counts places in the shortened list. In [A, B, C],
  // moving from 0 to 2 leaves [B, C] and inserts at its end: [B, C, A]. The `min` keeps a larger
  // `to` at the end.
  GroupItem item = std::move(items[from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(to, items.size())), std::move(item));
  auto rendered = render_group_canvas(group, language);
  if (rendered) return rendered;
  // The order must be back before the second render, which draws from it. That render's result is
  // dropped, so the caller gets the first failure.
  items = before;
  (void)render_group_canvas(group, language);
  return rendered;
}

ScreenshotGroupFolder* find_folder(GroupRecord& record, std::uint64_t id) {
  for (auto& folder : record.folders)
    if (folder.id == id) return &folder;
  return nullptr;
}

// Counts Unicode scalar values of well-formed UTF-8 (continuation bytes are
// not counted).
std::size_t scalar_count(std::string_view text) {
  // "Фон" is six bytes but counts 3: each letter has one lead byte and one continuation byte.
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

Result<std::string> checked_name(const std::string& name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  // Measured after trimming, so a name of whitespace alone counts 0 and is refused. The limit is
  // in characters, not bytes.
  const std::size_t n = scalar_count(trimmed);
  if (n < 1 || n > kMaxFolderNameCharacters) return refuse("Invalid layer group name");
  return std::string(trimmed);
}

std::uint64_t new_folder(GroupRecord& record, std::string name) {
  // The new id is also kept in the record as the starting point for the next one.
  record.last_folder_id = next_group_id(record.last_folder_id);
  record.folders.push_back({record.last_folder_id, std::move(name)});
  return record.last_folder_id;
}

}  // namespace

Status set_group_item_index(ScreenshotGroup& group, std::uint64_t id, std::uint64_t index, Language language) {
  auto from = place_of(group.record, id);
  if (!from) return refuse(kItemNotFound);
  // The item was found, so the list is not empty and the subtraction cannot wrap. An index past
  // the end means the front.
  const std::uint64_t last = group.record.items.size() - 1;
  return move_in_stack(group, *from, static_cast<std::size_t>(std::min(index, last)), language);
}

Status place_group_item_relative(ScreenshotGroup& group, std::uint64_t id, std::uint64_t target_id, bool above,
                                 Language language) {
  // A layer placed next to itself succeeds at once, without a render and without checking that the
  // id exists.
  if (id == target_id) return {};
  auto from = place_of(group.record, id);
  if (!from) return refuse(kItemNotFound);
  auto target = place_of(group.record, target_id);
  if (!target) return refuse("The target layer was not found");
  // The target's place once the item is out of the list.
  const std::size_t t = *target > *from ? *target - 1 : *target;
  // Above means one place later. In [A, B, C, D], A above C has from 0 and target 2, so t is 1 and
  // A goes in at 2 of [B, C, D]: [B, C, A, D]. Below C it goes in at 1.
  return move_in_stack(group, *from, above ? t + 1 : t, language);
}

Status reorder_group_item(ScreenshotGroup& group, std::uint64_t id, const std::string& direction,
                          Language language) {
  auto from = place_of(group.record, id);
  if (!from) return refuse(kItemNotFoundText.in(language));
  if (direction == "back") return move_in_stack(group, *from, 0, language);
  // Size less one is the end of the list once the item is out of it.
  if (direction == "front") return move_in_stack(group, *from, group.record.items.size() - 1, language);
  return refuse(kUnknownOrder.in(language));
}

Status create_group_folder(GroupRecord& record, const std::string& name, std::optional<std::uint64_t> item_id) {
  GroupItem* item = nullptr;
  if (item_id) {
    item = find_group_item(record, *item_id);
    if (!item) return refuse(kItemNotFound);
  }
  // `item` stays valid here, since this adds to the folders and not to the items.
  const std::uint64_t folder = new_folder(record, name);
  if (item) item->folder_id = folder;
  return {};
}

Status create_group_folder_from_items(GroupRecord& record, const std::string& name,
                                      const std::vector<std::uint64_t>& item_ids) {
  VX_ASSIGN_OR_RETURN(std::string trimmed, checked_name(name));
  // A sorted copy without repeats serves both the count and the binary search below: {7, 3, 7}
  // becomes {3, 7}.
  std::vector<std::uint64_t> ids = item_ids;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() < 2) return refuse("Select at least two layers");
  // One unknown id refuses the whole request, before any folder is made.
  for (auto id : ids)
    if (!find_group_item(record, id)) return refuse("Select at least two layers");
  const std::uint64_t folder = new_folder(record, std::move(trimmed));
  for (auto& item : record.items)
    if (std::binary_search(ids.begin(), ids.end(), item.id)) item.folder_id = folder;
  return {};
}

Status rename_group_folder(GroupRecord& record, std::uint64_t folder_id, const std::string& name) {
  VX_ASSIGN_OR_RETURN(std::string trimmed, checked_name(name));
  ScreenshotGroupFolder* folder = find_folder(record, folder_id);
  if (!folder) return refuse("The layer folder was not found");
  folder->name = std::move(trimmed);
  return {};
}

Status set_group_item_folder(GroupRecord& record, std::uint64_t id, std::optional<std::uint64_t> folder_id) {
  if (folder_id && !find_folder(record, *folder_id)) return refuse("The layer folder was not found");
  GroupItem* item = find_group_item(record, id);
  if (!item) return refuse(kItemNotFound);
  // None takes the item out of its folder.
  item->folder_id = folder_id;
  return {};
}

}  // namespace vexlo::collage
