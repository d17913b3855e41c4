/*
 * Exercises the item and canvas edits directly on a ScreenshotGroup, without tokens or history.
 * Each edit changes the record and then renders the canvas, so a refusal may come from the edit's
 * own checks or from the render. An auto-sized group is shifted to start at (0, 0), and many cases
 * set a fixed size to keep that shift from hiding the positions an edit produced. The last cases
 * cover preview encoding and the resampler.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "collage_test_images.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/item_edits.h"

namespace vexlo::collage {
namespace {

// Renders before returning, so callers can read group.canvas at once. last_item_id matches the one
// item, so the next id handed out is 2.
ScreenshotGroup one_item(capture::RgbaImage image, bool locked = false) {
  ScreenshotGroup group;
  group.record.items = {test::item(1, std::move(image))};
  group.record.items[0].locked = locked;
  group.record.last_item_id = 1;
  EXPECT_TRUE(render_group_canvas(group, Language::English));
  return group;
}

// Success reads as an empty string, so an edit that should have been refused shows up as a text
// mismatch.
std::string text_of(const Status& status) { return status ? std::string() : status.error().message; }

TEST(ItemEdits, RefusalTextsAndTheirOrder) {
  auto group = one_item(test::solid(4, 4, 1));
  auto locked = one_item(test::solid(4, 4, 1), true);
  const auto ru = Language::Russian;
  struct Case {
    std::string name;
    Status status;
    std::string text;
  };
  // The calls run in the order written, on the same two groups, so each relies on the earlier
  // refusals having changed nothing. Where a call has two faults, the text shows which check comes
  // first: a bad distance or size beats an unknown id. "crop one past" asks for x 1 plus width 4,
  // which is 5 in an item 4 wide. The 10000x5001 canvas has both sides under 32001, so its area of
  // 50,010,000 pixels is what gets it refused.
  const Case cases[] = {
      {"move too far beats unknown id", move_group_item(group, 99, 32001, 0, ru), "Фрагмент перемещён слишком далеко"},
      {"move unknown", move_group_item(group, 99, 0, 0, ru), "Фрагмент группы не найден"},
      {"move locked", move_group_item(locked, 1, 5, 5, ru), "The layer is locked"},
      {"resize zero beats unknown", resize_group_item(group, 99, 0, 0, 0, 5, ru), "Invalid layer size"},
      {"resize 32001", resize_group_item(group, 1, 0, 0, 32001, 5, ru), "Invalid layer size"},
      {"resize unknown is English", resize_group_item(group, 99, 0, 0, 5, 5, ru), "The group item was not found"},
      {"resize locked", resize_group_item(locked, 1, 0, 0, 5, 5, ru), "The layer is locked"},
      {"rotate nan", rotate_group_item(group, 1, std::nan(""), ru), "Invalid rotation"},
      {"rotate unknown is English", rotate_group_item(group, 99, 10, ru), "The group item was not found"},
      {"crop unknown", crop_group_item(group, 99, 0, 0, 1, 1, ru), "Фрагмент группы не найден"},
      {"crop one past", crop_group_item(group, 1, 1, 0, 4, 1, Language::English), "The crop is outside the item bounds"},
      {"crop empty", crop_group_item(group, 1, 0, 0, 0, 1, Language::Ukrainian),
       "Область обрізання виходить за межі фрагмента"},
      {"canvas 32001x1", resize_group_canvas(group, 32001, 1, ru), "Invalid canvas size"},
      {"canvas 0x100", resize_group_canvas(group, 0, 100, ru), "Invalid canvas size"},
      {"canvas 10000x5001", resize_group_canvas(group, 10000, 5001, ru), "Invalid canvas size"},
      {"canvas crop past", crop_group_canvas(group, 0, 0, 5, 4, Language::English),
       "The crop is outside the canvas bounds"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.status), c.text) << c.name;
  EXPECT_EQ(group.record.items[0].x, 0);
  EXPECT_EQ(group.record.items[0].width(), 4u);
  EXPECT_EQ(locked.record.items[0].width(), 4u);
  EXPECT_TRUE(crop_group_item(locked, 1, 0, 0, 2, 2, Language::English));  // a lock does not stop a crop
}

TEST(ItemEdits, HugeSizesAreRefusedBeforeAllocating) {
  // With a fixed canvas the render checks nothing, so the edit's own check
  // is all that stands between the page and a 4 GiB buffer.
  auto group = one_item(test::solid(2, 2, 1));
  group.record.fixed_size = CanvasSize{10, 10};
  const std::string too_large = "The group became too large. Reduce the gaps, or save and clear it";
  // Each side is within the limit for one side, so only the area check can refuse this: 32000 x
  // 32000 x 4 is 4,096,000,000 bytes.
  EXPECT_EQ(text_of(resize_group_item(group, 1, 0, 0, 32000, 32000, Language::English)), too_large);
  EXPECT_EQ(group.record.items[0].width(), 2u);
  // 32000 x 1500 fits, but turned by 45 degrees it would not.
  ASSERT_TRUE(resize_group_item(group, 1, 0, 0, 32000, 2, Language::English));
  // The box around a 32000 x 2 item turned by 45 degrees is about 22,629 on each side, roughly 512
  // million pixels, although the item itself has only 64,000.
  EXPECT_EQ(text_of(rotate_group_item(group, 1, 45, Language::English)), too_large);
  EXPECT_EQ(group.record.items[0].width(), 32000u);
}

TEST(ItemEdits, ACropKeptWhenTheGroupWasAlreadyTooLarge) {
  // Two items 40000 pixels apart: the auto-sized group is over the limit.
  auto group = one_item(test::solid(4, 4, 1));
  group.record.items.push_back(test::item(2, test::solid(4, 4, 2)));
  // Moved after one_item has rendered, so the first render to meet the oversized group is the one
  // inside the crop.
  group.record.items[1].x = 40000;
  group.record.last_item_id = 2;
  // The crop touches the item's far edges exactly, 1 + 3 and 2 + 2 both being 4, so the bounds
  // check passes and the refusal comes from the render.
  EXPECT_EQ(text_of(crop_group_item(group, 2, 1, 2, 3, 2, Language::English)),
            "The group became too large. Reduce the gaps, or save and clear it");
  // The edit replies an error and yet the crop stays. The corner moves by the crop offset: 40000 +
  // 1 and 0 + 2.
  EXPECT_EQ(group.record.items[1].width(), 3u);
  EXPECT_EQ(group.record.items[1].height(), 2u);
  EXPECT_EQ(group.record.items[1].x, 40001);
  EXPECT_EQ(group.record.items[1].y, 2);
}

TEST(ItemEdits, RotationSizesAndPositions) {
  struct Case {
    double degrees;
    std::uint32_t w, h;
    // The item starts at (0, 0), so its final position is also its offset. Turning about the
    // centre moves the corner by half the change in size: (1920 - 1080) / 2 = 420 across and (1080
    // - 1920) / 2 = -420 down. The 90 degree case is expected one pixel further left, at 419, so
    // the two directions are not mirror images.
    std::int64_t dx, dy;
  };
  const Case cases[] = {{90, 1080, 1920, 419, -420}, {-90, 1080, 1920, 420, -420}, {180, 1920, 1080, 0, 0},
                        {0, 1920, 1080, 0, 0}};
  for (const auto& c : cases) {
    auto group = one_item(test::solid(1920, 1080, 5));
    group.record.fixed_size = CanvasSize{10, 10};  // keep positions as the edit leaves them
    ASSERT_TRUE(rotate_group_item(group, 1, c.degrees, Language::English)) << c.degrees;
    const auto& it = group.record.items[0];
    EXPECT_EQ(it.width(), c.w) << c.degrees;
    EXPECT_EQ(it.height(), c.h) << c.degrees;
    EXPECT_EQ(it.x, c.dx) << c.degrees;
    EXPECT_EQ(it.y, c.dy) << c.degrees;
    EXPECT_EQ(it.preview_data_url.rfind("data:image/png;base64,", 0), 0u);
  }
  // Turning by 0 cuts away a transparent border.
  auto image = test::solid(5, 5, 0, 0, 0, 0);
  // Makes only the pixel at column 3, row 2 opaque; the final + 3 picks its alpha byte.
  image.pixels[(2 * 5 + 3) * 4 + 3] = 255;
  auto group = one_item(std::move(image));
  group.record.fixed_size = CanvasSize{10, 10};
  ASSERT_TRUE(rotate_group_item(group, 1, 0, Language::English));
  EXPECT_EQ(group.record.items[0].width(), 1u);
  // The position takes up the border that was cut away, so the remaining pixel stays where it was
  // on the canvas.
  EXPECT_EQ(group.record.items[0].x, 3);
  EXPECT_EQ(group.record.items[0].y, 2);
}

TEST(ItemEdits, MoveResizeCropAndCanvas) {
  auto group = one_item(test::pattern(300, 200));
  ASSERT_TRUE(move_group_item(group, 1, 500, 500, Language::English));
  EXPECT_EQ(group.record.items[0].x, 0);  // a lone auto-sized item ends at the origin

  ASSERT_TRUE(resize_group_item(group, 1, 0, 0, 150, 100, Language::English));
  EXPECT_EQ(group.canvas->width, 150u);
  const auto& px = group.record.items[0].image->pixels;
  EXPECT_EQ(px.size(), 150u * 100 * 4);

  auto canvas = one_item(test::pattern(300, 200));
  // Keeps the canvas from before the crop as the reference for the pixel comparison.
  const auto before = canvas.canvas;
  ASSERT_TRUE(crop_group_canvas(canvas, 10, 20, 100, 50, Language::English));
  EXPECT_EQ(canvas.record.items[0].width(), 100u);
  EXPECT_EQ(canvas.record.items[0].x, 0);
  // Cropping the canvas also fixes its size to the cropped area.
  EXPECT_EQ(canvas.record.fixed_size, (CanvasSize{100, 50}));
  // Pixel (x, y) must come from (x + 10, y + 20) of the old canvas, whose rows are 300 wide. The
  // first one is read from byte (20 * 300 + 10) * 4 = 24040. Only the first channel is compared.
  for (std::uint32_t y = 0; y < 50; ++y)
    for (std::uint32_t x = 0; x < 100; ++x)
      ASSERT_EQ(canvas.canvas->pixels[(y * 100 + x) * 4], before->pixels[((y + 20) * 300 + x + 10) * 4]);

  auto fixed = one_item(test::solid(800, 600, 3));
  ASSERT_TRUE(resize_group_canvas(fixed, 1000, 1000, Language::English));
  // The 800 x 600 item does not reach the new corner, which must be fully transparent.
  EXPECT_EQ(fixed.canvas->pixels[(999 * 1000 + 999) * 4 + 3], 0);
  // Fixing a canvas that is already fixed keeps its 1000 x 1000 and does not shrink it to the
  // content; releasing it below goes back to the item's 800.
  ASSERT_TRUE(set_group_canvas_fixed(fixed, true, Language::English));
  EXPECT_EQ(fixed.canvas->width, 1000u);
  ASSERT_TRUE(set_group_canvas_fixed(fixed, false, Language::English));
  EXPECT_EQ(fixed.canvas->width, 800u);
}

TEST(ItemEdits, MergeKeepsTheOthersInOrder) {
  ScreenshotGroup group;
  for (std::uint64_t id = 1; id <= 5; ++id)
    group.record.items.push_back(test::item(id, test::pattern(10, 10, static_cast<std::uint8_t>(id)),
                                            static_cast<std::int64_t>(id) * 5, 0));
  // Only one of the two items to be merged is in a folder. The merged item ends up in none, and
  // the emptied folder stays.
  group.record.items[1].folder_id = 1;
  group.record.folders = {{1, "a"}};
  group.record.last_item_id = 5;
  // The items stand at 5, 10, 15, 20 and 25; this render shifts them to 0, 5, 10, 15 and 20.
  ASSERT_TRUE(render_group_canvas(group, Language::English));
  const auto before = group.canvas;
  // Ids are given against the stacking order. Items 2 and 4 cover 5 to 15 and 15 to 25, so the
  // merged box is 20 wide, and it goes on top with the next id, 6.
  ASSERT_TRUE(merge_group_items(group, {4, 2}, Language::English));
  std::vector<std::uint64_t> ids;
  for (const auto& it : group.record.items) ids.push_back(it.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3, 5, 6}));
  const auto& merged = group.record.items.back();
  EXPECT_EQ(merged.kind, "merged");
  EXPECT_EQ(merged.x, 5);  // the box of items 2 and 4 starts where item 2 did
  EXPECT_EQ(merged.width(), 20u);
  EXPECT_FALSE(merged.folder_id);
  EXPECT_EQ(group.record.folders.size(), 1u);
  EXPECT_EQ(group.canvas->width, before->width);

  ScreenshotGroup two;
  two.record.items = {test::item(1, test::solid(1, 1, 1)), test::item(2, test::solid(1, 1, 1), 20000, 20000)};
  // The fixed size keeps the far item from making the canvas itself too large, so the merge has to
  // judge the box of about 20001 x 20001 on its own.
  two.record.fixed_size = CanvasSize{1, 1};
  struct Case {
    std::vector<std::uint64_t> ids;
    std::string text;
  };
  // A repeated id counts once and an id no item has does not count, so the second and third lists
  // each name only one layer.
  const Case cases[] = {{{}, "Select at least two layers"},
                        {{1, 1}, "Select at least two layers"},
                        {{1, 9}, "Select at least two layers"},
                        {{1, 2}, "The group became too large. Reduce the gaps, or save and clear it"}};
  for (const auto& c : cases) EXPECT_EQ(text_of(merge_group_items(two, c.ids, Language::English)), c.text);
  // The same pair was refused for its size just before; now the lock is reported, so that check
  // comes first.
  two.record.items[1].locked = true;
  EXPECT_EQ(text_of(merge_group_items(two, {1, 2}, Language::English)), "Unlock layers before merging");
  EXPECT_EQ(two.record.items.size(), 2u);
}

// Larger than 1920 x 1440 on either side: exactly 1920 x 1440; else as it is.
TEST(ItemEdits, PreviewSize) {
  // Proportions are not kept: 1921 x 10 is one column too wide and becomes 1920 x 1440, growing in
  // height.
  struct Case {
    std::uint32_t w, h, out_w, out_h;
  } cases[] = {{3840, 1080, 1920, 1440}, {800, 600, 800, 600}, {1920, 1440, 1920, 1440},
               {1921, 10, 1920, 1440},   {10, 1441, 1920, 1440}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    auto preview = encode_group_preview(test::solid(c.w, c.h, 1));
    ASSERT_TRUE(preview) << c.w << "x" << c.h;
    ASSERT_EQ(preview.value().rfind("data:image/png;base64,", 0), 0u);
    // The prefix checked above is 22 characters long, so the base64 text starts there.
    auto decoded = capture::decode_image(capture::decode_base64_strict(preview.value().substr(22)).value());
    ASSERT_TRUE(decoded) << c.w << "x" << c.h;
    EXPECT_EQ(decoded.value().width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(decoded.value().height, c.out_h) << c.w << "x" << c.h;
  }
}

TEST(ItemEdits, LanczosKeepsFlatColoursAndEdges) {
  // A flat colour stays flat both ways; a hard vertical edge stays where it was.
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{37, 23}, {4, 3}}) {
    auto scaled = resample_lanczos3(test::solid(10, 10, 200, 100, 50, 255), w, h);
    ASSERT_TRUE(scaled);
    ASSERT_EQ(scaled->pixels.size(), std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < scaled->pixels.size(); i += 4) {
      // Colours may be off by one from rounding, while alpha has to stay exactly opaque.
      EXPECT_NEAR(scaled->pixels[i], 200, 1);
      EXPECT_NEAR(scaled->pixels[i + 1], 100, 1);
      EXPECT_NEAR(scaled->pixels[i + 2], 50, 1);
      EXPECT_EQ(scaled->pixels[i + 3], 255);
    }
  }
  auto edge = test::solid(20, 4, 0);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 10; x < 20; ++x) edge.pixels[(y * 20 + x) * 4] = 255;
  auto doubled = resample_lanczos3(edge, 40, 8);
  ASSERT_TRUE(doubled);
  // Doubling moves the edge from between columns 9 and 10 to between 19 and 20. Columns 15 and 24
  // lie 2.25 source pixels from it, still within the filter's reach of three, so a little ringing
  // is allowed on both sides.
  EXPECT_LT(doubled->pixels[(4 * 40 + 15) * 4], 16);
  EXPECT_GT(doubled->pixels[(4 * 40 + 24) * 4], 239);
}

}  // namespace
}  // namespace vexlo::collage
