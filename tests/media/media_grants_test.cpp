// Media grants over real files: granting and checking, what counts as a
// changed file, produced content, private folders, capacity, saves that fail,
// the saved editor selection and presentation anchors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/media_grants.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::Scratch;
using testing::code_of;
using testing::held;
using testing::write_file;

// Drives the media grant store with real files: a test grants a file, alters the file, the project
// or the record, and compares the code of the next answer. The fixture loads a store and registers
// one project folder before each test. check() opens the path anew on every call, so it judges
// whatever file the name leads to at that moment, and it answers TEST_NO_FILE when the facts
// cannot be read. reload() shows what reached the disk. Presentations take another route, where an
// anchor folder takes the place of the project.
Status check(const MediaGrantStore& store, const std::string& project, const std::string& path,
             const std::string& role) {
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  auto facts = read_file_facts(fd.get());
  if (!facts.ok()) return media_error("TEST_NO_FILE");
  return check_media_grant(store, project, path, role, fd.get(), *facts);
}

// Sets access and modification time to the same whole second, so two different files can be given
// equal times.
void set_mtime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class GrantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "Film.vexlo");
    std::filesystem::create_directories(dir / "media");
    project = dir / "Film.vexlo";
    auto loaded = load_media_grant_store(dir / "grants", 1000ms);
    ASSERT_TRUE(loaded.ok()) << code_of(loaded);
    store.emplace(std::move(*loaded));
    ASSERT_TRUE(register_grant_project(*store, project).ok());
  }
  // The old store is destroyed before the folder is loaded again, so whatever a test finds
  // afterwards was read from disk and not kept in memory.
  void reload() {
    store.reset();
    store.emplace(std::move(*load_media_grant_store(dir / "grants", 1000ms)));
  }

  Scratch dir;
  std::string project;
  // Optional because the store only comes into being through a load that can fail, and because
  // reload() has to drop it and build another in its place.
  std::optional<MediaGrantStore> store;
};

