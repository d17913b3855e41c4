// The model store's folder packages as two families use them: the repair of
// interrupted updates and the deletion keep to the family's own folder
// names, and the root lock refuses in the family's own words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../core/scratch_dir.h"
#include "vexlo/core/error_text.h"
#include "vexlo/models/model_lease.h"
#include "vexlo/models/model_package.h"

namespace vexlo::models {
namespace {

namespace stdfs = std::filesystem;
using vexlo::testing::names_in;
using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

// Two families made here differ only in their folder prefixes and the busy text; file names and
// the other root texts are shared. A test that passes for both therefore depends on nothing but
// those three. The callers pass string literals, which outlive the constants built from them.
ModelPackageFamily family(std::string_view staging, std::string_view previous, std::string_view busy) {
  ModelPackageFamily f;
  f.staging_prefix = staging;
  f.previous_prefix = previous;
  f.package_file = "package.bin";
  f.manifest_file = "manifest.json";
  // Filled by position, so the texts must keep the order of the fields; a swap would compile and
  // show only in the two texts that RootLockRefusesInTheFamilysWords reads back.
  f.root = {"Root must be absolute", "Resolve root: ", "Root has no existing ancestor", busy, "Root is poisoned"};
  return f;
}

// Kept at namespace scope because each Case holds pointers to them, which must stay valid while
// the parameterized tests run.
const ModelPackageFamily kFirst = family(".staging-", ".previous-", "First root is busy");
const ModelPackageFamily kSecond = family(".incoming-", ".outgoing-", "Second root is busy");

// Writes no manifest, so repair and deletion are tested on folders that hold only the package
// file.
void make_model(const stdfs::path& dir, const std::string& text) {
  stdfs::create_directories(dir);
  write_text(dir / "package.bin", text);
}

// `family` is the one handed to the store, `other` the one whose folders must survive untouched.
struct Case {
  const ModelPackageFamily* family;
  const ModelPackageFamily* other;
};

class ModelPackageFamilies : public ::testing::TestWithParam<Case> {
 protected:
  ScratchDir dir;
};

// One folder for each state an update can be left in: a set-aside model alone goes back to its
// plain name, one beside its new model is dropped, and a half-made staging folder is dropped. The
// other family's two folders look just as stale but must stay.
TEST_P(ModelPackageFamilies, RepairKeepsToTheFamilysNames) {
  const ModelPackageFamily& f = *GetParam().family;
  const ModelPackageFamily& o = *GetParam().other;
  const stdfs::path root = dir.path() / "root";
  make_model(root / (std::string(f.previous_prefix) + "a"), "old a");  // its new model never arrived
  make_model(root / "b", "new b");
  make_model(root / (std::string(f.previous_prefix) + "b"), "old b");
  make_model(root / (std::string(f.staging_prefix) + "c"), "half c");
  make_model(root / (std::string(o.previous_prefix) + "d"), "other's");
  make_model(root / (std::string(o.staging_prefix) + "e"), "other's");
  ASSERT_TRUE(restore_interrupted_packages(root, f).ok());
  // Sorted here because the order depends on the pair: with kSecond as the other family it is
  // .incoming-e, .outgoing-d, a, b, but with kFirst .previous-d comes before .staging-e.
  std::vector<std::string> kept{std::string(o.staging_prefix) + "e", std::string(o.previous_prefix) + "d", "a", "b"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(root), kept);
  // The names alone cannot tell a kept new model from an old one moved over it, so the contents
  // are compared too.
  EXPECT_EQ(vexlo::testing::read_text(root / "a" / "package.bin"), "old a");
  EXPECT_EQ(vexlo::testing::read_text(root / "b" / "package.bin"), "new b");
}

TEST_P(ModelPackageFamilies, DeleteTakesTheModelAndItsStagingOnly) {
  const ModelPackageFamily& f = *GetParam().family;
  const ModelPackageFamily& o = *GetParam().other;
  const stdfs::path root = dir.path() / "root";
  make_model(root / "a", "a");
  make_model(root / (std::string(f.staging_prefix) + "a"), "half a");
  make_model(root / (std::string(o.staging_prefix) + "a"), "other's");
  make_model(root / "b", "b");
  ASSERT_TRUE(delete_model_package(root, "a", f).ok());
  // Needs no sorting, since a name with a leading dot comes before "b" for either family.
  EXPECT_EQ(names_in(root), (std::vector<std::string>{std::string(o.staging_prefix) + "a", "b"}));
  // No root folder: nothing to delete, and nothing is made.
  ASSERT_TRUE(delete_model_package(dir.path() / "none", "a", f).ok());
  EXPECT_FALSE(stdfs::exists(dir.path() / "none"));
}

TEST_P(ModelPackageFamilies, RootLockRefusesInTheFamilysWords) {
  const ModelPackageFamily& f = *GetParam().family;
  auto relative = open_package_root("relative/root", f.root);
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(text_of_error(relative.error()), "Root must be absolute");
  EXPECT_EQ(relative.error().code, "MODEL_ROOT_INVALID");
  // Two spellings of one folder that does not exist yet. Both must resolve to the same path and
  // yield the same lock, or two users of one root could work in it side by side.
  auto first = open_package_root(dir.path() / "root" / "sub" / ".." / "x", f.root);
  auto second = open_package_root(dir.path() / "root" / "x", f.root);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->resolved, second->resolved);
  EXPECT_EQ(first->lock, second->lock);
  // `held` has to stay in scope until the second attempt below, which must be refused at once and
  // not wait for it.
  auto held = try_lock_package_root(first->lock, f.root);
  ASSERT_TRUE(held.ok());
  auto refused = try_lock_package_root(second->lock, f.root);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, std::string(f.root.busy));
  EXPECT_FALSE(needs_package_recovery(refused.error()));
}

// Each test runs twice with the roles swapped, so a prefix fixed in the store's code would fail in
// one of the two runs.
INSTANTIATE_TEST_SUITE_P(TwoFamilies, ModelPackageFamilies,
                         ::testing::Values(Case{&kFirst, &kSecond}, Case{&kSecond, &kFirst}));

TEST(ModelFileRemoval, MissingIsFineAndAFailureCarriesThePrefix) {
  ScratchDir dir;
  write_text(dir.path() / "model.bin", "bytes");
  EXPECT_TRUE(remove_model_file(dir.path() / "model.bin", "Delete model").ok());
  EXPECT_FALSE(stdfs::exists(dir.path() / "model.bin"));
  EXPECT_TRUE(remove_model_file(dir.path() / "model.bin", "Delete model").ok());
  stdfs::create_directories(dir.path() / "folder");
  // Even an empty folder is refused. Error 21 is EISDIR on Linux, and the caller's prefix is
  // joined to its text with a colon.
  Status refused = remove_model_file(dir.path() / "folder", "Delete model");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(text_of_error(refused.error()), "Delete model: Is a directory (os error 21)");
  EXPECT_EQ(refused.error().code, "IO_IS_A_DIRECTORY");
}

}  // namespace
}  // namespace vexlo::models
