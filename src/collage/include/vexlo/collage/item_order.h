#pragma once
// The stacking order of the items (first drawn at the back) and the folders
// that sort them into named sets. Folders never change the picture.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/collage/group_model.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"

namespace vexlo::collage {

inline constexpr std::size_t kMaxFolderNameCharacters = 48;

// Every order edit that the render refuses leaves the order as it was.
Status set_group_item_index(ScreenshotGroup& group, std::uint64_t id, std::uint64_t index, Language language);
Status place_group_item_relative(ScreenshotGroup& group, std::uint64_t id, std::uint64_t target_id, bool above,
                                 Language language);
// `direction` is exactly "back" or "front".
Status reorder_group_item(ScreenshotGroup& group, std::uint64_t id, const std::string& direction,
                          Language language);

// The name as received; with an item, that item joins it (checked first, so
// an unknown item creates no folder).
Status create_group_folder(GroupRecord& record, const std::string& name, std::optional<std::uint64_t> item_id);
// A folder of at least two distinct items of the group, under the name rule:
// trimmed of Unicode white space, 1 to 48 characters.
Status create_group_folder_from_items(GroupRecord& record, const std::string& name,
                                      const std::vector<std::uint64_t>& item_ids);
Status rename_group_folder(GroupRecord& record, std::uint64_t folder_id, const std::string& name);
Status set_group_item_folder(GroupRecord& record, std::uint64_t id, std::optional<std::uint64_t> folder_id);

}  // namespace vexlo::collage
