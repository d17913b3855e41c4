// Pictures the page sends back: an item's pixels replaced, with or without
// a new place, and overlays of its own making.
#include <gtest/gtest.h>

#include "collage_test_images.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_content.h"
#include "vexlo/core/base64.h"

namespace vexlo::collage {
namespace {

constexpr Language kEn = Language::English;

std::string png_url(const capture::RgbaImage& image, const char* head = "data:image/png;base64") {
  return std::string(head) + "," + encode_base64(capture::encode_png(image.pixels.data(), image.width, image.height).value());
}

std::string refusal(const Status& s) { return s ? "" : s.error().message; }

ScreenshotGroup two_items() {
  ScreenshotGroup g;
  g.record.items.push_back(test::item(1, test::solid(10, 10, 1), 0, 0));
  g.record.items.push_back(test::item(2, test::solid(10, 10, 2), 10, 0));
  g.record.items[1].metadata = "kept?";
  g.record.last_item_id = 2;
  EXPECT_TRUE(render_group_canvas(g, kEn));
  return g;
}

TEST(ItemContent, PayloadsAreReadByTheirBytes) {
  const auto image = test::pattern(7, 5, 3);
  auto labelled_jpeg = decode_layer_data_url(png_url(image, "data:image/jpeg;base64"), "Invalid layer data");
  ASSERT_TRUE(labelled_jpeg);
  EXPECT_EQ(labelled_jpeg->pixels, image.pixels);
  EXPECT_TRUE(decode_layer_data_url(png_url(image, ""), "Invalid layer data"));
  auto no_comma = decode_layer_data_url("data:image/png;base64", "Invalid collage overlay data");
  ASSERT_FALSE(no_comma);
  EXPECT_EQ(no_comma.error().message, "Invalid collage overlay data");
  std::string unpadded = png_url(image);
  while (unpadded.back() == '=') unpadded.pop_back();
  if (unpadded != png_url(image)) {
    EXPECT_FALSE(decode_layer_data_url(unpadded, "Invalid layer data"));
  }
  EXPECT_FALSE(decode_layer_data_url("x,aGVs bG8=", "Invalid layer data"));
}

TEST(ItemContent, ReplaceAndOverlayRules) {
  ScreenshotGroup g = two_items();
  EXPECT_EQ(refusal(replace_group_item_geometry(g, 99, make_pixels(test::solid(32001, 1, 1)), 0, 0, {}, kEn)),
            "Invalid layer size");
  EXPECT_EQ(refusal(replace_group_item_geometry(g, 99, make_pixels(test::solid(1, 1, 1)), 0, 0, {}, kEn)),
            "The group item was not found");
  g.record.items[0].locked = true;
  EXPECT_EQ(refusal(replace_group_item_image(g, 1, make_pixels(test::solid(3, 3, 1)), {}, kEn)),
            "The layer is locked");
  g.record.items[0].locked = false;

  // Auto-sized: a picture 40000 wide is refused and the item keeps all it had.
  const auto canvas = g.canvas;
  EXPECT_EQ(refusal(replace_group_item_image(g, 2, make_pixels(test::solid(40000, 1, 1)), "new", kEn)),
            "The group became too large. Reduce the gaps, or save and clear it");
  EXPECT_EQ(g.record.items[1].width(), 10u);
  EXPECT_EQ(g.record.items[1].metadata, std::optional<std::string>("kept?"));
  EXPECT_EQ(g.canvas, canvas);
  // Moving far to the left is refused and every item stays where it stood.
  EXPECT_FALSE(replace_group_item_geometry(g, 2, make_pixels(test::solid(5, 5, 1)), -40000, 0, {}, kEn));
  EXPECT_EQ(g.record.items[0].x, 0);
  EXPECT_EQ(g.record.items[1].x, 10);

  // No metadata argument clears it; position, kind and folder stay.
  g.record.items[1].folder_id = 3;
  ASSERT_TRUE(replace_group_item_image(g, 2, make_pixels(test::solid(4, 6, 9)), std::nullopt, kEn));
  EXPECT_FALSE(g.record.items[1].metadata);
  EXPECT_EQ(g.record.items[1].x, 10);
  EXPECT_EQ(g.record.items[1].folder_id, std::optional<std::uint64_t>(3));
  EXPECT_EQ(g.record.items[1].width(), 4u);

  ASSERT_TRUE(add_group_overlay_item(g, make_pixels(test::solid(2, 2, 1)), "p", -3, -4, std::nullopt, "m", kEn));
  EXPECT_EQ(g.record.items.back().kind, "overlay");
  EXPECT_EQ(g.record.items.back().id, 3u);
  EXPECT_EQ(g.record.items[0].x, 3);  // the group moved so that it starts at (0, 0)
  ASSERT_TRUE(add_group_overlay_item(g, make_pixels(test::solid(2, 2, 1)), "p", 0, 0, "", std::nullopt, kEn));
  EXPECT_EQ(g.record.items.back().kind, "");
  EXPECT_FALSE(add_group_overlay_item(g, make_pixels(test::solid(2, 2, 1)), "p", 40000, 0, {}, {}, kEn));
  EXPECT_EQ(g.record.items.size(), 4u);
  EXPECT_EQ(g.record.last_item_id, 5u);  // the refused overlay's id stays used
}

}  // namespace
}  // namespace vexlo::collage
