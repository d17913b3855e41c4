/*
 * Checks how a group's items are placed, drawn into one canvas and refused when the canvas would
 * be too large. The tests build a ScreenshotGroup by hand and call the layout, render and append
 * functions on it directly, with no GroupState, token or history between. Those functions change
 * the group they are given: positions, fixed size and ids in its record, the drawn picture in its
 * canvas. The checks therefore read the group after the call, and after a refusal they look for
 * what must have stayed as it was.
 */
#include <gtest/gtest.h>

#include "collage_test_images.h"
#include "vexlo/collage/composition.h"

namespace vexlo::collage {
namespace {

using Pos = std::pair<std::int64_t, std::int64_t>;

// Positions in item order, which is also the order of drawing, from the bottom layer up.
std::vector<Pos> positions(const ScreenshotGroup& group) {
  std::vector<Pos> out;
  for (const auto& it : group.record.items) out.emplace_back(it.x, it.y);
  return out;
}

// Items get the ids 1, 2 and so on, and all start at (0, 0), so any other position comes from the
// layout. last_item_id is kept equal to the highest id given out, as an append counts on from it.
ScreenshotGroup group_of(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  ScreenshotGroup group;
  std::uint64_t id = 0;
  for (auto [w, h] : sizes) group.record.items.push_back(test::item(++id, test::solid(w, h, 200)));
  group.record.last_item_id = id;
  return group;
}

TEST(GroupComposition, AutoLayoutTables) {
  struct Case {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::vector<Pos> expected;
  };
  // In the first row the third item sits at y 680 = 1080 - 400, level with the first one's bottom
  // edge. The fourth fits right of it at x 1920 + 500 = 2420, under the second, which ends at y
  // 600, so the canvas stays 2720 x 1080. In the last row stacking gives 100 x 400, fewer pixels
  // than 200 x 300 side by side.
  const Case cases[] = {
      {{{1920, 1080}, {800, 600}, {500, 400}, {300, 300}}, {{0, 0}, {1920, 0}, {1920, 680}, {2420, 600}}},
      {{{100, 100}, {100, 100}, {100, 100}, {100, 100}}, {{0, 0}, {100, 0}, {200, 0}, {300, 0}}},
      {{{100, 100}, {100, 300}}, {{0, 0}, {0, 100}}},
  };
  for (const auto& c : cases) {
    auto group = group_of(c.sizes);
    // A fixed size is set first so that the check below can see the layout drop it.
    group.record.fixed_size = CanvasSize{10, 10};
    ASSERT_TRUE(auto_layout_group(group, Language::English));
    EXPECT_EQ(positions(group), c.expected);
    EXPECT_FALSE(group.record.fixed_size.has_value());
  }
  // Laying out an empty group succeeds: it drops the fixed size too and leaves no canvas.
  ScreenshotGroup empty;
  empty.record.fixed_size = CanvasSize{5, 5};
  ASSERT_TRUE(auto_layout_group(empty, Language::English));
  EXPECT_FALSE(empty.record.fixed_size);
  EXPECT_FALSE(empty.canvas);
}

TEST(GroupComposition, AutoSizedLimits) {
  struct Case {
    std::int64_t right, bottom;
    bool ok;
  };
  // There are two limits, 32000 on a side and 50,000,000 pixels in total. 32000 x 1562 is
  // 49,984,000 and passes, 10000 x 5000 meets the total exactly and passes, 10000 x 5001 exceeds
  // it, and 32001 x 1 fails on its side alone.
  const Case cases[] = {{32000, 1562, true}, {32001, 1, false}, {10000, 5000, true}, {10000, 5001, false}};
  for (const auto& c : cases) {
    ScreenshotGroup group;
    // Two single pixels at opposite corners stretch the canvas to right x bottom without any large
    // source picture.
    group.record.items = {test::item(1, test::solid(1, 1, 9)), test::item(2, test::solid(1, 1, 9), c.right - 1,
                                                                           c.bottom - 1)};
    auto rendered = render_group_canvas(group, Language::Russian);
    EXPECT_EQ(rendered.ok(), c.ok) << c.right << "x" << c.bottom;
    if (c.ok) {
      ASSERT_TRUE(group.canvas);
      EXPECT_EQ(std::uint64_t{group.canvas->width} * group.canvas->height, std::uint64_t(c.right * c.bottom));
    } else {
      EXPECT_EQ(rendered.error().message,
                "Группа стала слишком большой. Уменьшите расстояния или сохраните и очистите её");
      EXPECT_FALSE(group.canvas);
    }
  }
  EXPECT_EQ(group_too_large(Language::English).message,
            "The group became too large. Reduce the gaps, or save and clear it");
}

TEST(GroupComposition, NormalisesAutoSizedAndClipsFixed) {
  ScreenshotGroup group;
  // The smallest x is -50 and the smallest y is 10, so everything shifts by (+50, -10): the second
  // item goes from (100, 100) to (150, 90) and the canvas is 150 + 10 = 160 wide.
  group.record.items = {test::item(1, test::solid(10, 10, 1), -50, 10), test::item(2, test::solid(10, 10, 2), 100, 100)};
  ASSERT_TRUE(render_group_canvas(group, Language::English));
  EXPECT_EQ(positions(group), (std::vector<Pos>{{0, 0}, {150, 90}}));
  EXPECT_EQ(group.canvas->width, 160u);

  ScreenshotGroup fixed;
  fixed.record.fixed_size = CanvasSize{400, 300};
  // With a fixed size nothing shifts. The item keeps its negative position, and only its lower
  // right 50 x 50 quarter falls on the canvas.
  fixed.record.items = {test::item(1, test::pattern(100, 100), -50, -50)};
  ASSERT_TRUE(render_group_canvas(fixed, Language::English));
  EXPECT_EQ(positions(fixed), (std::vector<Pos>{{-50, -50}}));
  ASSERT_EQ(fixed.canvas->width, 400u);
  const auto& src = fixed.record.items[0].image->pixels;
  // The canvas corner shows the item's pixel (50, 50), the first one not cut off.
  EXPECT_EQ(fixed.canvas->pixels[0], src[(50 * 100 + 50) * 4]);
  EXPECT_EQ(fixed.canvas->pixels[(60 * 400) * 4 + 3], 0);  // below the item: transparent

  // A fixed size without items still gives a canvas: 3 x 2 pixels of 4 bytes, 24 zero bytes, fully
  // transparent.
  ScreenshotGroup bare;
  bare.record.fixed_size = CanvasSize{3, 2};
  ASSERT_TRUE(render_group_canvas(bare, Language::English));
  EXPECT_EQ(bare.canvas->pixels, std::vector<std::uint8_t>(24, 0));
}

TEST(GroupComposition, SourceOverInStraightAlpha) {
  ScreenshotGroup group;
  // From the bottom up: an opaque layer, a blue one with alpha 0 that must leave no trace, and a
  // red one at about half alpha.
  group.record.items = {test::item(1, test::solid(1, 1, 200, 100, 50, 255)),
                        test::item(2, test::solid(1, 1, 0, 0, 255, 0)),
                        test::item(3, test::solid(1, 1, 100, 0, 0, 128))};
  group.record.fixed_size = CanvasSize{1, 1};
  ASSERT_TRUE(render_group_canvas(group, Language::English));
  const auto& p = group.canvas->pixels;
  // ao = 1; red = 100/255*128/255 + 200/255*(1-128/255), truncated.
  const float at = 128 / 255.0f;
  // The red comes to about 149.8 and is stored as 149; rounding to nearest would give 150.
  EXPECT_EQ(p[0], static_cast<std::uint8_t>(255.0f * ((100 / 255.0f) * at + (200 / 255.0f) * (1 - at))));
  EXPECT_EQ(p[3], static_cast<std::uint8_t>(255.0f * (at + 1.0f - at * 1.0f)));  // truncated, as stored
}

TEST(GroupComposition, AppendPlacesBesideAndRefusalKeepsTheGroup) {
  ScreenshotGroup group;
  // The first append drops this size, as the picture would not fit in 50 x 50.
  group.record.fixed_size = CanvasSize{50, 50};
  ASSERT_TRUE(append_group_image_item(group, make_pixels(test::solid(300, 300, 1)), "p1", Language::English));
  ASSERT_TRUE(append_group_image_item(group, make_pixels(test::solid(300, 300, 2)), "p2", Language::English));
  EXPECT_EQ(positions(group), (std::vector<Pos>{{0, 0}, {300, 0}}));
  EXPECT_FALSE(group.record.fixed_size);
  EXPECT_EQ(group.record.last_item_id, 2u);

  // A successful append would clear the fixed size, so setting it again shows whether the refused
  // one puts it back.
  group.record.fixed_size = CanvasSize{100, 100};
  ASSERT_TRUE(render_group_canvas(group, Language::English));
  auto refused = append_group_image_item(group, make_pixels(test::solid(32001, 1, 3)), "p3", Language::English);
  ASSERT_FALSE(refused);
  EXPECT_EQ(group.record.items.size(), 2u);
  EXPECT_EQ(positions(group), (std::vector<Pos>{{0, 0}, {300, 0}}));
  EXPECT_EQ(group.record.fixed_size, (CanvasSize{100, 100}));
  EXPECT_EQ(group.record.last_item_id, 3u);  // the id stays used
}

}  // namespace
}  // namespace vexlo::collage
