// Package approvals, window bindings and the two walks over a package
// document's assets, on real folders and files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "media_test_support.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/package_assets.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::Scratch;
using testing::code_of;
using testing::write_file;
namespace stdfs = std::filesystem;

// Builds package folders and small JSON documents and runs them through approval, the saved checks
// and the opening walks. A root has to be approved before opening does anything with it; opening
// then binds the window, adds entries to the registry and marks assets it cannot admit as offline
// in the caller's document. The saved checks need neither approvals nor registry: from a root and
// a document they give one error code or the sets of owned and external files. The path, ownership
// and kind set by asset() are the fields that decide each outcome.
json::Value asset(const std::string& path, const std::string& ownership, const std::string& kind) {
  return {{"location", {{"path", path}, {"ownership", ownership}}}, {"kind", kind}};
}

// The fixture holds only files. Each test that needs approvals or a registry makes its own, so it
// starts with no approved root and no bound window.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "Film.vexlo";
    stdfs::create_directories(root + "/media/owned/sub");
    stdfs::create_directories(dir / "outside");
    // The contents are plain words, not real media. The tests pass with them, so nothing here
    // depends on decoding a file.
    write_file(root + "/media/owned/a.png", "png");
    write_file(root + "/media/owned/b.mp4", "mp4");
    write_file(root + "/media/owned/c.wav", "wav");
    // Same name and bytes as the image one level up, so only the extra folder can explain why this
    // one is refused.
    write_file(root + "/media/owned/sub/a.png", "png");
    // The owned JSON files differ in name alone: captions-1.json passes as a caption and
    // telemetry.json as telemetry, while subtitles.json is refused as a caption.
    write_file(root + "/media/owned/subtitles.json", "{}");
    write_file(root + "/media/owned/captions-1.json", "{}");
    write_file(root + "/media/owned/telemetry.json", "{}");
    write_file(dir / "outside/ext.png", "png");
    write_file(dir / "outside/captions-2.json", "{}");
  }
  Scratch dir;
  std::string root;
};

TEST_F(PackageTest, ApproveOnlyVexloFoldersOutsidePrivateRoots) {
  // HOME is copied into a string because the pointer from getenv may stop being valid once setenv
  // changes the variable.
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Two opposite nestings: here the private folder .codex lies inside a package, and on the next
  // line a package lies inside .codex. Both must be refused when HOME is the folder that holds
  // .codex.
  stdfs::create_directories(dir / "Home.vexlo/.codex/In.vexlo");
  stdfs::create_directories(dir / "h/.codex/Inner.vexlo");
  for (const char* name : {"Demo.VEXLO", "Demo.vexlo2", "Demo", ".vexlo"}) stdfs::create_directories(dir / name);
  // One approvals table serves the whole case list, so the count at the end sums up all the cases.
  PackageMediaApprovals approvals;
  struct Case {
    std::string path, home, code;
  } cases[] = {
      {dir / "Demo.VEXLO", dir / "elsewhere", ""},
      {dir / "Demo.VEXLO", dir / "elsewhere", ""},  // twice: still one root
      {dir / "Demo.vexlo2", dir / "elsewhere", "MEDIA_PACKAGE_TYPE_DENIED"},
      {dir / "Demo", dir / "elsewhere", "MEDIA_PACKAGE_TYPE_DENIED"},
      {dir / ".vexlo", dir / "elsewhere", "MEDIA_PACKAGE_TYPE_DENIED"},
      {dir / "Missing.vexlo", dir / "elsewhere", "MEDIA_PACKAGE_UNAVAILABLE"},
      {dir / "h/.codex/Inner.vexlo", dir / "h", "MEDIA_PROTECTED_ROOT_DENIED"},   // package inside a private root
      {dir / "Home.vexlo", dir / "Home.vexlo", "MEDIA_PROTECTED_ROOT_DENIED"},   // a private root inside it
  };
  // HOME changes with each case because approval locates the private folders through it. An empty
  // expected code stands for success.
  for (const Case& c : cases) {
    ::setenv("HOME", c.home.c_str(), 1);
    EXPECT_EQ(code_of(approve_package_root(approvals, c.path)), c.code) << c.path;
  }
  ::setenv("HOME", old_home.c_str(), 1);
  // Eight cases ran and two succeeded, both for Demo.VEXLO, so one root is left. Approving a root
  // twice is harmless and does not add a second entry.
  EXPECT_EQ(approvals.approved_root_count(), 1u);
}

