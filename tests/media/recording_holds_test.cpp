// Holds on a recording package while an update operation is saved: taken
// only in that phase, and rechecked against the package as produced.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>

#include "../update_safety/fixtures.h"
#include "media_test_support.h"
#include "recording_package_support.h"
#include "vexlo/media/recording_holds.h"

namespace vexlo::media {
namespace {

using testing::code_of;
using testing::held;
using testing::write_file;
namespace stdfs = std::filesystem;

// Takes holds on a finished recording package, and checks a camera spool owner, at different
// stages of an update operation. begin gives the operation its number and leaves it preparing;
// ack_all brings it to the saved stage, where the holds are given. Rechecks then compare the
// package and the operation number with what was held. The tests also cover links, files open for
// writing and a passed deadline.
TEST(RecordingHolds, OnlyWhileTheOperationIsSaved) {
  testing::Scratch dir;
  const std::string root = dir / "Talk.vexlo";
  auto package = std::make_shared<RecordingPackage>(
      testing::make_recording_package(root, {{"screen.mp4", "video frames", MediaKind::Video}}));
  RecordingPackageRecord record = package;

  update_safety::testing::Populated p;
  EXPECT_EQ(code_of(hold_recording_package(record, p.safety, 1)), "RECORDING_PACKAGE_OPERATION");  // idle
  auto begun = p.begin();
  ASSERT_TRUE(begun.ok());
  const std::uint64_t op = begun->operation;
  // A begun operation is not enough: the number is right, but the stage is still preparing.
  EXPECT_EQ(code_of(hold_recording_assets(record, p.safety, op)), "RECORDING_ASSETS_OPERATION");  // preparing
  ASSERT_TRUE(p.ack_all(op).ok());

  auto full = hold_recording_package(record, p.safety, op);
  ASSERT_TRUE(full.ok()) << code_of(full);
  EXPECT_EQ(full->handles.size(), 6u);
  auto assets = hold_recording_assets(record, p.safety, op);
  ASSERT_TRUE(assets.ok()) << code_of(assets);
  EXPECT_EQ(assets->handles.size(), 5u);
  // Passing here first shows that the failures below come from the changes made in between.
  EXPECT_TRUE(recheck_recording_package_hold(*full, op).ok());
  EXPECT_EQ(code_of(recheck_recording_package_hold(*full, op + 1)), "RECORDING_PACKAGE_OPERATION");

  // The write goes through although both holds are alive, so it is the recheck that finds it. Old
  // and new text are both 12 bytes, so size alone would not tell.
  write_file(root + "/media/owned/screen.mp4", "video frameZ");
  EXPECT_EQ(code_of(recheck_recording_package_hold(*full, op)), "RECORDING_PACKAGE_ASSET_CHANGED");
  EXPECT_EQ(code_of(recheck_recording_assets_hold(*assets, op)), "RECORDING_PACKAGE_ASSET_CHANGED");

  stdfs::create_symlink(root + "/project.json", dir / "link.json");
  // The link's target is a good file, yet the link is refused with its own code; a path that does
  // not exist gets the general one.
  EXPECT_EQ(code_of(hold_package_path(dir / "link.json", false)), "RECORDING_PACKAGE_REPARSE");
  EXPECT_EQ(code_of(hold_package_path(dir / "missing", true)), "RECORDING_PACKAGE_HOLD");
}

// A package file another program still has open for writing is not held;
// once it is closed the hold takes every file under a read lease.
TEST(RecordingHolds, AFileOpenForWritingIsNotHeld) {
  testing::Scratch dir;
  const std::string root = dir / "Talk.vexlo";
  auto package = std::make_shared<RecordingPackage>(
      testing::make_recording_package(root, {{"screen.mp4", "video frames", MediaKind::Video}}));
  RecordingPackageRecord record = package;
  update_safety::testing::Populated p;
  auto begun = p.begin();
  ASSERT_TRUE(begun.ok());
  const std::uint64_t op = begun->operation;
  ASSERT_TRUE(p.ack_all(op).ok());

  // Media file and project document are tried in turn, since an open writer on either must stop
  // the full hold.
  for (const char* file : {"/media/owned/screen.mp4", "/project.json"}) {
    // Nothing is written: the open descriptor alone blocks the hold, as Linux grants no read lease
    // on a file that is open for writing. It closes at the end of each round, so the rounds do not
    // mix.
    fs::UniqueFd writer(::open((root + file).c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.valid()) << file;
    EXPECT_EQ(code_of(hold_recording_package(record, p.safety, op)), "RECORDING_PACKAGE_HOLD") << file;
    EXPECT_EQ(code_of(hold_package_path(root + file, false)), "RECORDING_PACKAGE_HOLD") << file;
  }
  // An empty code means success. This hold is a temporary and is gone before the next one is
  // taken.
  EXPECT_EQ(code_of(hold_recording_assets(record, p.safety, op)), "") << "the writers are gone";
  auto full = hold_recording_package(record, p.safety, op);
  ASSERT_TRUE(full.ok()) << code_of(full);
  ASSERT_EQ(full->handles.size(), 6u);
  // Leases exist for regular files only. The package has two, screen.mp4 and project.json, and the
  // last two handles carry a lease; the first four have none.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(::fcntl(full->handles[i].get(), F_GETLEASE), F_UNLCK) << i;
  for (std::size_t i = 4; i < 6; ++i) EXPECT_EQ(::fcntl(full->handles[i].get(), F_GETLEASE), F_RDLCK) << i;
}

TEST(CameraSpoolOwner, ClosedForTheSavedOperationOnly) {
  update_safety::testing::Populated p;
  auto begun = p.begin();
  ASSERT_TRUE(begun.ok());
  const std::uint64_t op = begun->operation;
  CameraSpoolOwner owner;
  // The operation is still preparing as well, but the owner is reported first.
  EXPECT_EQ(code_of(check_camera_spool_owner(owner, op, p.safety)), "Camera spool owner changed");
  // Once the owner is closed for this operation, the refusal moves on to the stage.
  owner.closed_for_update = op;
  EXPECT_EQ(code_of(check_camera_spool_owner(owner, op, p.safety)), "Camera update operation changed");  // preparing
  ASSERT_TRUE(p.ack_all(op).ok());
  EXPECT_TRUE(check_camera_spool_owner(owner, op, p.safety).ok());
  // The owner was closed for op, so the next number fails on the owner.
  EXPECT_EQ(code_of(check_camera_spool_owner(owner, op + 1, p.safety)), "Camera spool owner changed");

  owner.active_generation = 3;  // a camera recording started after the close
  EXPECT_EQ(code_of(check_camera_spool_owner(owner, op, p.safety)), "Camera spool owner changed");
  owner.active_generation.reset();
  owner.poisoned = true;
  EXPECT_EQ(code_of(check_camera_spool_owner(owner, op, p.safety)), "Camera owner poisoned");
  // Cleared again so that only the deadline is left to fail.
  owner.poisoned = false;

  p.clock.advance(60000);  // past the preparation's deadline
  // rfind from position 0 tests for a prefix and leaves the text after "Core(" open.
  EXPECT_EQ(code_of(check_camera_spool_owner(owner, op, p.safety)).rfind("Camera update deadline: Core(", 0), 0u);
}

}  // namespace
}  // namespace vexlo::media
