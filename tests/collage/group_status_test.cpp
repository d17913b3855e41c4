/*
 * Checks the status snapshot of a group and its JSON text, which must match byte for byte, key
 * order included. Groups are built by hand and rendered first when canvas numbers matter, because
 * the snapshot reports the rendered canvas. The last case covers how ids advance.
 */
#include <gtest/gtest.h>

#include "collage_test_images.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/group_model.h"

namespace vexlo::collage {
namespace {

TEST(GroupStatus, EmptyGroupReadsExactly) {
  ScreenshotGroup group;
  EXPECT_EQ(screenshot_group_status_to_json(snapshot_group_status(group)),
            R"({"items":[],"canvasWidth":0,"canvasHeight":0,"pixels":0,"folders":[],"canvasFixed":false})");
}

TEST(GroupStatus, EveryKeyPresentInOrderWithNullsAndEscapes) {
  ScreenshotGroup group;
  auto a = test::item(7, test::solid(3, 2, 1), 0, 0);
  a.preview_data_url = "data:x";
  auto b = test::item(9, test::solid(1, 1, 1), 3, 0);
  b.kind = "arrow";
  b.metadata = "{\"a\":\"q\\\"\"}";
  b.locked = true;
  b.folder_id = 4;
  group.record.items = {a, b};
  group.record.folders = {{4, "Шаг \"1\""}};
  // Places the 3 x 2 item at x 0 and the 1 x 1 item at x 3, giving a canvas 4 wide and 2 high,
  // hence 8 pixels.
  ASSERT_TRUE(render_group_canvas(group, Language::English));
  EXPECT_EQ(screenshot_group_status_to_json(snapshot_group_status(group)),
            R"({"items":[{"id":7,"x":0,"y":0,"width":3,"height":2,"thumbnailDataUrl":"data:x","kind":"image",)"
            R"("metadataJson":null,"locked":false,"folderId":null},{"id":9,"x":3,"y":0,"width":1,"height":1,)"
            R"("thumbnailDataUrl":"","kind":"arrow","metadataJson":"{\"a\":\"q\\\"\"}","locked":true,"folderId":4}],)"
            R"("canvasWidth":4,"canvasHeight":2,"pixels":8,"folders":[{"id":4,"name":"Шаг \"1\""}],"canvasFixed":false})");
}

TEST(GroupStatus, FixedSizeWithZeroSideIsFixedWithoutCanvas) {
  ScreenshotGroup group;
  group.record.fixed_size = CanvasSize{0, 500};
  ASSERT_TRUE(render_group_canvas(group, Language::English));
  const auto status = snapshot_group_status(group);
  // Having a fixed size is enough to be reported as fixed, even when a zero side leaves nothing to
  // draw.
  EXPECT_TRUE(status.canvasFixed);
  EXPECT_EQ(status.canvasWidth, 0u);
  EXPECT_EQ(status.pixels, 0u);
}

TEST(GroupStatus, IdsWrapPastTheLargestToOne) {
  EXPECT_EQ(next_group_id(0), 1u);
  EXPECT_EQ(next_group_id(41), 42u);
  // Plain addition would wrap to 0 here; the result skips it.
  EXPECT_EQ(next_group_id(UINT64_MAX), 1u);
}

}  // namespace
}  // namespace vexlo::collage