TEST_F(GrantsTest, GrantedFileStaysGrantedUntilItChanges) {
  write_file(dir / "media/a.png", "png-bytes");
  ASSERT_TRUE(grant_registry_source(*store, project, held(dir / "media/a.png", MediaKind::Image)).ok());
  reload();  // the grant was saved
  EXPECT_TRUE(check(*store, project, dir / "media/a.png", "image").ok());
  EXPECT_TRUE(has_media_grant(*store, project, dir / "media/a.png", "image"));
  EXPECT_FALSE(is_produced_media_grant(*store, project, dir / "media/a.png", "image"));
  // A grant holds for its role. The file is unchanged and granted as an image, yet under
  // "editor-image" it counts as having no grant at all, which is a different answer from a grant
  // that no longer fits.
  EXPECT_EQ(code_of(check(*store, project, dir / "media/a.png", "editor-image")), "MEDIA_GRANT_REQUIRED");

  // The bytes stay as they were; a new modification time alone is enough to end the grant.
  set_mtime(dir / "media/a.png", 1'700'000'000);
  EXPECT_EQ(code_of(check(*store, project, dir / "media/a.png", "image")), "MEDIA_GRANT_CHANGED");

  // Granted again, then replaced by a copy: another file object.
  ASSERT_TRUE(grant_registry_source(*store, project, held(dir / "media/a.png", MediaKind::Image)).ok());
  EXPECT_TRUE(check(*store, project, dir / "media/a.png", "image").ok());
  write_file(dir / "copy.png", "png-bytes");
  // The copy now agrees with the granted file in bytes, size and modification time. After the
  // rename it also has the path, so only the identity of the file object can give it away.
  set_mtime(dir / "copy.png", 1'700'000'000);
  std::filesystem::rename(dir / "copy.png", dir / "media/a.png");
  EXPECT_EQ(code_of(check(*store, project, dir / "media/a.png", "image")), "MEDIA_GRANT_CHANGED");
  // Letter case names another file here.
  write_file(dir / "media/A.png", "png-bytes");
  EXPECT_EQ(code_of(check(*store, project, dir / "media/A.png", "image")), "MEDIA_GRANT_REQUIRED");
}

TEST_F(GrantsTest, WebcamChecksFindVideoGrants) {
  write_file(dir / "media/cam.webm", "webm");
  ASSERT_TRUE(grant_registry_source(*store, project, held(dir / "media/cam.webm", MediaKind::Video)).ok());
  // No grant was made under the name "webcam"; the check is met by the grant that the Video source
  // received.
  EXPECT_TRUE(check(*store, project, dir / "media/cam.webm", "webcam").ok());
  EXPECT_TRUE(has_media_grant(*store, project, dir / "media/cam.webm", "webcam"));
  // Asking for this file as audio fails on the role itself, not with the MEDIA_GRANT_REQUIRED that
  // "editor-image" met in the test above.
  EXPECT_EQ(code_of(check(*store, project, dir / "media/cam.webm", "audio")), "MEDIA_GRANT_ROLE");
  write_file(dir / "media/subs.srt", "1");
  // Text sources are turned away when the grant is asked for, so no entry has to be refused later
  // by a check.
  EXPECT_EQ(code_of(grant_registry_source(*store, project, held(dir / "media/subs.srt", MediaKind::Text))),
            "MEDIA_GRANT_ROLE");
}

TEST_F(GrantsTest, ProducedFilesAreProvenByContent) {
  write_file(dir / "media/render.mp4", "rendered");
  // The caller states the SHA-256 of what it produced, and the grant is made only if the file's
  // content has that hash.
  ASSERT_TRUE(grant_produced_media(*store, project, held(dir / "media/render.mp4", MediaKind::Video),
                                   sha256_bytes("rendered"))
                  .ok());
  EXPECT_TRUE(is_produced_media_grant(*store, project, dir / "media/render.mp4", "video"));
  EXPECT_TRUE(check(*store, project, dir / "media/render.mp4", "video").ok());
  // The file is the same but the stated hash is not, so the call fails. The earlier proof survives
  // this, as the plain grant below still finds a produced file to carry on.
  EXPECT_EQ(code_of(grant_produced_media(*store, project, held(dir / "media/render.mp4", MediaKind::Video),
                                         sha256_bytes("other"))),
            "MEDIA_GRANT_CONTENT_CHANGED");

  // Granting it again without a hash keeps the proof while it is the same file.
  ASSERT_TRUE(grant_registry_source(*store, project, held(dir / "media/render.mp4", MediaKind::Video)).ok());
  EXPECT_TRUE(is_produced_media_grant(*store, project, dir / "media/render.mp4", "video"));

  // Same size and time, other bytes.
  struct stat st {};
  // The times are read before the write, because the write moves the modification time and the old
  // value is needed to put it back.
  ASSERT_EQ(::stat((dir / "media/render.mp4").c_str(), &st), 0);
  {
    // One byte is overwritten in place, so the size stays 8 and the file object stays the same.
    // The inner block closes the writer before the check, since an open writer would stop the
    // content from being frozen for hashing.
    fs::UniqueFd fd(::open((dir / "media/render.mp4").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::pwrite(fd.get(), "R", 1, 0), 1);
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // With the old times restored, the size, time and identity all match the grant again. Only
  // hashing the content can tell "Rendered" from "rendered".
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "media/render.mp4").c_str(), times, 0), 0);
  EXPECT_EQ(code_of(check(*store, project, dir / "media/render.mp4", "video")), "MEDIA_GRANT_CONTENT_CHANGED");

  // A stored hash of the wrong length fails without reading.
  for (auto& [key, grant] : store->record().grants) grant.produced_hash = std::string(63, 'a');
  // The stored value has 63 characters where a SHA-256 in hex has 64. The loop alters every grant
  // in memory, so the test does not need to know how keys are built.
  EXPECT_EQ(code_of(check(*store, project, dir / "media/render.mp4", "video")), "MEDIA_GRANT_CONTENT_CHANGED");

  // A writer holding the file keeps its content from being proven.
  write_file(dir / "media/live.mp4", "live");
  // This descriptor stays open to the end of the test, so both calls below meet a file that is
  // open for writing.
  fs::UniqueFd writer(::open((dir / "media/live.mp4").c_str(), O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(code_of(grant_produced_media(*store, project, held(dir / "media/live.mp4", MediaKind::Video),
                                         sha256_bytes("live"))),
            "MEDIA_GRANT_CONTENT_FREEZE");
  // The media folder was never registered as a project. That answer comes although the writer is
  // still open, so the project is judged before the content.
  EXPECT_EQ(code_of(require_grant_project(*store, dir / "media", held(dir / "media/live.mp4", MediaKind::Video),
                                          sha256_bytes("live"))),
            "MEDIA_GRANT_PROJECT_REQUIRED");
}

TEST_F(GrantsTest, PrivateFoldersProjectsAndCapacity) {
  std::filesystem::create_directories(dir / "media/.codex");
  write_file(dir / "media/.codex/x.png", "x");
  // The private folder lies inside the ordinary media folder, so its name decides and not where it
  // stands.
  EXPECT_EQ(code_of(grant_registry_source(*store, project, held(dir / "media/.codex/x.png", MediaKind::Image))),
            "MEDIA_GRANT_PRIVATE");
  write_file(dir / "grants/inside.png", "x");
  // The store's own folder is private too, although nothing in its name marks it.
  EXPECT_EQ(code_of(grant_registry_source(*store, project, held(dir / "grants/inside.png", MediaKind::Image))),
            "MEDIA_GRANT_PRIVATE");

  std::filesystem::create_directories(dir / "Upper.VEXLO");
  std::filesystem::create_directories(dir / "Other.vexlox");
  std::filesystem::create_directories(dir / "plain");
  // The folder's extension is compared without regard to case and as a whole: ".VEXLO" is
  // accepted, ".vexlox" is not, and a folder with no extension is refused as well.
  EXPECT_TRUE(register_grant_project(*store, dir / "Upper.VEXLO").ok());
  EXPECT_EQ(code_of(register_grant_project(*store, dir / "Other.vexlox")), "MEDIA_GRANT_PROJECT");
  EXPECT_EQ(code_of(register_grant_project(*store, dir / "plain")), "MEDIA_GRANT_PROJECT");
  EXPECT_TRUE(grant_project_is_current(*store, project));
  // Made while the first project folder still exists, so the two cannot share an inode number.
  // Removing the old folder and making a new one could reuse the number and hide the change.
  std::filesystem::create_directories(dir / "New.vexlo");
  std::filesystem::rename(project, dir / "Old.vexlo");
  std::filesystem::rename(dir / "New.vexlo", project);  // another folder under the old name
  EXPECT_FALSE(grant_project_is_current(*store, project));
  // Registering again ties the same path to the folder that stands there now, which the grants
  // below rely on.
  ASSERT_TRUE(register_grant_project(*store, project).ok());

  write_file(dir / "media/a.png", "a");
  ASSERT_TRUE(grant_registry_source(*store, project, held(dir / "media/a.png", MediaKind::Image)).ok());
  // One real grant is in the map already, so the loop adds the limit minus one empty entries. They
  // are put straight into the record, without a save for each.
  for (int i = 0; store->record().grants.size() < kGrantMapLimit; ++i)
    store->record().grants["filler-" + std::to_string(i)] = Grant{};
  write_file(dir / "media/b.png", "b");
  EXPECT_EQ(code_of(grant_registry_source(*store, project, held(dir / "media/b.png", MediaKind::Image))),
            "MEDIA_GRANT_CAPACITY");
  // The map is still full, but a.png already has an entry. Renewing it adds nothing to the count,
  // so the limit does not apply.
  EXPECT_TRUE(grant_registry_source(*store, project, held(dir / "media/a.png", MediaKind::Image)).ok());
}

TEST_F(GrantsTest, FailedSaveRestoresTheEntryAndLeavesTheStoreInDoubt) {
  write_file(dir / "media/a.png", "a");
  ASSERT_TRUE(grant_registry_source(*store, project, held(dir / "media/a.png", MediaKind::Image)).ok());
  // A folder now occupies the name grants.pending, which makes the next save fail without any
  // change to permissions.
  ASSERT_EQ(::mkdir((dir / "grants/grants.pending").c_str(), 0700), 0);
  write_file(dir / "media/b.png", "b");
  // This is a copy of the record, not a reference, so it still shows the state before the failed
  // grant when the two are compared.
  auto before = store->record();
  EXPECT_EQ(code_of(grant_registry_source(*store, project, held(dir / "media/b.png", MediaKind::Image))),
            "MEDIA_GRANT_STORAGE");
  EXPECT_EQ(store->record(), before);
  // a.png is unchanged and was saved earlier, yet it is refused as well: after a failed save the
  // store no longer vouches for any of its answers tested here.
  EXPECT_EQ(code_of(check(*store, project, dir / "media/a.png", "image")), "MEDIA_GRANT_UNKNOWN_WRITE");
  EXPECT_FALSE(grant_project_is_current(*store, project));
  EXPECT_EQ(code_of(verify_saved_nle_selection(*store)), "MEDIA_GRANT_UNKNOWN_WRITE");
  ASSERT_EQ(::rmdir((dir / "grants/grants.pending").c_str()), 0);
  // The obstacle is gone, but the doubt belongs to this store object and stays, so even a new
  // registration is refused.
  EXPECT_EQ(code_of(register_grant_project(*store, project)), "MEDIA_GRANT_UNKNOWN_WRITE");
}

TEST_F(GrantsTest, SavedEditorSelection) {
  const std::string manifest_text = R"({"id":"doc-7","tracks":[]})";
  write_file(project + "/project.json", manifest_text);
  EXPECT_EQ(code_of(verify_saved_nle_selection(*store)), "MEDIA_GRANT_SAVE_REQUIRED");
  // The witness ties the project path to the document's id and to the digest of the exact manifest
  // bytes, so all three have to agree with project.json.
  SavedDocumentWitness witness{project, "doc-7", sha256_bytes(manifest_text)};
  // Each bad witness has one wrong part: first the digest of other bytes, then another id with the
  // right digest. Neither may leave a selection in the record.
  EXPECT_EQ(code_of(record_saved_nle_selection(*store, SavedDocumentWitness{project, "doc-7", sha256_bytes("x")})),
            "MEDIA_GRANT_PROJECT_CHANGED");
  EXPECT_EQ(code_of(record_saved_nle_selection(*store, SavedDocumentWitness{project, "doc-8", witness.project_digest})),
            "MEDIA_GRANT_PROJECT_CHANGED");
  EXPECT_FALSE(store->record().saved_nle_selection.has_value());
  ASSERT_TRUE(record_saved_nle_selection(*store, witness).ok());
  reload();
  EXPECT_EQ(*verify_saved_nle_selection(*store), project);
  // The "/." at the end names the same folder, so the path is resolved before it is compared, and
  // the answer is the plain project path.
  EXPECT_EQ(*require_saved_nle_selection(*store, project + "/."), project);
  std::filesystem::create_directories(dir / "Second.vexlo");
  EXPECT_EQ(code_of(require_saved_nle_selection(*store, dir / "Second.vexlo")), "MEDIA_GRANT_SELECTION_CHANGED");
  // The id is still "doc-7", but the text differs by one track. Verifying reads the manifest
  // again, so the recorded digest no longer fits.
  write_file(project + "/project.json", R"({"id":"doc-7","tracks":[1]})");
  EXPECT_EQ(code_of(verify_saved_nle_selection(*store)), "MEDIA_GRANT_PROJECT_CHANGED");
}

TEST_F(GrantsTest, PresentationAnchorFollowsItsFileThroughRebinds) {
  const std::string talk = dir / "Talk.vexlo.json";
  write_file(talk, R"({"id":"t"})");
  // With false, a missing anchor is not an error: the call succeeds with an empty optional. Only
  // true makes one.
  EXPECT_FALSE(resolve_presentation_anchor(*store, talk, false)->has_value());
  EXPECT_FALSE(capture_presentation_binding(*store, talk)->has_value());
  auto anchor = resolve_presentation_anchor(*store, talk, true);
  ASSERT_TRUE(anchor.ok()) << code_of(anchor);
  ASSERT_TRUE(anchor->has_value());
  EXPECT_TRUE(std::filesystem::is_directory(**anchor));
  // The first star opens the Result and the second the optional. Asking again without permission
  // to create gives the same folder.
  EXPECT_EQ(**resolve_presentation_anchor(*store, talk, false), **anchor);

  write_file(dir / "media/bg.png", "bg");
  ASSERT_TRUE(grant_presentation_media(*store, **anchor, held(dir / "media/bg.png", MediaKind::Image), "image").ok());
  EXPECT_TRUE(check(*store, **anchor, dir / "media/bg.png", "image").ok());
  // The role has to suit the kind of the held file, even when the same file already has a grant
  // under the right role.
  EXPECT_EQ(code_of(grant_presentation_media(*store, **anchor, held(dir / "media/bg.png", MediaKind::Image), "video")),
            "MEDIA_GRANT_ROLE");

  // The presentation update: capture, write with a receipt, rebind, record.
  auto token = capture_presentation_binding(*store, talk);
  // The token has to be captured before the file is rewritten, because it records the binding that
  // the rewrite breaks.
  ASSERT_TRUE(token.ok() && token->has_value());
  write_file(talk, R"({"id":"t","v":2})");
  EXPECT_EQ(code_of(resolve_presentation_anchor(*store, talk, false)), "MEDIA_GRANT_PROJECT_CHANGED");
  // The receipt holds the output path and the binding of the file as it stands after the write, so
  // it proves which output the rebind accepts.
  OutputReceipt receipt{talk, *file_binding(talk)};
  // Without a receipt the rebind is refused, and the token is not used up: the next call succeeds
  // with the same one.
  EXPECT_EQ(code_of(rebind_presentation_anchor(*store, talk, **token, std::nullopt)), "MEDIA_PROJECT_RECEIPT_REQUIRED");
  ASSERT_TRUE(rebind_presentation_anchor(*store, talk, **token, receipt).ok());
  EXPECT_EQ(**resolve_presentation_anchor(*store, talk, false), **anchor);
  // A rebind only keeps the anchor reachable. The presentation counts as saved once the receipt
  // has been recorded separately.
  EXPECT_EQ(code_of(check_saved_presentation(*store, talk)), "MEDIA_GRANT_SAVE_REQUIRED");
  ASSERT_TRUE(record_saved_presentation(*store, talk, receipt).ok());
  EXPECT_EQ(*check_saved_presentation(*store, talk), receipt.binding);
  write_file(talk, R"({"id":"t","v":3})");
  EXPECT_EQ(code_of(check_saved_presentation(*store, talk)), "MEDIA_GRANT_PROJECT_CHANGED");
  // The receipt still describes version 2 while version 3 is on disk, so it cannot be recorded a
  // second time.
  EXPECT_EQ(code_of(record_saved_presentation(*store, talk, receipt)), "MEDIA_PROJECT_OUTPUT_CHANGED");

  // A stored leaf that could step out of the parent folder is refused.
  write_file(dir / "Other.vexlo.json", "{}");
  ASSERT_TRUE(resolve_presentation_anchor(*store, dir / "Other.vexlo.json", true).ok());
  // The leaf starts with "presentation-" and ends in ".vexlo", so only the "../" in its middle
  // shows that it leaves the folder.
  store->record().presentation.at(dir / "Other.vexlo.json").leaf = "presentation-../x.vexlo";
  EXPECT_EQ(code_of(resolve_presentation_anchor(*store, dir / "Other.vexlo.json", false)),
            "MEDIA_GRANT_PROJECT_CHANGED");
  write_file(dir / "Shout.VEXLO.JSON", "{}");
  // Unlike the extension of a project folder, the ".vexlo.json" ending has to be in lower case.
  EXPECT_EQ(code_of(resolve_presentation_anchor(*store, dir / "Shout.VEXLO.JSON", true)), "MEDIA_GRANT_PROJECT");
}

TEST_F(GrantsTest, PackageDocumentsJudgePackageFilesWithoutGrants) {
  std::filesystem::create_directories(project + "/media/owned");
  std::filesystem::create_directories(project + "/assets");
  write_file(project + "/media/owned/clip.mp4", "clip");
  // The first file begins with the eight-byte PNG signature. The second has an equally valid name
  // but other bytes, so it is refused for its content and not for its path.
  write_file(project + "/assets/clipboard-1.png", "\x89PNG\r\n\x1a\nrest");
  write_file(project + "/assets/clipboard-2.png", "JFIF not a png");
  write_file(dir / "media/outside.png", "o");
  auto judge = [&](const std::string& path, MediaGrantStore* with_store, const std::string& role) {
    fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto facts = read_file_facts(fd.get());
    return code_of(require_media_grant(MediaGrantContext{project, with_store, role}, fd.get(), path, *facts));
  };
  // With no store at all, a file in the package's owned folder is accepted by its place alone.
  EXPECT_EQ(judge(project + "/media/owned/clip.mp4", nullptr, "video"), "");
  EXPECT_EQ(judge(project + "/assets/clipboard-1.png", &*store, "image"), "");
  EXPECT_EQ(judge(project + "/assets/clipboard-2.png", nullptr, "image"), "MEDIA_TYPE_DENIED");
  EXPECT_EQ(judge(dir / "media/outside.png", nullptr, "image"), "MEDIA_GRANT_REQUIRED");
  EXPECT_EQ(judge(dir / "media/outside.png", &*store, "image"), "MEDIA_GRANT_REQUIRED");
  // The link gives the file a second name outside the package. The same clipboard image that
  // passed above is now refused, even when asked for by its package path.
  ASSERT_EQ(::link((project + "/assets/clipboard-1.png").c_str(), (dir / "second-link.png").c_str()), 0);
  EXPECT_EQ(judge(project + "/assets/clipboard-1.png", nullptr, "image"), "MEDIA_HARDLINK_DENIED");
}

}  // namespace
}  // namespace vexlo::media
