// What the history and the size checks cost in memory: fifty-one moves of
// a 4000 x 3000 capture keep one copy of its pixels, and a resize to
// 32000 x 32000 is refused before anything of that size exists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "collage_test_images.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/group_state.h"
#include "vexlo/collage/item_edits.h"

namespace vexlo::collage {
namespace {

std::uint64_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(GroupMemory, MovesShareThePixelsAndAHugeResizeAllocatesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's quarantine keeps freed canvases resident";
#endif
  constexpr Language kEn = Language::English;
  GroupState state;
  auto token = state.begin_mutation().value();
  ASSERT_TRUE(state.run_edit(token, kEn, [](ScreenshotGroup& g, Language l) {
    return append_group_image_item(g, make_pixels(test::solid(4000, 3000, 7)), "", l);
  }));
  const std::uint64_t before = resident_bytes();
  for (int i = 0; i < 51; ++i)
    ASSERT_TRUE(state.run_edit(token, kEn, [i](ScreenshotGroup& g, Language l) { return move_group_item(g, 1, i, 0, l); }));
  EXPECT_EQ(state.undo_depth(), 50u);
  const std::uint64_t moved = resident_bytes();
  EXPECT_LT(moved - std::min(moved, before), 200ull << 20);

  auto refused = state.run_edit(token, kEn, [](ScreenshotGroup& g, Language l) {
    return resize_group_item(g, 1, 0, 0, 32000, 32000, l);
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The group became too large. Reduce the gaps, or save and clear it");
  const std::uint64_t after = resident_bytes();
  EXPECT_LT(after - std::min(after, moved), 64ull << 20);
}

}  // namespace
}  // namespace vexlo::collage
