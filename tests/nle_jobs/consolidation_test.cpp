// Consolidation of external media into a package: shared sources copied
// once, lengths that differ copied twice, offline assets, a changed length
// refused before any folder is made, and the package lease around it.
#include <gtest/gtest.h>

#include "package_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/nle/packages/consolidation.h"
#include "vexlo/nle/packages/editor_media_admission.h"
#include "vexlo/nle/packages/package_lease.h"

namespace vexlo::nle {

using vexlo::nle::packages::ConsolidationContext;
using vexlo::nle::packages::admit_editor_media_paths;
using vexlo::nle::packages::consolidate_document_assets;
using vexlo::nle::packages::consolidate_package_asset;
using vexlo::nle::packages::consolidation_kind;
using vexlo::nle::packages::serialize_consolidated_assets;
using vexlo::nle::packages::with_package_lease;

namespace {

using testing::PackageFixture;
namespace stdfs = std::filesystem;

// Copies external media into a package's media/owned folder and checks what is copied, shared or
// refused. external builds the assets of a document, consolidate_document_assets turns them into a
// list of new paths, and owned_files counts the copies on disk to show when two assets share one.
// The steps of the main test run on the same package, so the counts build on one another. The
// later tests cover the lease around an operation, the admission of an agent's files, and the
// choice of media kind by extension.
std::size_t owned_files(const std::string& root) {
  std::size_t n = 0;
  for (const auto& e : stdfs::directory_iterator(stdfs::path(root) / "media/owned")) n += e.is_regular_file();
  return n;
}

// The length is a JSON value so that a test can pass something that isn't a byte count. With
// offline left null the key is not written at all, which is a different document from one that
// says false.
json::Value external(const std::string& path, const std::string& fp, json::Value length, json::Value offline = nullptr) {
  json::Value a = {{"location", {{"ownership", "external"}, {"path", path}}},
                   {"fingerprint", {{"partialSha256", fp}, {"byteLength", length}}}};
  if (!offline.is_null()) a["offline"] = offline;
  return a;
}

TEST_F(PackageFixture, ConsolidationTable) {
  const std::string clip =
      make_clip("ext.mp4", "-f lavfi -i testsrc=size=64x36:rate=10:duration=1", "-c:v libx264 -pix_fmt yuv420p");
  const std::string fp = fingerprint_of(clip);
  const std::uint64_t size = stdfs::file_size(clip);
  ConsolidationContext context{*approvals(), *registry(), testing::kEditor};

  // A length one off: refused before anything is made in the package.
  auto changed = consolidate_package_asset(context, root, clip, fp, size + 1);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().code, "MEDIA_SOURCE_CHANGED");
  EXPECT_FALSE(stdfs::exists(stdfs::path(root) / "media"));
  // With a character missing the fingerprint is refused for its form, even though no length was
  // given to compare.
  EXPECT_EQ(consolidate_package_asset(context, root, clip, fp.substr(1), std::nullopt).error().message,
            "Asset fingerprint is invalid");

  // The first two assets name the same file, fingerprint and length, one without the offline key
  // and one with false, and both count as online. The third is already owned, so it is passed
  // over, and its offline flag doesn't matter.
  json::Value shared = {{"assets",
                         {{"a1", external(clip, fp, size)},
                          {"a2", external(clip, fp, size, false)},
                          {"a3", {{"location", {{"ownership", "Owned"}, {"path", "/x"}}}, {"offline", true}}}}}};
  auto one = consolidate_document_assets(context, root, shared);
  ASSERT_TRUE(one.ok()) << one.error().code << one.error().message;
  // Two results for the two external assets, but a single copy between them, with the same path
  // and address.
  ASSERT_EQ(one->size(), 2u);
  EXPECT_EQ((*one)[0].asset_id, "a1");
  EXPECT_EQ((*one)[0].path, (*one)[1].path);
  EXPECT_EQ((*one)[0].resource_url, (*one)[1].resource_url);
  EXPECT_EQ(owned_files(root), 1u);
  EXPECT_EQ(media::testing::read_file((*one)[0].path), media::testing::read_file(clip));
  // A copy is named by the full fingerprint, a hyphen and more, and keeps the source's extension.
  EXPECT_EQ(stdfs::path((*one)[0].path).filename().string().rfind(fp + "-", 0), 0u);
  EXPECT_EQ(stdfs::path((*one)[0].path).extension(), ".mp4");

