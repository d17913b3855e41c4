// Saved editor and reels packages held while an update operation is saved:
// built only in that phase, proved again at the exit check, and refused when
// the document, a produced file or an external file moved on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../update_safety/fixtures.h"
#include "media_test_support.h"
#include "vexlo/core/digest.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/produced_media_hold.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::code_of;
using testing::held;
using testing::write_file;
namespace stdfs = std::filesystem;

// Builds a saved editor package in a scratch folder, grants its files, brings an update operation
// to its saved stage, and then checks when a hold on those files is given and what makes it fail
// later. SavedPackage does the setup in its constructor, and its helpers load a new grant store
// for each request. A hold keeps that store's lock, so a test must drop the store or hold it has
// before it loads the store again. Reels packages get the same checks on a document of another
// shape, and the last test looks at a plain list of held sources.
json::Value asset(const std::string& kind, const std::string& ownership, const std::string& path) {
  return {{"kind", kind}, {"location", {{"ownership", ownership}, {"path", path}}}};
}

// Sets access and modification time alike, to whole seconds, and leaves the bytes as they are. A
// failed ASSERT returns from this helper only; the calling test goes on.
void set_mtime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A saved editor package of two produced files and one external image,
// with the update operation in its saved stage.
struct SavedPackage {
  // The order matters: the files must exist before held() is called on them, and project.json must
  // be written before its digest is recorded as the saved selection. The checks are EXPECT because
  // a fatal assertion cannot return from a constructor.
  SavedPackage() {
    root = dir / "Film.vexlo";
    stdfs::create_directories(root + "/media/owned");
    stdfs::create_directories(dir / "ext");
    render = root + "/media/owned/render.mp4";
    captions = root + "/media/owned/captions-1.json";
    external = dir / "ext/logo.png";
    write_file(render, "rendered frames");
    write_file(captions, "[]");
    write_file(external, "logo pixels");
    // Owned assets are named relative to the package, the external one by its full path.
    document = {{"id", "doc-1"},
                {"assets",
                 {{"a", asset("video", "owned", "media/owned/render.mp4")},
                  {"b", asset("caption", "owned", "media/owned/captions-1.json")},
                  {"c", asset("image", "external", external)}}}};
    // This exact text goes to disk and into the witness digest below, so both have to come from
    // the one string.
    saved_text = json::to_pretty(document);
    write_file(root + "/project.json", saved_text);

    // The store is local to the constructor, so its lock is gone before a test calls load().
    auto store = load();
    EXPECT_TRUE(register_grant_project(store, root).ok());
    EXPECT_TRUE(grant_produced_media(store, root, held(render, MediaKind::Video), sha256_bytes("rendered frames")).ok());
    EXPECT_TRUE(grant_produced_media(store, root, held(captions, MediaKind::Text), sha256_bytes("[]")).ok());
    // The external image gets its grant without a digest, while the produced files are granted
    // against the digest of their expected bytes.
    EXPECT_TRUE(grant_registry_source(store, root, held(external, MediaKind::Image)).ok());
    EXPECT_TRUE(record_saved_nle_selection(store, SavedDocumentWitness{root, "doc-1", sha256_bytes(saved_text)}).ok());

    auto begun = safety.begin();
    EXPECT_TRUE(begun.ok());
    // If begin fails, op stays 0 and the error is not dereferenced.
    if (begun.ok()) op = begun->operation;
    // begin alone leaves the operation preparing; the acknowledgements bring it to the saved stage
    // that a hold requires.
    EXPECT_TRUE(safety.ack_all(op).ok());
  }

  // The result is dereferenced unchecked, so the caller must hold no other store or hold on this
  // folder.
  MediaGrantStore load() { return std::move(*load_media_grant_store(dir / "grants", 1000ms)); }
  // The store is passed as a temporary, so the test keeps none itself: after a success the lock
  // lives in the returned hold, after a failure it is free again.
  Result<ProducedMediaHold> check(const json::Value& doc) {
    return check_saved_project_assets(load(), safety.safety, op, root, doc);
  }
  // Takes package and operation as arguments so that a test can pass wrong ones. There are three
  // outcomes: an error, a hold, or success with an empty optional.
  Result<std::optional<ProducedMediaHold>> hold_at(const std::string& package, std::uint64_t operation) {
    return hold_produced_media(load(), safety.safety, operation, package);
  }