TEST_F(PackageTest, SavedChecksRefuseTheFirstViolation) {
  // The order of the checks shows in pairs of rows. captions-2.json is refused for its role as
  // external telemetry, but as an external caption, where the role fits, it is refused for being
  // external.
  struct Case {
    std::string name;
    json::Value asset;
    std::string code;
  } cases[] = {
      {"owned image", asset("media/owned/a.png", "owned", "image"), ""},
      {"owned webcam", asset(root + "/media/owned/b.mp4", "owned", "webcam"), ""},
      {"owned captions", asset("media/owned/captions-1.json", "owned", "caption"), ""},
      {"owned telemetry", asset("media/owned/telemetry.json", "owned", "telemetry"), ""},
      {"external image", asset(dir / "outside/ext.png", "external", "image"), ""},
      {"nested owned", asset("media/owned/sub/a.png", "owned", "image"), "MEDIA_SAVED_ASSET_OUTSIDE_OWNED"},
      {"subtitles", asset("media/owned/subtitles.json", "owned", "caption"), "MEDIA_SAVED_ASSET_ROLE_UNCOVERED"},
      {"unknown kind", asset("media/owned/a.png", "owned", "font"), "MEDIA_SAVED_ASSET_ROLE_UNCOVERED"},
      {"external telemetry", asset(dir / "outside/captions-2.json", "external", "telemetry"),
       "MEDIA_SAVED_ASSET_ROLE_UNCOVERED"},
      {"external caption", asset(dir / "outside/captions-2.json", "external", "caption"),
       "MEDIA_SAVED_ASSET_EXTERNAL_UNCOVERED"},
      {"external relative", asset("media/owned/a.png", "external", "image"), "MEDIA_SAVED_ASSET_EXTERNAL_UNCOVERED"},
      {"missing", asset("media/owned/gone.png", "owned", "image"), "MEDIA_SAVED_ASSET_MISSING"},
      {"ownership", asset("media/owned/a.png", "borrowed", "image"), "MEDIA_SAVED_ASSET_OWNERSHIP"},
      {"no path", {{"location", {{"ownership", "owned"}}}, {"kind", "image"}}, "MEDIA_SAVED_ASSET_PATH"},
      {"no kind", {{"location", {{"path", "media/owned/a.png"}, {"ownership", "owned"}}}}, "MEDIA_SAVED_ASSET_KIND"},
  };
  for (const Case& c : cases) {
    // Each asset is alone in its document, so the code can only come from that asset.
    json::Value document = {{"assets", {{"x", c.asset}}}};
    auto checked = check_saved_package_assets(root, document);
    EXPECT_EQ(code_of(checked), c.code) << c.name;
  }
  // This asset passes in the first row of the table; the offline flag alone makes the saved check
  // refuse it.
  json::Value offline_asset = asset("media/owned/a.png", "owned", "image");
  offline_asset["offline"] = true;
  EXPECT_EQ(code_of(check_saved_package_assets(root, {{"assets", {{"x", offline_asset}}}})),
            "MEDIA_SAVED_ASSET_OFFLINE");
  // The asset table must be an object keyed by asset id. An array is refused even when it is
  // empty.
  EXPECT_EQ(code_of(check_saved_package_assets(root, {{"assets", json::Value::array()}})),
            "MEDIA_SAVED_ASSET_DOCUMENT");

  json::Value document = {{"assets",
                           {{"a", asset("media/owned/a.png", "owned", "image")},
                            {"c", asset("media/owned/captions-1.json", "owned", "caption")},
                            {"e", asset(dir / "outside/ext.png", "external", "image")}}}};
  auto both = check_saved_package_assets(root, document);
  ASSERT_TRUE(both.ok());
  // Relative owned paths come back joined to the root, and each path is paired with its role
  // rather than its kind: the kind caption becomes the role generated-json, while image stays
  // image.
  EXPECT_EQ(both->owned_assets, (SavedAssetSet{{root + "/media/owned/a.png", "image"},
                                               {root + "/media/owned/captions-1.json", "generated-json"}}));
  EXPECT_EQ(both->external_assets, (SavedAssetSet{{dir / "outside/ext.png", "image"}}));
}

