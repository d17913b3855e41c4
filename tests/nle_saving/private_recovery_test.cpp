// The listing of private recovery packages.
#include <gtest/gtest.h>

#include "saving_fixture.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/saving/private_recovery.h"

namespace vexlo::nle {

using vexlo::nle::packages::create_nle_package;
using vexlo::nle::saving::kPrivateRecoveryFolder;
using vexlo::nle::saving::new_recovery_guid;
using vexlo::nle::saving::nle_list_private_recovery;
using vexlo::nle::saving::nle_update_changed;
using vexlo::nle::saving::nle_update_mount;
using vexlo::nle::saving::nle_update_save;
using vexlo::nle::saving::prepare_private_recovery_root;

namespace {

using json::Value;
using testing::valid_document;

// Checks the JSON array that nle_list_private_recovery builds from the packages under a data
// folder's recovery root. The plain tests make that root with prepare_private_recovery_root and
// fill it by hand. The fixture test instead lets a pathless mount make the package, then follows
// it through change and save to see the listing keep up. The last test covers the GUID generator
// alone.
TEST(PrivateRecovery, ListsReadablePackagesOfTheRootOnly) {
  testing::TempDir dir;
  const auto data = dir / "data";
  // Listing only reads: a data folder that does not exist gives an empty array and is still absent
  // afterwards.
  EXPECT_EQ(*nle_list_private_recovery("main", data), "[]");
  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_EQ(nle_list_private_recovery("quick-overlay", data).error().code, "NLE_RECOVERY_WRONG_CALLER");

  auto root = prepare_private_recovery_root(data);
  ASSERT_TRUE(root.ok());
  // The name and revision 4 come back in the expected entry, so they must be read from the
  // package's own document.
  Value named = valid_document(4);
  named["name"] = "Talk";
  ASSERT_TRUE(create_nle_package(*root / "A", named).ok());
  ASSERT_TRUE(create_nle_package(dir / "Outside", valid_document(1)).ok());
  // This link and the three entries after it must all stay out of the listing: a link to a
  // readable package elsewhere, a plain file, an upper-case extension and a folder without a
  // document.
  std::filesystem::create_directory_symlink(dir / "Outside.vexlo", *root / "Link.vexlo");
  testing::write_text(*root / "File.vexlo", "x");
  ASSERT_TRUE(create_nle_package(*root / "Upper.VEXLO", valid_document(1)).ok());
  std::filesystem::create_directories(*root / "Empty.vexlo");
  auto listed = nle_list_private_recovery("nle-editor", data);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, R"([{"documentId":"doc-1","name":"Talk","projectPath":")" + (*root / "A.vexlo").string() +
                         R"(","revision":4}])");
}

// A new document the editor mounts without a path is offered again by the
// listing, from the package its mount made, and at the revision it saved.
struct PrivateRecoveryMount : testing::SavingFixture {};

TEST_F(PrivateRecoveryMount, TheListingOffersThePackageOfAPathlessMount) {
  EXPECT_EQ(*nle_list_private_recovery("nle-editor", s.application_data), "[]");
  Value doc = valid_document(1);
  doc["name"] = "Draft";
  // Must come before the mount: a pathless mount is refused unless the window was opened without a
  // project.
  ASSERT_NO_FATAL_FAILURE(open_editor_without_project());
  auto owner = nle_update_mount(s, "nle-editor", std::nullopt, 1, doc, true);
  ASSERT_TRUE(owner.ok()) << owner.error().code;
  const auto names = testing::names_in(s.application_data / kPrivateRecoveryFolder);
  ASSERT_EQ(names.size(), 1u);
  // The listing reports the resolved path, so the expected text needs it too, in case the scratch
  // folder lies behind a link.
  const auto package = std::filesystem::canonical(s.application_data / kPrivateRecoveryFolder / names[0]);
  auto entry = [&](int revision) {
    return R"([{"documentId":"doc-1","name":"Draft","projectPath":")" + package.string() + R"(","revision":)" +
           std::to_string(revision) + "}]";
  };
  for (const char* label : {"nle-editor", "main"}) {
    auto listed = nle_list_private_recovery(label, s.application_data);
    ASSERT_TRUE(listed.ok()) << label;
    EXPECT_EQ(*listed, entry(1)) << label;
  }
  EXPECT_EQ(nle_list_private_recovery("quick-overlay", s.application_data).error().code, "NLE_RECOVERY_WRONG_CALLER");

  // A save through the owner is what the listing reports next.
  Value next = testing::edited(doc, 2);
  // The change has to admit generation 2 first, because a save accepts only a snapshot already
  // admitted at its generation.
  ASSERT_EQ(text(nle_update_changed(s, "nle-editor", *owner, 2, next, true)), "ok");
  ASSERT_EQ(text(nle_update_save(s, "nle-editor", *owner, 2, next)), "ok");
  EXPECT_EQ(*nle_list_private_recovery("nle-editor", s.application_data), entry(2));
  // The same single name as before: the save went into the existing package and made no second
  // one.
  EXPECT_EQ(testing::names_in(s.application_data / kPrivateRecoveryFolder), names);
}

TEST(PrivateRecovery, ExaminesAtMostAThousandEntries) {
  // Many small files: in memory when the system has such a folder.
  const bool shm = std::filesystem::is_directory("/dev/shm");
  testing::TempDir dir(shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path());
  auto root = prepare_private_recovery_root(dir / "data");
  ASSERT_TRUE(root.ok());
  const std::string text = json::to_pretty(valid_document(1));
  // Five more than the limit, each one readable, so the length of the listing equals the number of
  // entries examined.
  for (int i = 0; i < 1005; ++i) testing::write_text(*root / ("P" + std::to_string(i) + ".vexlo/project.json"), text);
  auto listed = nle_list_private_recovery("main", dir / "data");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(json::parse_value(*listed)->size(), 1000u);
}

TEST(PrivateRecovery, GuidsAreVersionFourInUpperCase) {
  auto a = new_recovery_guid();
  auto b = new_recovery_guid();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), 36u);
  // In the 8-4-4-4-12 layout the third group starts at index 14 with the version digit, and the
  // fourth at index 19 with the variant digit.
  EXPECT_EQ((*a)[14], '4');
  EXPECT_NE(std::string("89AB").find((*a)[19]), std::string::npos);
}

}  // namespace
}  // namespace vexlo::nle
