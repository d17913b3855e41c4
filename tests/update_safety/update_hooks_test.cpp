// The start-up hook check and the fourteen coverage boundaries.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "vexlo/update_safety/coverage.h"
#include "vexlo/update_safety/update_hooks.h"

namespace vexlo::update_safety {
namespace {

// A registry on a fake clock with an inventory built on it. The order of the members matters, as
// each is initialized from the one above. Registration changes the registry, so every case that
// needs a clean one makes its own Hooks.
struct Hooks {
  testing::FakeClock clock;
  UpdateSafety safety = UpdateSafety::create_with_clock(clock.fn());
  std::shared_ptr<RuntimeWindowInventory> inventory = std::make_shared<RuntimeWindowInventory>(safety);
  // Describes a program with every hook in place, from which a test takes away what it wants to
  // miss. The copied registry shares its state with the member, which is why missing sees what a
  // check on the copy registers.
  UpdateHookStates states() {
    UpdateHookStates s;
    s.safety = safety;
    s.inventory = inventory;
    s.settings_owner = s.library_owner = s.editor_documents = s.nle = s.producers = s.download = true;
    return s;
  }
  std::size_t missing() { return safety.missing_coverage_boundaries().value().size(); }
};

TEST(UpdateHooks, EveryHookPresentRegistersAllBoundaries) {
  Hooks h;
  // The main window has to be observed first, or the check stops with UPDATE_HOOK_MAIN_UNOBSERVED.
  // The count of 14 after it shows that observing alone registers no boundary.
  ASSERT_TRUE(h.inventory->observe("main").ok());
  EXPECT_EQ(h.missing(), 14u);
  ASSERT_TRUE(verify_update_hooks(h.states()).ok());
  EXPECT_EQ(h.missing(), 0u);
}

TEST(UpdateHooks, TheFirstMissingHookIsReported) {
  // Each row removes something from a complete set. The sixth removes three hooks at once and
  // expects the code for nle, which pins it ahead of the producers and download checks.
  const struct {
    const char* name;
    std::function<void(UpdateHookStates&)> change;
    const char* code;
  } rows[] = {
      {"no registry", [](UpdateHookStates& s) { s.safety.reset(); }, "UPDATE_HOOK_SAFETY_MISSING"},
      {"no inventory", [](UpdateHookStates& s) { s.inventory.reset(); }, "UPDATE_HOOK_WINDOWS_MISSING"},
      {"no settings owner", [](UpdateHookStates& s) { s.settings_owner = false; }, "UPDATE_HOOK_SETTINGS_MISSING"},
      {"no library", [](UpdateHookStates& s) { s.library_owner = false; }, "UPDATE_HOOK_LIBRARY_MISSING"},
      {"no editor documents", [](UpdateHookStates& s) { s.editor_documents = false; }, "UPDATE_HOOK_EDITOR_MISSING"},
      {"no editor state and more",
       [](UpdateHookStates& s) { s.nle = s.producers = s.download = false; }, "UPDATE_HOOK_NLE_MISSING"},
      {"no producers", [](UpdateHookStates& s) { s.producers = false; }, "UPDATE_HOOK_PRODUCERS_MISSING"},
      {"no download", [](UpdateHookStates& s) { s.download = false; }, "UPDATE_HOOK_DOWNLOAD_MISSING"},
  };
  for (const auto& row : rows) {
    Hooks h;
    ASSERT_TRUE(h.inventory->observe("main").ok());
    UpdateHookStates states = h.states();
    row.change(states);
    auto verified = verify_update_hooks(states);
    ASSERT_FALSE(verified.ok()) << row.name;
    EXPECT_EQ(text_of_error(verified.error()), row.code) << row.name;
    // A failed check must leave nothing half registered, so all 14 are still missing. In the first
    // row only the copy in states lost its registry, so the count can still be read.
    EXPECT_EQ(h.missing(), 14u) << row.name;
  }
  // Every hook is present here and only the observation of the main window is left out.
  Hooks unobserved;
  EXPECT_EQ(text_of_error(verify_update_hooks(unobserved.states()).error()), "UPDATE_HOOK_MAIN_UNOBSERVED");
  Hooks poisoned;
  ASSERT_TRUE(poisoned.inventory->observe("main").ok());
  // The main window was observed before this, so the poisoned inventory alone explains the
  // refusal.
  poisoned.inventory->poison_for_test();
  EXPECT_EQ(text_of_error(verify_update_hooks(poisoned.states()).error()), "UPDATE_HOOK_WINDOWS_POISONED");
  EXPECT_EQ(update_hooks_unavailable_line("UPDATE_HOOK_NLE_MISSING"),
            "Official update hooks unavailable: UPDATE_HOOK_NLE_MISSING");
}

TEST(UpdateHooks, NotWhileAPreparationRuns) {
  testing::Populated p;
  ASSERT_TRUE(p.begin().ok());
  UpdateHookStates states;
  // The inventory and the flags stay unset, yet the running preparation is what gets reported, so
  // that check comes before those for missing hooks.
  states.safety = p.safety;
  EXPECT_EQ(text_of_error(verify_update_hooks(states).error()), "UPDATE_HOOK_REGISTRATION_NOT_IDLE");
}

TEST(UpdateHooks, BoundaryTableAndBlankParticipants) {
  const auto& boundaries = update_coverage_boundaries();
  ASSERT_EQ(boundaries.size(), 14u);
  for (std::size_t i = 0; i < boundaries.size(); ++i) {
    // The index equals the position, so a boundary can be looked up by its number.
    EXPECT_EQ(boundaries[i].index, i);
    EXPECT_GE(boundaries[i].evidence.size(), 60u) << i;
    EXPECT_LE(boundaries[i].evidence.size(), 131u) << i;
  }
  EXPECT_EQ(boundaries[13].participants.size(), 5u);
  Hooks h;
  ASSERT_TRUE(install_coverage_boundary(h.safety, 0, boundaries[0].participants, boundaries[0].evidence).ok());
  // A participant made only of spaces is refused as if it were absent. The refusal leaves boundary
  // 1 missing, so one install out of 14 leaves 13.
  EXPECT_EQ(text_of_error(install_coverage_boundary(h.safety, 1, {"   "}, boundaries[1].evidence).error()),
            "UPDATE_HOOK_EVIDENCE_INVALID");
  EXPECT_EQ(h.missing(), 13u);  // the one before stays registered
}

}  // namespace
}  // namespace vexlo::update_safety