  // A length of -1.5 is no byte count, and it isn't refused as a changed source. It still sets b2
  // apart from b1, so the file is copied twice; with the copy from the step before, which isn't
  // reused, that makes 3.
  json::Value lengths = {{"assets", {{"b1", external(clip, fp, size)}, {"b2", external(clip, fp, -1.5)}}}};
  auto two = consolidate_document_assets(context, root, lengths);
  ASSERT_TRUE(two.ok());
  EXPECT_NE((*two)[0].path, (*two)[1].path);
  EXPECT_EQ(owned_files(root), 3u);

  json::Value offline = {{"assets", {{"a1", external(clip, fp, size, true)}}}};
  // One external asset marked offline fails the whole call, and the message names it.
  EXPECT_EQ(consolidate_document_assets(context, root, offline).error().message, "Asset a1 is offline");
  EXPECT_EQ(consolidate_document_assets(context, root, json::Value{{"assets", 5}}).error().message,
            "NLE document assets are invalid");
  // An asset without an address has no resourceUrl key, rather than one with null.
  EXPECT_EQ(serialize_consolidated_assets({{"a", "/p", std::nullopt}, {"b", "/q", "u"}}),
            R"([{"assetId":"a","path":"/p"},{"assetId":"b","path":"/q","resourceUrl":"u"}])");

  // The lease frame: the body's reply when it completes.
  auto safety = states.update_safety;
  auto framed = with_package_lease<int>(*safety, [] { return Result<int>(7); });
  EXPECT_EQ(framed.value(), 7);
}

// Files an agent hands to the editor: an empty list is answered at once,
// without the grant store, which here cannot be read (a plain file where
// its folder goes); a list with a file in it does need the store.
TEST_F(PackageFixture, AnAgentsEmptyListNeedsNoGrantStore) {
  const std::string clip =
      make_clip("agent.mp4", "-f lavfi -i testsrc=size=64x36:rate=10:duration=1", "-c:v libx264 -pix_fmt yuv420p");
  auto safety = states.update_safety;
  const stdfs::path grants = *roaming_app_data_dir() / std::string(media::kGrantNamespaceName);
  const stdfs::path aside = grants.string() + ".aside";
  std::error_code ec;
  // The store's folder is moved aside and put back afterwards, so other tests find it as it was.
  // The error codes keep a failed rename from throwing in the middle.
  if (stdfs::exists(grants)) stdfs::rename(grants, aside, ec);
  stdfs::create_directories(grants.parent_path(), ec);
  media::testing::write_file(grants.string(), "not the grant store");
  auto empty = admit_editor_media_paths(*safety, *approvals(), *registry(), testing::kEditor, {});
  auto one = admit_editor_media_paths(*safety, *approvals(), *registry(), testing::kEditor, {clip});
  // The folder is restored before the first ASSERT, which would leave the test at once and keep
  // the planted file in place.
  stdfs::remove(grants, ec);
  if (stdfs::exists(aside)) stdfs::rename(aside, grants, ec);
  ASSERT_TRUE(empty.ok()) << empty.error().code;
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(one.ok()) << "a file to admit reads the store";
}

// Extensions are matched without regard to case, and a name with no extension is taken as video.
TEST(Consolidation, KindsByExtension) {
  EXPECT_EQ(consolidation_kind("clip.MP4"), media::MediaKind::Video);
  EXPECT_EQ(consolidation_kind("scan.GIF"), media::MediaKind::Image);
  EXPECT_EQ(consolidation_kind("voice.OGG"), media::MediaKind::Audio);
  EXPECT_EQ(consolidation_kind("noext"), media::MediaKind::Video);
}

}  // namespace
}  // namespace vexlo::nle
