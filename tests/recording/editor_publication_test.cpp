// The thumbnail publication step on a real registry, grant store and files,
// and the reels mount refusal code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "../media/media_test_support.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/recording/editor_publication.h"

namespace vexlo::recording {
namespace {

using namespace std::chrono_literals;
using media::testing::Scratch;
using media::testing::write_file;

// A real registry, a grant store on disk and a package folder, built fresh for each test inside
// its own scratch directory, so no grant or admitted file carries over from one test to the next.
class ThumbnailPublication : public ::testing::Test {
 protected:
  // An ASSERT that fails here ends SetUp, and gtest then skips the test body, so no test
  // dereferences a store that was never filled.
  void SetUp() override {
    owner = *registry.begin_media_owner_epoch("nle-editor", "package");
    package = dir / "Film.vexlo";
    // admitted() writes straight into this folder, so it has to exist before the first thumbnail
    // is written.
    std::filesystem::create_directories(package + "/media/analysis");
    auto loaded = media::load_media_grant_store(dir / "grants", 1000ms);
    ASSERT_TRUE(loaded.ok());
    store.emplace(std::move(*loaded));
    ASSERT_TRUE(media::register_grant_project(*store, package).ok());
  }
  // Writes and admits a thumbnail; its path.
  std::string admitted(const std::string& name, const std::string& bytes) {
    // Uses EXPECT below because gtest's ASSERT macros need a function that returns void; a refused
    // admission is reported and the path still comes back.
    const std::string path = package + "/media/analysis/" + name;
    write_file(path, bytes);
    EXPECT_TRUE(registry.admit_media_file(owner, path, media::MediaKind::Image).ok()) << path;
    return path;
  }

  Scratch dir;
  media::LocalMediaRegistry registry;
  media::MediaOwnerToken owner;
  std::string package;
  // Empty until SetUp has loaded a store to move in.
  std::optional<media::MediaGrantStore> store;
};

TEST_F(ThumbnailPublication, GrantedWithPathAndUrl) {
  const std::string path = admitted("thumb.png", "thumbnail bytes");
  auto published = publish_admitted_thumbnail(registry, owner, path, *store, package, "thumbnail bytes", 17);
  ASSERT_TRUE(published.ok()) << published.error().code;
  EXPECT_EQ(published->path, path);
  EXPECT_EQ(published->url, "vexlo-media://localhost/17");
  EXPECT_FALSE(store->record().grants.empty());
}

TEST_F(ThumbnailPublication, NameThatIsNotUtf8) {
  // The byte 0xFF can't occur in valid UTF-8, yet the file on disk carries it. Publication must
  // still find the file by its raw name, while the path it reports has U+FFFD (EF BF BD) in that
  // place.
  const std::string path = admitted("thumb-\xff.png", "bytes");
  auto published = publish_admitted_thumbnail(registry, owner, path, *store, package, "bytes", 3);
  ASSERT_TRUE(published.ok()) << published.error().code;
  EXPECT_EQ(published->path, package + "/media/analysis/thumb-\xEF\xBF\xBD.png");
  EXPECT_EQ(published->url, "vexlo-media://localhost/3");
}

TEST_F(ThumbnailPublication, RefusedWithOneCode) {
  struct Case {
    const char* what;
    // Runs after the file has been admitted and before it is published, so each case alters
    // something the registry has already accepted.
    std::function<void(const std::string& path)> change;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {"replaced by another file", [](const std::string& p) {
         // The new file holds the same bytes, so comparing contents alone would not notice the
         // swap.
         write_file(p + ".new", "thumbnail bytes");
         std::rename((p + ".new").c_str(), p.c_str());
       }, "thumbnail bytes"},
      {"other bytes than were written", [](const std::string&) {}, "other bytes"},
      {"removed", [](const std::string& p) { std::filesystem::remove(p); }, "thumbnail bytes"},
  };
  // Gives each case a file of its own (thumb0.png, thumb1.png, thumb2.png), so one case's change
  // can't cause the next one's refusal.
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = admitted("thumb" + std::to_string(n++) + ".png", "thumbnail bytes");
    c.change(path);
    auto published = publish_admitted_thumbnail(registry, owner, path, *store, package, c.bytes, 5);
    ASSERT_FALSE(published.ok()) << c.what;
    EXPECT_EQ(published.error().code, "MEDIA_ANALYSIS_PUBLICATION_UNCONFIRMED") << c.what;
  }
  // An owner that moved on.
  const std::string path = admitted("late.png", "thumbnail bytes");
  // File and bytes are left as admitted; only the epoch changes, so the refusal below comes from
  // the owner token alone.
  ASSERT_TRUE(registry.renew_media_owner_epoch(owner).ok());
  EXPECT_EQ(publish_admitted_thumbnail(registry, owner, path, *store, package, "thumbnail bytes", 6).error().code,
            "MEDIA_ANALYSIS_PUBLICATION_UNCONFIRMED");
}

TEST(ReelsMountRefusal, CodeIsThePrefixAndTheRefusal) {
  using update_safety::UpdateSafetyError;
  EXPECT_EQ(reels_mount_refusal_code(update_safety::safety_error(UpdateSafetyError::Kind::StaleWindow)),
            "REELS_UPDATE_StaleWindow");
  EXPECT_EQ(reels_mount_refusal_code(update_safety::safety_error(UpdateSafetyError::Kind::ResourceBusy)),
            "REELS_UPDATE_ResourceBusy");
  const auto missing = update_safety::safety_error(UpdateSafetyError::missing_coverage({1, 2}));
  EXPECT_EQ(reels_mount_refusal_code(missing), "REELS_UPDATE_" + update_safety::safety_error_of(missing)->debug_text());
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the code begins with this prefix.
  EXPECT_EQ(reels_mount_refusal_code(missing).rfind("REELS_UPDATE_MissingCoverage(", 0), 0u);
}

}  // namespace
}  // namespace vexlo::recording
