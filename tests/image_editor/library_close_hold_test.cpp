// The user library held for an update's exit: a saved preparation driven
// through update safety, the library's strict save, its hold and re-check.
#include <gtest/gtest.h>

#include <fstream>

#include "editor_fixture.h"
#include "vexlo/image_editor/user_library.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;

struct LibraryCloseHolds : ::testing::Test {
  LibraryCloseHolds() {
    owner = EditorUserLibraryOwner::create(safety, file).value();
    prefs = safety.register_update_owner(prefs_caller, std::nullopt, 1, {us::OwnedResource((dir / "s.json").string(), 0)})
                .value();
  }

  // Begins a preparation with the two native owners; the library saves for
  // it, and the preferences too when `saved`.
  us::SaveWitness prepare(bool saved = true) {
    auto witness = safety.capture_inventory_witness({}).value();
    const std::uint64_t operation = safety.start_update_preparation(witness, 30000).value().operation;
    const us::SaveWitness library{owner->owner(), operation, owner->revision()};
    EXPECT_TRUE(owner->save_for_preparation(library).ok());
    if (saved) {
      const us::SaveWitness p{prefs, operation, 1};
      auto lease = safety.begin_strict_preparation_save(prefs_caller, p, us::OwnedResource((dir / "s.json").string(), 0));
      EXPECT_TRUE(lease.ok());
      EXPECT_TRUE(us::run_under_update_lease(*lease).ok());
      EXPECT_TRUE(us::complete_update_lease(std::move(*lease), false).ok());
      EXPECT_TRUE(safety.acknowledge_owner_ready(prefs_caller, p).ok());
    }
    return library;
  }

  std::string text(const Result<std::unique_ptr<LibraryCloseHold>, std::string>& held) {
    return held.ok() ? "ok" : held.error();
  }

  testing::TempDir dir;
  std::filesystem::path file = dir / "lib.vexlo";
  us::UpdateSafety safety = us::UpdateSafety::create();
  us::CallerIdentity prefs_caller = us::CallerIdentity::native(us::NativeComponent::Preferences);
  std::shared_ptr<EditorUserLibraryOwner> owner;
  us::OwnerIdentity prefs;
};

TEST_F(LibraryCloseHolds, HoldsTheSavedLibraryUntilDropped) {
  const us::SaveWitness witness = prepare();
  auto held = owner->prepare_close(witness);
  ASSERT_TRUE(held.ok()) << held.error();
  EXPECT_TRUE((*held)->check().ok());
  held->reset();  // the lock goes with it: the library reads again
  EXPECT_EQ(owner->read().value(), std::string(kDefaultEditorLibrary));
}

TEST_F(LibraryCloseHolds, AFileChangedWhileHeldNeedsRecovery) {
  const us::SaveWitness witness = prepare();
  auto held = owner->prepare_close(witness);
  ASSERT_TRUE(held.ok()) << held.error();
  std::ofstream(file, std::ios::app) << ' ';  // one byte more
  EXPECT_EQ((*held)->check().error(), "Held library file changed during close");
  EXPECT_EQ((*held)->check().error(), "Library close operation changed");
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
  ASSERT_TRUE(held.ok()) << held.error();
  // A cancelled preparation fails its deadline check first.
  ASSERT_TRUE(safety.cancel_update_preparation(witness.operation).ok());
  EXPECT_EQ((*held)->check().error(), "Library update safety: Core(StaleOperation)");
}

TEST_F(LibraryCloseHolds, AFileChangedBeforeTheHold) {
  const us::SaveWitness witness = prepare();
  std::ofstream(file, std::ios::trunc) << R"({"version":4,"definitions":[],"presets":[],"resources":[],"payloads":[1]})";
  EXPECT_EQ(text(owner->prepare_close(witness)), "Library changed outside its native owner; recovery required");
}

}  // namespace
}  // namespace vexlo::image_editor
