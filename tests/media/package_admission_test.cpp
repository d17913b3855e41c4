// Drops, chosen files and package files admitted under a window's package
// binding, and package media resolved and held for jobs.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/media/package_media_inputs.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::Scratch;
using testing::code_of;
using testing::write_file;
namespace stdfs = std::filesystem;

// Takes dropped and chosen files through admission in two steps: a drop first becomes a pending
// admission tied to the window's binding, and a later commit either yields media or is refused
// because the binding no longer holds. The tests share one approvals table and one registry
// between their steps, so which package a window last opened decides the code the next call gives.
// Both package folders are approved up front, but no window has a package until open_package is
// called.
class AdmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "Film.vexlo";
    stdfs::create_directories(root + "/media/owned");
    stdfs::create_directories(dir / "Other.vexlo");
    for (const char* name : {"a.png", "photo.JPG", "clip.mp4", "notes.txt", "voice.wav"}) write_file(dir / name, "x");
    write_file(root + "/media/owned/b.mp4", "video");
    // Approval has to follow the folder creation above, since a root that does not exist is
    // refused.
    ASSERT_TRUE(approve_package_root(approvals, root).ok());
    ASSERT_TRUE(approve_package_root(approvals, dir / "Other.vexlo").ok());
  }
  // An ASSERT here returns only from this helper, so a failed open is reported and the calling
  // test still runs on.
  void open_package(const std::string& label, const std::string& package) {
    // The asset table is empty, so opening binds the window to the package without putting any
    // file in the registry.
    json::Value document = {{"assets", json::Value::object()}};
    ASSERT_TRUE(approve_package_document_assets(approvals, nullptr, registry, label, package, document).ok());
  }
  NativeDragDropEvent drop(std::vector<std::string> names) {
    NativeDragDropEvent event;
    // Names are joined to the scratch folder without checking that they exist, which lets a test
    // drop a missing file such as gone.png. The event's kind keeps its default, which admission
    // treats as a real drop.
    for (auto& name : names) event.paths.push_back(dir / name);
    return event;
  }

  Scratch dir;
  std::string root;
  PackageMediaApprovals approvals;
  LocalMediaRegistry registry;
};

TEST_F(AdmissionTest, DropsAreLimitedAndTypedBeforeAnythingIsAdmitted) {
  // No paths and 33 paths give the same code. The 33 are one valid image repeated, so repeats
  // count towards the limit.
  EXPECT_EQ(code_of(admit_native_media_drop(approvals, registry, "nle-editor", drop({}))), "MEDIA_DROP_LIMIT");
  EXPECT_EQ(code_of(admit_native_media_drop(approvals, registry, "nle-editor",
                                            drop(std::vector<std::string>(33, "a.png")))),
            "MEDIA_DROP_LIMIT");
  // The valid image comes first, so the zero entry count below shows that one denied type keeps
  // the whole drop out.
  EXPECT_EQ(code_of(admit_native_media_drop(approvals, registry, "nle-editor", drop({"a.png", "notes.txt"}))),
            "MEDIA_TYPE_DENIED");
  EXPECT_EQ(registry.entry_count(), 0u);
  // Hovering is neither an error nor an admission: the result is ok and holds an empty optional.
  // Callers must test both layers before they unwrap twice.
  NativeDragDropEvent hover = drop({"a.png"});
  hover.kind = NativeDragDropEvent::Kind::Over;
  auto nothing = admit_native_media_drop(approvals, registry, "nle-editor", hover);
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing->has_value());

  // A file that cannot be admitted fails the drop, and the earlier files of
  // the drop stop being served.
  EXPECT_FALSE(admit_native_media_drop(approvals, registry, "nle-editor", drop({"a.png", "clip.mp4", "gone.png"})).ok());
  EXPECT_EQ(registry.entry_count(), 0u);

  // The kind follows from the extension in any letter case, so .JPG is an image. In /x/.mp4 the
  // leading dot starts the file name, which leaves no extension and so no kind.
  EXPECT_EQ(dropped_media_kind("/x/photo.JPG"), MediaKind::Image);
  EXPECT_EQ(dropped_media_kind("/x/song.FLAC"), MediaKind::Audio);
  EXPECT_EQ(dropped_media_kind("/x/.mp4"), std::nullopt);
  EXPECT_EQ(dropped_media_kind("/x/noext"), std::nullopt);
}

TEST_F(AdmissionTest, UnsavedWindowDropCommitsWithoutGrants) {
  auto pending = admit_native_media_drop(approvals, registry, "nle-editor", drop({"photo.JPG", "voice.wav"}));
  ASSERT_TRUE(pending.ok()) << code_of(pending);
  ASSERT_TRUE(pending->has_value());
  // The window never opened a package, so the drop is bound to the owner key for unsaved
  // selections. That is also why the commit below passes with a null grant store.
  EXPECT_EQ((*pending)->binding.token.owner_key, kUnsavedSelectionOwnerKey);
  EXPECT_EQ((*pending)->held.size(), 2u);
  // The first star unwraps the result and the second the optional. The pending admission is moved
  // into the commit and must not be used again.
  auto media = commit_media_admission(approvals, nullptr, registry, std::move(**pending));
  ASSERT_TRUE(media.ok()) << code_of(media);
  ASSERT_EQ(media->size(), 2u);
  // Media come back in the order in which the files were dropped.
  EXPECT_EQ((*media)[0].path, dir / "photo.JPG");
}

