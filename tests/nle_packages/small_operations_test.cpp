// The editor window's open slot.
#include <gtest/gtest.h>

#include "package_fixture.h"
#include "vexlo/nle/packages/window_open_slot.h"

namespace vexlo::nle {

using vexlo::nle::packages::NleWindowSection;

namespace {

// Checks how pending window openings and an update freeze exclude each other: a live slot makes
// the freeze busy, and a freeze refuses new slots until it is lifted. Each slot gives its count
// back when it goes out of scope.
std::string code_of(const Status& st) { return st.ok() ? "ok" : st.error().code; }

TEST(WindowOpenSlot, CountsFreezesAndFailedOpenings) {
  NleWindowSection section;
  {
    auto slot = section.begin_nle_window_open();
    ASSERT_TRUE(slot.ok());
    EXPECT_EQ(section.pending_opens(), 1u);
    EXPECT_EQ(code_of(section.freeze_nle_window_for_update()), "NLE_UPDATE_WINDOW_OPEN_BUSY");
  }
  EXPECT_EQ(section.pending_opens(), 0u);
  ASSERT_TRUE(section.freeze_nle_window_for_update().ok());
  auto refused = section.begin_nle_window_open();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "NLE_UPDATE_WINDOW_FROZEN");
  EXPECT_EQ(section.pending_opens(), 0u);
  section.unfreeze();

  // One more opening would wrap the counter to 0 and hide those pending, so it is refused.
  section.set_pending_for_test(UINT64_MAX);
  EXPECT_EQ(section.begin_nle_window_open().error().code, "NLE_UPDATE_WINDOW_OPENS_EXHAUSTED");
  section.set_pending_for_test(0);

  // Unwinding returns the count to 0 but marks the opening failed, which still blocks a freeze.
  try {
    auto slot = section.begin_nle_window_open();
    throw std::runtime_error("opening failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(section.pending_opens(), 0u);
  EXPECT_TRUE(section.failed_open());
  EXPECT_EQ(code_of(section.freeze_nle_window_for_update()), "NLE_UPDATE_WINDOW_OPEN_BUSY");
}

}  // namespace
}  // namespace vexlo::nle