TEST_F(PackageTest, ReelsSavedChecksNeedEveryTable) {
  // The working document carries its asset table directly, whereas a moment wraps its own in a
  // document member. The last case leaves that member out and gets the moment code.
  json::Value working = {{"assets", {{"a", asset("media/owned/a.png", "owned", "image")}}}};
  json::Value moment = {{"document", {{"assets", {{"a", asset("media/owned/c.wav", "owned", "audio")}}}}}};
  struct Case {
    json::Value document;
    std::string code;
  } cases[] = {
      {{{"working", working}, {"moments", {moment}}}, ""},
      {{{"working", working}}, "MEDIA_SAVED_REELS_MOMENTS"},
      {{{"moments", {moment}}}, "MEDIA_SAVED_REELS_WORKING"},
      {{{"working", working}, {"moments", {json::Value::object()}}}, "MEDIA_SAVED_REELS_MOMENT_ASSETS"},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(check_saved_reels_assets(root, c.document)), c.code) << c.document;
  auto both = check_saved_reels_assets(root, cases[0].document);
  ASSERT_TRUE(both.ok());
  // Both tables use the id a, but for a.png and c.wav. Two results show that assets are collected
  // by file, so equal ids in different tables do not overwrite each other.
  EXPECT_EQ(both->owned_assets.size(), 2u);
}

TEST_F(PackageTest, OpeningAPackageAdmitsForItsWindowOnly) {
  PackageMediaApprovals approvals;
  LocalMediaRegistry registry;
  json::Value document = {{"assets",
                           {{"1", asset("media/owned/a.png", "owned", "image")},
                            {"2", asset("media/owned/b.mp4", "owned", "video")},
                            {"3", asset("media/owned/c.wav", "owned", "audio")},
                            {"4", asset("media/owned/a.png", "owned", "image")},  // shares the entry of 1
                            {"5", asset(dir / "outside/ext.png", "external", "image")}}}};
  // Not approved, not a grant-store project: nothing happens.
  json::Value untouched = document;
  // An unapproved root is not an error: the call succeeds with an empty list, leaves the document
  // without offline marks and does not bind the window.
  auto none = approve_package_document_assets(approvals, nullptr, registry, "nle-editor", root, untouched);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(untouched, document);
  EXPECT_EQ(package_approval_for(approvals, "nle-editor"), std::nullopt);

  ASSERT_TRUE(approve_package_root(approvals, root).ok());
  // The file goes missing after approval and before opening, so asset 3 is marked offline while
  // the rest of the package still opens.
  stdfs::remove(root + "/media/owned/c.wav");
  auto first = approve_package_document_assets(approvals, nullptr, registry, "nle-editor", root, document);
  ASSERT_TRUE(first.ok()) << code_of(first);
  // Five assets go in. Asset 3 is missing and asset 5 is external with no grant, which leaves 1, 2
  // and 4.
  ASSERT_EQ(first->size(), 3u);
  // Positions 0 and 2 are assets 1 and 4, which name the same file and therefore share one URL.
  EXPECT_EQ((*first)[0].resource_url, (*first)[2].resource_url);
  EXPECT_EQ(document["assets"]["3"]["offline"], true);
  EXPECT_EQ(document["assets"]["5"]["offline"], true);  // external without a grant
  EXPECT_FALSE(document["assets"]["1"].contains("offline"));
  EXPECT_EQ(package_approval_for(approvals, "nle-editor"), root);
  // Three admitted assets make two entries, a.png and b.mp4, because the repeated image reuses its
  // entry.
  EXPECT_EQ(registry.entry_count(), 2u);

  // Reopening starts a new owner: the first open's entries are gone.
  json::Value again = document;
  auto second = approve_package_document_assets(approvals, nullptr, registry, "nle-editor", root, again);
  ASSERT_TRUE(second.ok());
  // The count would be 4 if the first open's two entries had stayed.
  EXPECT_EQ(registry.entry_count(), 2u);
  // The same file gets a different URL after reopening, so a page must take its URLs from the
  // latest open.
  EXPECT_NE((*first)[0].resource_url, (*second)[0].resource_url);

  forget_window_package(approvals, "nle-editor");
  EXPECT_EQ(package_approval_for(approvals, "nle-editor"), std::nullopt);
}

