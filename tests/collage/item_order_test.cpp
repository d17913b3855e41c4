// The stacking order and the folders of the group's items.
#include <gtest/gtest.h>

#include "collage_test_images.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_order.h"

namespace vexlo::collage {
namespace {

// Checks how a group's items are restacked and how they are gathered into folders. The order tests
// build a rendered group of three overlapping items, apply one move and compare the ids from back
// to front, with the canvas read as a second witness. The folder test works on the record alone as
// one long sequence, so its later calls see the folders and ids left by the earlier ones. Refusals
// are compared by message, which also shows which check comes first when two arguments are wrong.
constexpr Language kEn = Language::English;

// Items 1, 2, 3 (A, B, C) from back to front, overlapping so the order shows.
ScreenshotGroup abc() {
  ScreenshotGroup g;
  // Each item is 10 wide and starts at x = id, so the three cover columns 1 to 10, 2 to 11 and 3
  // to 12 and share columns 3 to 10.
  for (std::uint64_t id = 1; id <= 3; ++id)
    g.record.items.push_back(test::item(id, test::solid(10, 10, static_cast<std::uint8_t>(id)), id, 0));
  g.record.last_item_id = 3;
  EXPECT_TRUE(render_group_canvas(g, kEn));
  return g;
}

std::vector<std::uint64_t> order(const ScreenshotGroup& g) {
  std::vector<std::uint64_t> ids;
  for (const auto& item : g.record.items) ids.push_back(item.id);
  return ids;
}

// An accepted call gives an empty string, so a comparison with a message fails on success as well
// as on a different refusal.
std::string refusal(const Status& s) { return s ? "" : s.error().message; }

TEST(ItemOrder, PlacesIndicesAndDirections) {
  using Ids = std::vector<std::uint64_t>;
  struct Row {
    const char* what;
    std::function<Status(ScreenshotGroup&)> op;
    Ids want;
  };
  // Each row starts from {1, 2, 3}. Taking out 1 leaves {2, 3}; index 1 then gives {2, 1, 3}, and
  // UINT64_MAX is held to the end. Equal ids succeed even when no such item exists, so 9 beside 9
  // changes nothing.
  const Row rows[] = {
      {"A above C", [](auto& g) { return place_group_item_relative(g, 1, 3, true, kEn); }, {2, 3, 1}},
      {"A below C", [](auto& g) { return place_group_item_relative(g, 1, 3, false, kEn); }, {2, 1, 3}},
      {"C below A", [](auto& g) { return place_group_item_relative(g, 3, 1, false, kEn); }, {3, 1, 2}},
      {"C to 0", [](auto& g) { return set_group_item_index(g, 3, 0, kEn); }, {3, 1, 2}},
      {"A to 1", [](auto& g) { return set_group_item_index(g, 1, 1, kEn); }, {2, 1, 3}},
      {"A to the largest", [](auto& g) { return set_group_item_index(g, 1, UINT64_MAX, kEn); }, {2, 3, 1}},
      {"C to the back", [](auto& g) { return reorder_group_item(g, 3, "back", kEn); }, {3, 1, 2}},
      {"A to the front", [](auto& g) { return reorder_group_item(g, 1, "front", kEn); }, {2, 3, 1}},
      {"same id, unknown", [](auto& g) { return place_group_item_relative(g, 9, 9, true, kEn); }, {1, 2, 3}},
  };
  for (const auto& row : rows) {
    ScreenshotGroup g = abc();
    g.record.items[0].locked = true;  // a lock does not hold a place
    ASSERT_TRUE(row.op(g)) << row.what;
    EXPECT_EQ(order(g), row.want) << row.what;
    // The canvas follows: the frontmost item's colour is on top at x = 3.
    EXPECT_EQ(g.canvas->pixels[3 * 4], g.record.items.back().image->pixels[0]) << row.what;
  }
}

TEST(ItemOrder, RefusalsLeaveTheOrder) {
  ScreenshotGroup g = abc();
  // The order words are matched exactly: a capital letter or a leading space is refused.
  EXPECT_EQ(refusal(reorder_group_item(g, 1, "Front", kEn)), "Unknown layer order");
  EXPECT_EQ(refusal(reorder_group_item(g, 1, " back", Language::Russian)), "Неизвестный порядок слоя");
  EXPECT_EQ(refusal(reorder_group_item(g, 8, "back", Language::Russian)), "Фрагмент группы не найден");
  // This refusal stays in English although Russian is passed, unlike the two above.
  EXPECT_EQ(refusal(set_group_item_index(g, 8, 0, Language::Russian)), "The group item was not found");
  EXPECT_EQ(refusal(place_group_item_relative(g, 1, 8, true, kEn)), "The target layer was not found");
  EXPECT_EQ(order(g), (std::vector<std::uint64_t>{1, 2, 3}));
  ScreenshotGroup empty;
  EXPECT_EQ(refusal(set_group_item_index(empty, 1, 0, kEn)), "The group item was not found");

  // A group already beyond the limits: the refused render puts the order back.
  ScreenshotGroup wide = abc();
  wide.record.items[2].x = 40000;
  EXPECT_EQ(refusal(reorder_group_item(wide, 3, "back", kEn)),
            "The group became too large. Reduce the gaps, or save and clear it");
  EXPECT_EQ(order(wide), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_FALSE(set_group_item_index(wide, 1, 2, kEn));
  EXPECT_EQ(order(wide), (std::vector<std::uint64_t>{1, 2, 3}));
}

std::string astral(std::size_t n) {
  std::string s;
  // Each character is 4 bytes and two UTF-16 units. A limit of 48 counted in either would refuse
  // 48 of them, which the test below expects to pass.
  for (std::size_t i = 0; i < n; ++i) s += "\xF0\x9F\x98\x80";  // U+1F600
  return s;
}

TEST(GroupFolders, NamesIdsAndMembers) {
  GroupRecord r = abc().record;
  EXPECT_TRUE(create_group_folder_from_items(r, astral(48), {1, 2}));
  EXPECT_EQ(refusal(create_group_folder_from_items(r, astral(49), {1, 2})), "Invalid layer group name");
  EXPECT_EQ(refusal(create_group_folder_from_items(r, " \u3000\t", {1, 2})), "Invalid layer group name");
  // Repeated and unknown ids do not count towards the two layers needed.
  EXPECT_EQ(refusal(create_group_folder_from_items(r, "x", {2, 2})), "Select at least two layers");
  EXPECT_EQ(refusal(create_group_folder_from_items(r, "x", {2, 9})), "Select at least two layers");
  ASSERT_EQ(r.folders.size(), 1u);
  EXPECT_EQ(r.folders[0].id, 1u);

  ASSERT_TRUE(create_group_folder_from_items(r, "\u00A0 Steps  ", {3, 2, 3}));
  EXPECT_EQ(r.folders[1].name, "Steps");
  EXPECT_EQ(r.items[0].folder_id, std::optional<std::uint64_t>(1));
  EXPECT_EQ(r.items[1].folder_id, std::optional<std::uint64_t>(2));  // left folder 1, which stays
  EXPECT_EQ(r.items[2].folder_id, std::optional<std::uint64_t>(2));

  // The name is checked before the folder is looked up, so a blank name wins over an unknown id.
  EXPECT_EQ(refusal(rename_group_folder(r, 77, "   ")), "Invalid layer group name");
  EXPECT_EQ(refusal(rename_group_folder(r, 77, "a")), "The layer folder was not found");
  ASSERT_TRUE(rename_group_folder(r, 1, " Intro "));
  EXPECT_EQ(r.folders[0].name, "Intro");

  // Here the folder is checked before the item.
  EXPECT_EQ(refusal(set_group_item_folder(r, 99, 77)), "The layer folder was not found");
  EXPECT_EQ(refusal(set_group_item_folder(r, 99, 1)), "The group item was not found");
  ASSERT_TRUE(set_group_item_folder(r, 3, std::nullopt));
  EXPECT_FALSE(r.items[2].folder_id);
  EXPECT_EQ(r.folders.size(), 2u);

  // An unknown item creates no folder and uses no id.
  EXPECT_EQ(refusal(create_group_folder(r, "", 42)), "The group item was not found");
  EXPECT_EQ(r.folders.size(), 2u);
  ASSERT_TRUE(create_group_folder(r, "", std::nullopt));
  EXPECT_EQ(r.folders.back().id, 3u);
  EXPECT_EQ(r.folders.back().name, "");
  // Unlike the two calls that trim, this one keeps the name as given, even when empty.
  ASSERT_TRUE(create_group_folder(r, " raw ", 1));
  EXPECT_EQ(r.folders.back().name, " raw ");
  EXPECT_EQ(r.items[0].folder_id, std::optional<std::uint64_t>(4));
}

}  // namespace
}  // namespace vexlo::collage
