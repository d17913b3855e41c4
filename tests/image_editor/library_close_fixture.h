#pragma once
// A saved preparation driven through update safety for the user library's
// close hold: the library's strict save, and the preferences' when asked.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "editor_fixture.h"
#include "vexlo/image_editor/user_library.h"

namespace vexlo::image_editor {

namespace us = update_safety;

struct LibraryCloseHolds : ::testing::Test {
  // The owner reads `initial` as the library on disk when it is given.
  explicit LibraryCloseHolds(const std::optional<std::string>& initial = std::nullopt) {
    if (initial) std::ofstream(file, std::ios::binary) << *initial;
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

  std::string text(const Result<std::unique_ptr<LibraryCloseHold>>& held) { return held.ok() ? "ok" : text_of_error(held.error()); }

  testing::TempDir dir;
  std::filesystem::path file = dir / "lib.vexlo";
  us::UpdateSafety safety = us::UpdateSafety::create();
  us::CallerIdentity prefs_caller = us::CallerIdentity::native(us::NativeComponent::Preferences);
  std::shared_ptr<EditorUserLibraryOwner> owner;
  us::OwnerIdentity prefs;
};

}  // namespace vexlo::image_editor
