// The staging folder and its publication, and the copy of one held file
// into it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "import_fixture.h"
#include "recording_copies.h"
#include "vexlo/core/io_error.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/recording_import/media_import.h"
#include "vexlo/nle/recording_import/staging_publish.h"

namespace vexlo::nle {

using vexlo::nle::recording_import::HeldRecordingFile;
using vexlo::nle::recording_import::RecordingFileRole;
using vexlo::nle::recording_import::create_staging_root;
using vexlo::nle::recording_import::hold_recording_file;
using vexlo::nle::recording_import::import_recording_media_file;
using vexlo::nle::recording_import::legacy_media_extension;
using vexlo::nle::recording_import::rename_with_sharing_retry;
using vexlo::nle::packages::create_nle_package_layout;

namespace {

using testing::RecordingFolder;
namespace stdfs = std::filesystem;

using StagingPublish = RecordingFolder;

// Ownership follows the scope: each inner block lets its root go out of scope, and the checks run
// after that. The first root is never marked published, so the staging folder must vanish with it.
// The second is renamed to its final name and marked, so the package must outlive it.
TEST_F(StagingPublish, ReleasedUnpublishedRootGoesWithItsContent) {
  stdfs::path kept;
  {
    auto root = create_staging_root(dir / "demo.vexlo");
    ASSERT_TRUE(root.ok()) << root.error().message;
    EXPECT_TRUE(root->path().filename().string().starts_with(".vexlo-recording-stage-"));
    EXPECT_TRUE(root->path().filename().string().ends_with(".partial"));
    ASSERT_TRUE(create_nle_package_layout(root->path()).ok());
    // A file inside the package layout makes the folder non-empty, so releasing the root has to
    // remove a whole tree and not just an empty directory.
    std::ofstream(root->path() / "media/owned/x.bin") << "x";
  }
  EXPECT_EQ(staging_leftovers(), 0);
  {
    auto root = create_staging_root(dir / "demo.vexlo");
    ASSERT_TRUE(root.ok());
    ASSERT_TRUE(rename_with_sharing_retry(root->path(), dir / "demo.vexlo").ok());
    // Marking comes after the rename has succeeded and before the scope ends, because the release
    // of the root is what would otherwise clean up.
    root->mark_published();
  }
  EXPECT_TRUE(stdfs::is_directory(dir / "demo.vexlo"));
  EXPECT_FALSE(create_staging_root("/").ok());
}

// A staging folder that cannot be made says why, and makes nothing.
TEST_F(StagingPublish, StagingRootRefusalTexts) {
  struct Case {
    stdfs::path target;
    std::string text;
  };
  // The first target has no parent to put a staging folder in; the second names a parent that does
  // not exist, so the system's own ENOENT text is expected after the fixed prefix.
  const Case cases[] = {
      {"/", "NLE recording package has no parent directory"},
      {dir / "missing" / "demo.vexlo", "Create NLE recording staging root: " + std::string(std::strerror(ENOENT))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    auto root = create_staging_root(c.target);
    ASSERT_FALSE(root.ok());
    // Only the start is compared, so the message may carry more detail after the expected text.
    EXPECT_TRUE(root.error().message.starts_with(c.text)) << root.error().message;
  }
  // The missing parent must not be created as a side effect of the failed attempt.
  EXPECT_FALSE(stdfs::exists(dir / "missing"));
  EXPECT_EQ(staging_leftovers(), 0);
}

// The empty target is the telling case: a plain POSIX rename replaces an empty directory without
// complaint, while a filled one makes it fail anyway. Both must be refused here as "already
// exists", with source and target left as they were.
TEST_F(StagingPublish, RenameNeverReplaces) {
  for (bool empty_target : {true, false}) {
    stdfs::create_directory(dir / "from");
    std::ofstream(dir / "from/a") << "a";
    stdfs::create_directory(dir / "to");
    if (!empty_target) std::ofstream(dir / "to/b") << "b";
    auto st = rename_with_sharing_retry(dir / "from", dir / "to");
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(io::is_already_exists(st.error())) << st.error().code << " " << st.error().message;
    EXPECT_TRUE(stdfs::exists(dir / "from/a"));
    // For the filled target b must still be there; for the empty one it must still be absent, so
    // one comparison covers both rounds.
    EXPECT_EQ(stdfs::exists(dir / "to/b"), !empty_target);
    // Both folders are cleared so that the second round starts from the same state as the first.
    stdfs::remove_all(dir / "from");
    stdfs::remove_all(dir / "to");
  }
  // A missing source is no retry case: it comes back at once.
  EXPECT_FALSE(rename_with_sharing_retry(dir / "nothing", dir / "there").ok());
}

// The cases share one staging root and one list of copies, and their order matters: the
// duplicate-name case needs the recording.MP4 that the first import left behind.
TEST_F(StagingPublish, HeldCopyTable) {
  auto root = create_staging_root(dir / "demo.vexlo");
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(create_nle_package_layout(root->path()).ok());
  stdfs::copy_file(dir / "demo.mp4", dir / "Upper.MP4");
  std::vector<HeldRecordingFile> held_sources;
  held_sources.push_back(hold_recording_file((dir / "Upper.MP4").string(), RecordingFileRole::Video).value());
  // The m4a is held on purpose under the Video role, so its later refusal concerns the type of the
  // file and not a missing hold.
  held_sources.push_back(hold_recording_file((dir / "system.m4a").string(), RecordingFileRole::Video).value());
  std::vector<HeldRecordingFile> copies;
  // Capitals accepted and kept in the copy's name.
  auto upper = import_recording_media_file(dir / "Upper.MP4", root->path(), dir / "demo.vexlo", "recording",
                                           &held_sources, copies);
  ASSERT_TRUE(upper.ok()) << upper.error().message;
  // The returned path lies in the final package, although the bytes are written under the staging
  // root; it becomes valid once the folder is renamed.
  EXPECT_EQ(*upper, (dir / "demo.vexlo/media/owned/recording.MP4").string());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].byte_length, stdfs::file_size(dir / "demo.mp4"));
  // The same name again: the copy is never made over an existing file.
  EXPECT_EQ(import_recording_media_file(dir / "Upper.MP4", root->path(), dir / "demo.vexlo", "recording",
                                        &held_sources, copies)
                .error()
                .code,
            "RECORDING_PACKAGE_CREATE");
  // An m4a held as video.
  EXPECT_EQ(import_recording_media_file(dir / "system.m4a", root->path(), dir / "demo.vexlo", "system-audio",
                                        &held_sources, copies)
                .error()
                .code,
            "RECORDING_SOURCE_TYPE");
  // Not held at all.
  EXPECT_EQ(import_recording_media_file(dir / "microphone.m4a", root->path(), dir / "demo.vexlo", "m", &held_sources,
                                        copies)
                .error()
                .code,
            "RECORDING_SOURCE_RECEIPT_REQUIRED");
  // Legacy mode: a plain copy, the extension cleaned.
  std::ofstream(dir / "a.tar-gz") << "x";
  std::ofstream(dir / "b.WAV") << "x";
  // A null list of held files selects the legacy mode, in which the source need not have been held
  // first.
  auto legacy = import_recording_media_file(dir / "a.tar-gz", root->path(), dir / "demo.vexlo", "l", nullptr, copies);
  ASSERT_TRUE(legacy.ok());
  // The extension of a.tar-gz is "tar-gz"; with its hyphen it is not kept, and the copy is named
  // l.bin.
  EXPECT_EQ(*legacy, (dir / "demo.vexlo/media/owned/l.bin").string());
  // Legacy mode lowers capitals, unlike the held copy above, which kept MP4.
  EXPECT_EQ(legacy_media_extension("b.WAV"), "wav");
  EXPECT_EQ(legacy_media_extension("noext"), "bin");
  // Thirteen letters are too many for an extension, so the name falls back to bin just as one
  // without an extension does.
  EXPECT_EQ(legacy_media_extension("x.abcdefghijklm"), "bin");
  EXPECT_EQ(import_recording_media_file(dir / "gone.mp4", root->path(), dir / "demo.vexlo", "g", nullptr, copies)
                .error()
                .message,
            "Recording asset is missing: " + (dir / "gone.mp4").string());
}

// Where the package lies on another file system than the recording, the
// held file is copied just the same, byte for byte.
TEST_F(StagingPublish, AcrossFileSystemsTheRecordingIsCopied) {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's way.
  const stdfs::path other = stdfs::path("/dev/shm") / ("vexlo-stage-" + std::to_string(::getpid()));
  std::error_code ec;
  stdfs::create_directories(other, ec);
  // The creation error is tested first, so the device of the folder is asked for only when the
  // folder exists. Equal devices would make this an ordinary same-system copy, which proves
  // nothing here.
  if (ec || recording_copies::device_of(other) == recording_copies::device_of(dir))
    GTEST_SKIP() << "no second file system";
  auto root = create_staging_root(other / "demo.vexlo");
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(create_nle_package_layout(root->path()).ok());
  std::vector<HeldRecordingFile> held;
  held.push_back(hold_recording_file((dir / "demo.mp4").string(), RecordingFileRole::Video).value());
  std::vector<HeldRecordingFile> copies;
  auto copied = import_recording_media_file(dir / "demo.mp4", root->path(), other / "demo.vexlo", "recording", &held,
                                            copies);
  ASSERT_TRUE(copied.ok()) << copied.error().message;
  const stdfs::path staged = root->path() / "media/owned/recording.mp4";
  // A link count of one shows that the staged file is a separate copy and not a hard link to the
  // recording.
  EXPECT_EQ(recording_copies::link_count(dir / "demo.mp4"), 1u);
  EXPECT_EQ(recording_copies::file_sha256(staged), recording_copies::file_sha256(dir / "demo.mp4"));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].byte_length, stdfs::file_size(dir / "demo.mp4"));
  // This folder lies outside the fixture's own directory and has to be removed here; the error
  // code overload keeps a failed cleanup from throwing.
  stdfs::remove_all(other, ec);
}

}  // namespace
}  // namespace vexlo::nle