  testing::Scratch dir;
  std::string root, render, captions, external, saved_text;
  json::Value document;
  update_safety::testing::Populated safety;
  std::uint64_t op = 0;
};

// The setup is kept apart from the gtest base so that the table test can build one package per
// case; tests using this fixture get a new one each.
class SavedWorkTest : public ::testing::Test, public SavedPackage {};

TEST_F(SavedWorkTest, HoldAndExitCheckOfASavedPackagePass) {
  // Stays in scope to the end of the test, because the last check needs its lock still taken.
  auto hold = check(document);
  ASSERT_TRUE(hold.ok()) << code_of(hold);
  EXPECT_EQ(hold->produced.size(), 2u);
  ASSERT_EQ(hold->external.size(), 1u);
  EXPECT_EQ(hold->external[0].content_hash, sha256_hex("logo pixels"));
  // An editor package's hold carries a manifest; the reels hold further down has none.
  EXPECT_TRUE(hold->manifest.has_value());
  EXPECT_TRUE(verify_produced_media(*hold, op).ok());
  // The files are unchanged here, so the operation number alone causes the refusal.
  EXPECT_EQ(code_of(verify_produced_media(*hold, op + 1)), "MEDIA_PRODUCED_OPERATION");
  // The hold keeps the grant store locked for its life.
  EXPECT_EQ(code_of(load_media_grant_store(dir / "grants", 20ms)), "MEDIA_GRANT_BUSY");
}

TEST(SavedWork, ChangesBetweenHoldAndExitFailTheExitCheck) {
  struct Case {
    const char* name;
    // Runs between taking the hold and the exit check, on a package that nothing else uses.
    std::function<void(SavedPackage&)> change;
    const char* code;
  };
  // The first case changes only the times of the render, not its bytes, and that is already
  // enough. A moved render is reported with a code of its own.
  const std::vector<Case> cases = {
      {"produced file touched", [](SavedPackage& t) { set_mtime(t.render, 1000000); }, "MEDIA_GRANT_CHANGED"},
      {"produced file moved",
       [](SavedPackage& t) { stdfs::rename(t.render, t.root + "/media/owned/moved.mp4"); },
       "MEDIA_PRODUCED_PATH_CHANGED"},
      {"external rewritten, time restored",
       [](SavedPackage& t) {
         // Read before the rewrite, or the old times would be lost.
         struct stat st{};
         ASSERT_EQ(::stat(t.external.c_str(), &st), 0);
         // Both texts are 11 bytes long, so with the time put back neither size nor modification
         // time shows the change.
         write_file(t.external, "logo pixelZ");
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, t.external.c_str(), times, 0), 0);
       },
       "MEDIA_SAVED_EXTERNAL_CHANGED"},
      {"project.json rewritten", [](SavedPackage& t) { write_file(t.root + "/project.json", t.saved_text + " "); },
       "MEDIA_GRANT_PROJECT_CHANGED"},
      {"deadline passed", [](SavedPackage& t) { t.safety.clock.advance(60000); }, "MEDIA_PRODUCED_OPERATION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the hold, so the hold is destroyed first and the folder goes after it.
    SavedPackage t;
    auto hold = t.check(t.document);
    ASSERT_TRUE(hold.ok()) << code_of(hold);
    c.change(t);
    // The deadline case moves only the fixture's clock, so nothing waits, and it yields the same
    // code as a wrong operation number.
    EXPECT_EQ(code_of(verify_produced_media(*hold, t.op)), c.code);
  }
}