TEST_F(AdmissionTest, CommitsFollowTheBinding) {
  open_package("nle-editor", root);
  auto pending = admit_native_media_drop(approvals, registry, "nle-editor", drop({"a.png"}));
  ASSERT_TRUE(pending.ok());
  // Package-bound without a grant store.
  EXPECT_EQ(code_of(commit_media_admission(approvals, nullptr, registry, std::move(**pending))), "MEDIA_GRANT_REQUIRED");

  auto again = admit_native_media_drop(approvals, registry, "nle-editor", drop({"a.png"}));
  ASSERT_TRUE(again.ok());
  // The window changes package between admission and commit. The store is still null here, yet the
  // code is the mismatch and not MEDIA_GRANT_REQUIRED, so the owner is compared before the grant
  // store is asked for.
  open_package("nle-editor", dir / "Other.vexlo");
  EXPECT_EQ(code_of(commit_media_admission(approvals, nullptr, registry, std::move(**again))),
            "MEDIA_OWNER_PROJECT_MISMATCH");

  auto store = load_media_grant_store(dir / "grants", 1000ms);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(register_grant_project(*store, dir / "Other.vexlo").ok());
  // The binding reflects the package the window has now, Other.vexlo, so the grant checked below
  // is recorded under that folder and not under Film.vexlo.
  auto binding = bind_package_media_owner(approvals, registry, "nle-editor");
  ASSERT_TRUE(binding.ok());
  auto granted = admit_granted_media_source(approvals, &*store, registry, *binding, {{dir / "clip.mp4", MediaKind::Video}});
  ASSERT_TRUE(granted.ok()) << code_of(granted);
  EXPECT_TRUE(has_media_grant(*store, dir / "Other.vexlo", dir / "clip.mp4", "video"));
  EXPECT_EQ(code_of(admit_package_source(approvals, registry, *binding,
                                         std::vector<MediaSourceItem>(33, {dir / "a.png", MediaKind::Image}))),
            "MEDIA_DROP_LIMIT");
}

TEST_F(AdmissionTest, PackageFilesOnlyForTheWindowThatOpenedThem) {
  // The root is approved and the file exists; the refusal comes from the window having no package
  // open. An approved root alone gives a window nothing.
  EXPECT_EQ(code_of(admit_approved_package_file(approvals, registry, "nle-editor", root, root + "/media/owned/b.mp4",
                                                "video")),
            "MEDIA_OWNER_PROJECT_MISMATCH");
  open_package("nle-editor", root);
  auto admitted =
      admit_approved_package_file(approvals, registry, "nle-editor", root, root + "/media/owned/b.mp4", "video");
  ASSERT_TRUE(admitted.ok()) << code_of(admitted);
  // clip.mp4 has a matching type but lies beside the package folder, and this too is reported with
  // the type code.
  EXPECT_EQ(code_of(admit_approved_package_file(approvals, registry, "nle-editor", root, dir / "clip.mp4", "video")),
            "MEDIA_TYPE_DENIED");
}

TEST_F(AdmissionTest, JobsResolveAndHoldTheWindowsPackageMedia) {
  update_safety::UpdateSafety safety = update_safety::UpdateSafety::create();
  const std::string file = root + "/media/owned/b.mp4";
  EXPECT_EQ(code_of(resolve_package_media_approval(approvals, registry, "nle-editor", root, file)),
            "MEDIA_OWNER_UNAVAILABLE");
  open_package("nle-editor", root);
  // Not admitted yet.
  EXPECT_FALSE(resolve_package_media_approval(approvals, registry, "nle-editor", root, file).ok());
  auto token = registry.current_media_owner("nle-editor", root);
  // Opening with an empty asset table admitted nothing, so the file is admitted by hand under the
  // window's current owner token. Without this step the resolve above keeps failing.
  ASSERT_TRUE(registry.admit_media_file(*token, file, MediaKind::Video).ok());
  // Through a link to the package folder.
  stdfs::create_directory_symlink(root, dir / "Link.vexlo");
  auto held = hold_package_media_input(approvals, registry, safety, "nle-editor", dir / "Link.vexlo", file);
  ASSERT_TRUE(held.ok()) << code_of(held);
  // Releasing consumes the hold and gives back its lease, which the zero count below confirms.
  EXPECT_TRUE(release_package_media_input(std::move(*held), true).ok());
  EXPECT_EQ(safety.counts()->leases, 0u);

  // Only the access and modification times move, to 1000 seconds after the epoch. The bytes stay
  // the same, and the file still counts as changed since its admission.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(code_of(resolve_package_media_approval(approvals, registry, "nle-editor", root, file)),
            "MEDIA_STAGE_SOURCE_CHANGED");
  // The file is still altered at this point, so the mismatch code shows that the window's package
  // is compared before the file.
  open_package("nle-editor", dir / "Other.vexlo");
  EXPECT_EQ(code_of(resolve_package_media_approval(approvals, registry, "nle-editor", root, file)),
            "MEDIA_OWNER_PROJECT_MISMATCH");
}

}  // namespace
}  // namespace vexlo::media
