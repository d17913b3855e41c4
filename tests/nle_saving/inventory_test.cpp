// The editor window inventory an update preflight freezes and checks.
#include <gtest/gtest.h>

#include "saving_fixture.h"
#include "vexlo/nle/saving/window_inventory_hold.h"

namespace vexlo::nle {

using vexlo::nle::saving::NleWindowInventoryHold;
using vexlo::nle::saving::nle_update_changed;

namespace {

using json::Value;
using testing::valid_document;

struct Inventory : testing::SavingFixture {
  NleWindowInventoryHold hold;
};

TEST_F(Inventory, FreezeCheckAndRelease) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);

  auto generation = hold.prepare(s);
  ASSERT_TRUE(generation.ok()) << generation.error().code;
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_ALREADY_FROZEN");
  EXPECT_EQ(text(hold.check(s, *generation + 1)), "NLE_UPDATE_WINDOW_STALE_GENERATION");
  EXPECT_EQ(text(hold.check(s, *generation)), "ok");

  // An owner change while frozen is refused, and the frozen check fails.
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, valid_document(2), true)),
            "NLE_UPDATE_WINDOW_OWNER_FROZEN");
  EXPECT_EQ(text(hold.check(s, *generation)), "NLE_UPDATE_WINDOW_CHANGED");
  EXPECT_EQ(text(hold.check(s, *generation)), "NLE_UPDATE_WINDOW_CHANGED");
  EXPECT_EQ(text(hold.release(s, *generation + 1)), "NLE_UPDATE_WINDOW_STALE_GENERATION");
  EXPECT_EQ(text(hold.release(s, *generation)), "ok");

  // A new editor window: the old owner's entry is another window's.
  auto again = hold.prepare(s);
  ASSERT_TRUE(again.ok());
  s.inventory->destroyed("nle-editor");
  ASSERT_TRUE(s.inventory->observe("nle-editor").ok());
  EXPECT_EQ(text(hold.check(s, *again)), "NLE_UPDATE_WINDOW_CHANGED");
  ASSERT_TRUE(hold.release(s, *again).ok());
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_OWNER_MISMATCH");

  hold.set_next_generation_for_test(UINT64_MAX);
  s.owners->entries().clear();
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_GENERATION_EXHAUSTED");
}

// The reels projects' owners are part of what the freeze holds: one that
// appears while frozen changes the window, and a live one bound to a window
// gone keeps the freeze out.
TEST_F(Inventory, TheReelsOwnersAreHeldToo) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  mount(path, 1, doc, true);
  const saving::NleWindowOwner reels = s.owners->entries().at("nle-editor");
  auto generation = hold.prepare(s);
  ASSERT_TRUE(generation.ok()) << generation.error().code;
  {
    std::lock_guard lock(s.owners->reels_mutex());
    s.owners->reels_entries()["nle-editor"] = reels;
  }
  EXPECT_EQ(text(hold.check(s, *generation)), "NLE_UPDATE_WINDOW_CHANGED");
  ASSERT_TRUE(hold.release(s, *generation).ok());

  s.owners->entries().clear();
  s.inventory->destroyed("nle-editor");
  ASSERT_TRUE(s.inventory->observe("nle-editor").ok());
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_OWNER_MISMATCH");
  s.owners->reels_entries().at("nle-editor").retired = true;
  EXPECT_EQ(text(hold.prepare(s)), "ok");
}

TEST_F(Inventory, ARefusedChangeKeepsTheUpdateOut) {
  const Value doc = valid_document(1);
  const auto path = package("Film", doc);
  const std::string owner = mount(path, 1, doc, true);
  // The refusal changes nothing, yet the owners read as interrupted for good.
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 0, doc, true)), "NLE_UPDATE_STALE_DOCUMENT");
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_OWNER_BUSY");
  EXPECT_EQ(text(nle_update_changed(s, "nle-editor", owner, 2, valid_document(2), true)), "ok");
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_OWNER_BUSY");
}

TEST_F(Inventory, EditorWindowOpensKeepTheUpdateOut) {
  {
    auto open = hold.begin_nle_window_open();
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_OPEN_BUSY");
    open->mark_done();
  }
  auto generation = hold.prepare(s);
  ASSERT_TRUE(generation.ok()) << generation.error().code;
  EXPECT_EQ(text(hold.begin_nle_window_open()), "NLE_UPDATE_WINDOW_FROZEN");
  ASSERT_TRUE(hold.release(s, *generation).ok());

  hold.set_opens_for_test(UINT64_MAX);
  EXPECT_EQ(text(hold.begin_nle_window_open()), "NLE_UPDATE_WINDOW_OPENS_EXHAUSTED");
  hold.set_opens_for_test(0);
  // An open that completes leaves nothing behind.
  {
    auto open = hold.begin_nle_window_open();
    ASSERT_TRUE(open.ok());
    open->mark_done();
  }
  EXPECT_FALSE(hold.open_interrupted());
  auto thawed = hold.prepare(s);
  ASSERT_TRUE(thawed.ok()) << thawed.error().code;
  ASSERT_TRUE(hold.release(s, *thawed).ok());
  // One that failed leaves the window half made: no update for the rest of
  // the run, even after later openings complete.
  { auto failed = hold.begin_nle_window_open(); }
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_OPEN_BUSY");
  {
    auto open = hold.begin_nle_window_open();
    ASSERT_TRUE(open.ok());
    open->mark_done();
  }
  EXPECT_TRUE(hold.open_interrupted());
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_OPEN_BUSY");
}

TEST_F(Inventory, AnEditorWindowUpdateSafetyDoesNotTrackCannotBeFrozen) {
  desktop->editor_shown = true;
  s.inventory->destroyed("nle-editor");
  EXPECT_EQ(text(hold.prepare(s)), "NLE_UPDATE_WINDOW_TOKEN_UNAVAILABLE");
  // Tracked again, it freezes; gone from the toolkit while frozen, the
  // check sees the change.
  ASSERT_TRUE(s.inventory->observe("nle-editor").ok());
  auto generation = hold.prepare(s);
  ASSERT_TRUE(generation.ok()) << generation.error().code;
  desktop->editor_shown = false;
  EXPECT_EQ(text(hold.check(s, *generation)), "NLE_UPDATE_WINDOW_CHANGED");
  ASSERT_TRUE(hold.release(s, *generation).ok());
  // No window and no record: nothing to hold still.
  s.inventory->destroyed("nle-editor");
  auto empty = hold.prepare(s);
  ASSERT_TRUE(empty.ok()) << empty.error().code;
  EXPECT_EQ(text(hold.check(s, *empty)), "ok");
}

}  // namespace
}  // namespace vexlo::nle