TEST_F(SavedWorkTest, SavedDocumentAndAssetsMustMatch) {
  // The editor's document one byte away from the saved file.
  json::Value edited = document;
  // project.json stays as saved and only the document passed in differs. The two ids are equally
  // long, so a comparison of lengths would not notice.
  edited["id"] = "doc-2";
  EXPECT_EQ(code_of(check(edited)), "MEDIA_SAVED_ASSET_DOCUMENT_CHANGED");
  // The store is dropped with the failure: it can be loaded again at once.
  EXPECT_TRUE(load_media_grant_store(dir / "grants", 20ms).ok());

  // An asset the walk refuses.
  json::Value offline = document;
  offline["assets"]["c"]["offline"] = true;
  // The offline document is written to disk and recorded as saved too, so that the check gets past
  // the document comparison and reaches the asset.
  write_file(root + "/project.json", json::to_pretty(offline));
  {
    // The inner block drops this store, since check() loads it again right after.
    auto store = load();
    ASSERT_TRUE(record_saved_nle_selection(
                    store, SavedDocumentWitness{root, "doc-1", sha256_bytes(json::to_pretty(offline))})
                    .ok());
  }
  EXPECT_EQ(code_of(check(offline)), "MEDIA_SAVED_ASSET_OFFLINE");

  // Another package than the one saved last.
  stdfs::create_directories(dir / "Other.vexlo/media/owned");
  // This folder has no project.json, yet the selection is what gets reported.
  EXPECT_EQ(code_of(check_saved_project_assets(load(), safety.safety, op, dir / "Other.vexlo", document)),
            "MEDIA_GRANT_SELECTION_CHANGED");
  // This folder was never created, which is told apart from an existing package that is not the
  // selected one.
  EXPECT_EQ(code_of(check_saved_project_assets(load(), safety.safety, op, dir / "Missing.vexlo", document)),
            "MEDIA_SAVED_ASSET_ROOT");
}

TEST_F(SavedWorkTest, ProducedFilesAreHeldOnlyAsTheyWereGranted) {
  // A produced file replaced by a link to the same bytes.
  stdfs::rename(render, root + "/render-real.mp4");
  // The link leads to the original file with its original bytes, so the refusal is about the link
  // itself.
  stdfs::create_symlink(root + "/render-real.mp4", render);
  EXPECT_EQ(code_of(hold_at(root, op)), "MEDIA_GRANT_NAMESPACE");
  // Removes the link, not its target, so the real file can be moved back below.
  stdfs::remove(render);
  EXPECT_EQ(code_of(hold_at(root, op)), "MEDIA_PRODUCED_FILE_MISSING");
  // Puts the granted file back, so that the later refusals are not caused by a missing render.
  stdfs::rename(root + "/render-real.mp4", render);

  // Only produced grants directly in media/owned with a produced role count.
  {
    auto store = load();
    auto keys = produced_grant_keys(store, root);
    ASSERT_EQ(keys.size(), 2u);
    // The external logo has a grant in the same store, so the key list has to leave it out.
    for (const auto& key : keys) EXPECT_NE(store.record().grants.at(key).path, external);
  }

  // Outside the saved stage of the operation nothing is held.
  EXPECT_EQ(code_of(hold_at(root, op + 1)), "MEDIA_PRODUCED_OPERATION");
  update_safety::testing::Populated idle;
  // The number is valid for the fixture's operation, but this second state never began one.
  EXPECT_EQ(code_of(hold_produced_media(load(), idle.safety, op, root)), "MEDIA_PRODUCED_OPERATION");

  // A package the store does not know gives no hold.
  stdfs::create_directories(dir / "Loose.vexlo/media/owned");
  // An unknown package is a success without a hold, not an error.
  auto none = hold_at(dir / "Loose.vexlo", op);
  ASSERT_TRUE(none.ok()) << code_of(none);
  EXPECT_FALSE(none->has_value());
}

