// The user library held for an update's exit: a saved preparation driven
// through update safety, the library's strict save, its hold and re-check.
#include <gtest/gtest.h>

#include <fstream>

#include "library_close_fixture.h"

namespace vexlo::image_editor {
namespace {

TEST_F(LibraryCloseHolds, HoldsTheSavedLibraryUntilDropped) {
  const us::SaveWitness witness = prepare();
  auto held = owner->prepare_close(witness);
  ASSERT_TRUE(held.ok()) << text_of_error(held.error());
  EXPECT_TRUE((*held)->check().ok());
  held->reset();  // the lock goes with it: the library reads again
  EXPECT_EQ(owner->read().value(), std::string(kDefaultEditorLibrary));
}

TEST_F(LibraryCloseHolds, AFileChangedWhileHeldNeedsRecovery) {
  const us::SaveWitness witness = prepare();
  auto held = owner->prepare_close(witness);
  ASSERT_TRUE(held.ok()) << text_of_error(held.error());
  std::ofstream(file, std::ios::app) << ' ';  // one byte more
  EXPECT_EQ(text_of_error((*held)->check().error()), "Held library file changed during close");
  EXPECT_EQ(text_of_error((*held)->check().error()), "Library close operation changed");
  held->reset();
  EXPECT_EQ(text(owner->prepare_close(witness)), "Library requires recovery");
}

TEST_F(LibraryCloseHolds, Refusals) {
  const us::SaveWitness preparing = prepare(false);
  EXPECT_EQ(text(owner->prepare_close(preparing)), "Library update preparation is not ready");
  ASSERT_TRUE(safety.cancel_update_preparation(preparing.operation).ok());

  const us::SaveWitness witness = prepare();
  us::SaveWitness other = witness;
  other.owner.id += 1;
  EXPECT_EQ(text(owner->prepare_close(other)), "Wrong native library owner");
  us::SaveWitness stale = witness;
  stale.revision += 1;
  EXPECT_EQ(text(owner->prepare_close(stale)), "Stale library revision");
  // Every refusal let the lock go: the hold is taken after them.
  auto held = owner->prepare_close(witness);
  ASSERT_TRUE(held.ok()) << text_of_error(held.error());
  // A cancelled preparation fails its deadline check first.
  ASSERT_TRUE(safety.cancel_update_preparation(witness.operation).ok());
  EXPECT_EQ(text_of_error((*held)->check().error()), "Library update safety: Core(StaleOperation)");
}

TEST_F(LibraryCloseHolds, AFileChangedBeforeTheHold) {
  const us::SaveWitness witness = prepare();
  std::ofstream(file, std::ios::trunc) << R"({"version":4,"definitions":[],"presets":[],"resources":[],"payloads":[1]})";
  EXPECT_EQ(text(owner->prepare_close(witness)), "Library changed outside its native owner; recovery required");
}

}  // namespace
}  // namespace vexlo::image_editor
