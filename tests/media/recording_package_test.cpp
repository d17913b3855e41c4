// Recording packages on real folders: the record proves the package is the
// one produced, catching replaced folders, rewritten media and links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "media_test_support.h"
#include "recording_package_support.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/recording_package.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::Scratch;
using testing::code_of;
using testing::held;
using testing::write_file;
namespace stdfs = std::filesystem;

// Makes a finished recording package with one video and one audio file, then changes the folder or
// the record and checks that verification or granting refuses it. The record is taken from the
// files as first written, and each change comes after it. Codes tell apart a replaced folder,
// changed media, a link, a changed project document and a damaged digest.
class RecordingPackageTest : public ::testing::Test {
 protected:
  // Runs before each test on a new scratch folder, so damage done by one test does not reach the
  // next.
  void SetUp() override {
    root = dir / "Talk.vexlo";
    package = testing::make_recording_package(
        root, {{"screen.mp4", "video frames", MediaKind::Video}, {"voice.wav", "audio samples", MediaKind::Audio}});
  }
  Scratch dir;
  std::string root;
  RecordingPackage package;
};

TEST_F(RecordingPackageTest, ProducedPackageVerifiesAndIsGranted) {
  EXPECT_TRUE(verify_recording_package(package).ok());
  EXPECT_EQ(*check_project_receipt(package.project_receipt, root + "/project.json"), package.project_receipt->identity);
  auto store = load_media_grant_store(dir / "grants", 1000ms);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(grant_recording_package(package, *store).ok());
  EXPECT_TRUE(is_produced_media_grant(*store, root, root + "/media/owned/screen.mp4", "video"));
  EXPECT_TRUE(is_produced_media_grant(*store, root, root + "/media/owned/voice.wav", "audio"));

  // Works on a copy, because the last check still needs the receipt.
  RecordingPackage no_receipt = package;
  no_receipt.project_receipt.reset();
  // The layout can be checked without a receipt; the full verification requires one.
  EXPECT_TRUE(verify_recording_package_layout(no_receipt).ok());
  EXPECT_EQ(code_of(verify_recording_package(no_receipt)), "MEDIA_PROJECT_RECEIPT_REQUIRED");
  EXPECT_EQ(code_of(check_project_receipt(std::nullopt, root + "/project.json")), "MEDIA_PROJECT_RECEIPT_REQUIRED");
  // Comes last because it breaks the package for good. The new id is as long as the old one, so
  // the file keeps its size.
  write_file(root + "/project.json", R"({"id":"p2"})");
  EXPECT_EQ(code_of(verify_recording_package(package)), "MEDIA_PROJECT_OUTPUT_CHANGED");
}

TEST_F(RecordingPackageTest, ReplacedPackageIsRefused) {
  // Path and contents end up the same, but the folder is a new one. The original is moved, not
  // deleted, so it still exists and its identity cannot pass to the copy.
  stdfs::rename(root, dir / "Moved.vexlo");
  stdfs::copy(dir / "Moved.vexlo", root, stdfs::copy_options::recursive);
  EXPECT_EQ(code_of(verify_recording_package(package)), "RECORDING_PACKAGE_REPLACED");
}

TEST_F(RecordingPackageTest, SameLengthRewriteWithRestoredTimeIsCaught) {
  const std::string file = root + "/media/owned/screen.mp4";
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  // Overwrites in place: "video frames" becomes "VIDEO frames", still 12 bytes in the same file.
  ASSERT_EQ(::pwrite(fd, "VIDEO", 5, 0), 5);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  // Puts the old times back, so neither size nor modification time shows the rewrite.
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  EXPECT_EQ(code_of(verify_recording_package(package)), "RECORDING_PACKAGE_ASSET_CHANGED");
}

TEST_F(RecordingPackageTest, LinksAreRefused) {
  // Holds the same bytes as the removed voice.wav, so a look at the contents through the link
  // would find no difference.
  write_file(dir / "elsewhere.wav", "audio samples");
  stdfs::remove(root + "/media/owned/voice.wav");
  stdfs::create_symlink(dir / "elsewhere.wav", root + "/media/owned/voice.wav");
  EXPECT_EQ(code_of(verify_recording_package(package)), "RECORDING_PACKAGE_REPARSE");

  stdfs::rename(root + "/media/owned", dir / "owned");
  stdfs::create_directory_symlink(dir / "owned", root + "/media/owned");
  EXPECT_EQ(code_of(verify_recording_package(package)), "RECORDING_PACKAGE_REPARSE");
}

TEST_F(RecordingPackageTest, DamagedDigestGrantsNothing) {
  for (const char* digest : {"0123", "", "zz"}) {
    RecordingPackage damaged = package;
    // Keeps the first 63 characters and appends 4, 0 or 2, which gives lengths of 67, 63 and 65.
    // Only the second asset is damaged.
    damaged.assets[1].digest = package.assets[1].digest.substr(0, 63) + digest;
    auto store = load_media_grant_store(dir / "grants", 1000ms);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(code_of(grant_recording_package(damaged, *store)), "RECORDING_PACKAGE_ASSET_HASH") << digest;
    // The first asset's digest is good, yet neither it nor the project is recorded: one bad digest
    // stops the whole grant.
    EXPECT_TRUE(store->record().projects.empty());
    EXPECT_TRUE(store->record().grants.empty());
  }
}

TEST_F(RecordingPackageTest, TruncatedMediumIsChanged) {
  // Cuts "audio samples" from 13 bytes to 3.
  stdfs::resize_file(root + "/media/owned/voice.wav", 3);
  EXPECT_EQ(code_of(verify_recording_package(package)), "RECORDING_PACKAGE_ASSET_CHANGED");
  write_file(dir / "outside.wav", "x");
  // This file lies beside the package, not in it, and is refused when the receipt is made.
  EXPECT_EQ(code_of(record_package_asset(held(dir / "outside.wav", MediaKind::Audio), root)), "RECORDING_PACKAGE_ASSET");
}

}  // namespace
}  // namespace vexlo::media