TEST_F(PackageTest, BindingsFollowTheWindowsPackage) {
  PackageMediaApprovals approvals;
  LocalMediaRegistry registry;
  // A window without a package still gets an owner, with the key for unsaved selections and no
  // package root.
  auto unsaved = bind_package_media_owner(approvals, registry, "w");
  ASSERT_TRUE(unsaved.ok());
  EXPECT_EQ(unsaved->token.owner_key, kUnsavedSelectionOwnerKey);
  EXPECT_FALSE(unsaved->package_root);
  // Binding again with nothing changed returns the same token. It does not start a new epoch, so
  // bindings taken earlier remain usable.
  auto same = bind_package_media_owner(approvals, registry, "w");
  EXPECT_EQ(same->token, unsaved->token);
  EXPECT_TRUE(check_package_lock_owner(approvals, registry, *unsaved).ok());

  ASSERT_TRUE(approve_package_root(approvals, root).ok());
  // A document with no asset table at all still opens and binds the window.
  json::Value empty = json::Value::object();
  ASSERT_TRUE(approve_package_document_assets(approvals, nullptr, registry, "w", root, empty).ok());
  // The window now belongs to a package, so the binding taken while it was unsaved no longer
  // passes the check.
  EXPECT_EQ(code_of(check_package_lock_owner(approvals, registry, *unsaved)), "MEDIA_OWNER_PROJECT_MISMATCH");
  auto bound = bind_package_media_owner(approvals, registry, "w");
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(bound->package_root, root);
  EXPECT_EQ(bound->token.owner_key, root);
  // The window keeps its package and only the epoch moves on. The code is therefore revoked and
  // not mismatch, which tells a stale token apart from a changed package.
  ASSERT_TRUE(registry.renew_media_owner_epoch(bound->token).ok());
  EXPECT_EQ(code_of(check_package_lock_owner(approvals, registry, *bound)), "MEDIA_OWNER_REVOKED");
}

TEST_F(PackageTest, ReelsWalkMarksEachTablesOwnAsset) {
  PackageMediaApprovals approvals;
  LocalMediaRegistry registry;
  ASSERT_TRUE(approve_package_root(approvals, root).ok());
  // Both tables use the id a, one for a file that exists and one for a missing file. The offline
  // mark must land in the moment's table and leave the working asset alone.
  json::Value reels = {
      {"working", {{"assets", {{"a", asset("media/owned/a.png", "owned", "image")}}}}},
      {"moments", {{{"document", {{"assets", {{"a", asset("media/owned/gone.png", "owned", "image")}}}}}}}}};
  auto admitted = approve_reels_package_assets(approvals, nullptr, registry, "reels", root, reels);
  ASSERT_TRUE(admitted.ok());
  EXPECT_EQ(admitted->size(), 1u);
  EXPECT_FALSE(reels["working"]["assets"]["a"].contains("offline"));
  EXPECT_EQ(reels["moments"][0]["document"]["assets"]["a"]["offline"], true);
}

TEST_F(PackageTest, BindingANewPackageGrantsTheWindowsMedia) {
  PackageMediaApprovals approvals;
  LocalMediaRegistry registry;
  auto store = load_media_grant_store(dir / "grants", 1000ms);
  ASSERT_TRUE(store.ok());
  auto unsaved = bind_package_media_owner(approvals, registry, "w");
  // The external image is admitted while the window is still unsaved. Binding the window to a
  // package below has to turn this admission into a grant for that package.
  ASSERT_TRUE(registry.admit_media_file(unsaved->token, dir / "outside/ext.png", MediaKind::Image).ok());
  // The root has not been approved in this test; this one call is enough to tie the window to it
  // and to make it a current grant project.
  ASSERT_TRUE(bind_window_to_package(approvals, *store, registry, "w", root).ok());
  EXPECT_EQ(package_approval_for(approvals, "w"), root);
  EXPECT_TRUE(has_media_grant(*store, root, dir / "outside/ext.png", "image"));
  EXPECT_TRUE(grant_project_is_current(*store, root));

  // The granted external file now opens with a URL.
  json::Value document = {{"assets", {{"e", asset(dir / "outside/ext.png", "external", "image")}}}};
  // The grant store is passed in this time. With a null store, the same external file is marked
  // offline in the opening test above.
  auto admitted = approve_package_document_assets(approvals, &*store, registry, "w", root, document);
  ASSERT_TRUE(admitted.ok());
  EXPECT_EQ(admitted->size(), 1u);
}

}  // namespace
}  // namespace vexlo::media