// The steps build on each other: first the document on disk changes, then the package is
// registered and its clip granted.
TEST_F(SavedWorkTest, ReelsDocuments) {
  const std::string reels = dir / "Clips.vexlo";
  stdfs::create_directories(reels + "/media/owned");
  write_file(reels + "/media/owned/clip.mp4", "clip");
  // Reels keep their assets under "working", where the editor document has them at the top level.
  auto reels_doc = [](json::Value working) {
    return json::Value{{"working", {{"assets", std::move(working)}}}, {"moments", json::Value::array()}};
  };
  json::Value owned = reels_doc({{"a", asset("video", "owned", "media/owned/clip.mp4")}});
  json::Value outside = reels_doc({{"a", asset("image", "external", external)}});
  json::Value empty = reels_doc(json::Value::object());

  write_file(reels + "/reels.json", json::to_compact(outside));
  // The logo was granted for the editor package, but that does not cover it here.
  EXPECT_EQ(code_of(check_saved_reels_document(load(), safety.safety, op, reels, outside)),
            "MEDIA_SAVED_ASSET_EXTERNAL_UNCOVERED");
  write_file(reels + "/reels.json", json::to_compact(empty));
  auto none = check_saved_reels_document(load(), safety.safety, op, reels, empty);
  ASSERT_TRUE(none.ok()) << code_of(none);
  // With no assets there is nothing to hold, so even an unregistered package passes.
  EXPECT_FALSE(none->has_value());
  // The file on disk is still the empty document.
  EXPECT_EQ(code_of(check_saved_reels_document(load(), safety.safety, op, reels, owned)),
            "MEDIA_SAVED_ASSET_DOCUMENT_CHANGED");

  write_file(reels + "/reels.json", json::to_compact(owned));
  // Document and file now agree. As the document names an owned file, the lack of a hold becomes
  // an error.
  EXPECT_EQ(code_of(check_saved_reels_document(load(), safety.safety, op, reels, owned)),
            "MEDIA_SAVED_ASSET_HOLD_MISSING");  // not a grant project yet
  {
    auto store = load();
    ASSERT_TRUE(register_grant_project(store, reels).ok());
    ASSERT_TRUE(grant_produced_media(store, reels, held(reels + "/media/owned/clip.mp4", MediaKind::Video),
                                     sha256_bytes("clip"))
                    .ok());
  }
  {
    // Held in a block of its own, so the lock is free for the next load.
    auto hold = check_saved_reels_document(load(), safety.safety, op, reels, owned);
    ASSERT_TRUE(hold.ok()) << code_of(hold);
    ASSERT_TRUE(hold->has_value());
    EXPECT_FALSE((*hold)->manifest.has_value());
    EXPECT_TRUE(verify_produced_media(**hold, op).ok());
  }
  // The update preparation's save writes reels.json indented: that file is
  // the document too, and one byte more is not.
  write_file(reels + "/reels.json", json::to_pretty(owned));
  {
    auto prepared = check_saved_reels_document(load(), safety.safety, op, reels, owned);
    ASSERT_TRUE(prepared.ok()) << code_of(prepared);
    EXPECT_TRUE(prepared->has_value());
  }
  write_file(reels + "/reels.json", json::to_pretty(owned) + "\n");
  EXPECT_EQ(code_of(check_saved_reels_document(load(), safety.safety, op, reels, owned)),
            "MEDIA_SAVED_ASSET_DOCUMENT_CHANGED");
}

TEST(MediaSourceAvailable, OnlyTheFirstHeldSourceCounts) {
  testing::Scratch dir;
  EXPECT_EQ(code_of(check_media_source_available({})), "MEDIA_SOURCE_UNAVAILABLE");
  write_file(dir / "a.mp4", "first");
  write_file(dir / "b.mp4", "second");
  std::vector<HeldMediaSource> sources;
  sources.push_back(held(dir / "a.mp4", MediaKind::Video));
  sources.push_back(held(dir / "b.mp4", MediaKind::Video));
  // Both sources were taken while their files existed; removing the second leaves the result to
  // the first.
  stdfs::remove(dir / "b.mp4");  // never looked at
  auto frozen = check_media_source_available(sources);
  ASSERT_TRUE(frozen.ok()) << code_of(frozen);
  // The file grows from 5 to 13 bytes after its source was taken.
  write_file(dir / "a.mp4", "first, longer");
  EXPECT_EQ(code_of(check_media_source_available(sources)), "MEDIA_SOURCE_CHANGED");
}

}  // namespace
}  // namespace vexlo::media
