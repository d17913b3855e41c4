// The model store's lease as two model families use it: each refusal and
// temporary file in the family's own words, one registry of busy models for
// all of them, and the sweep of a dead process's temporary files keeping to
// the family's own names.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "../core/scratch_dir.h"
#include "vexlo/core/error_text.h"
#include "vexlo/models/model_lease.h"

namespace vexlo::models {
namespace {

namespace stdfs = std::filesystem;
using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

constexpr ModelLeaseTexts kFirst{"FIRST_MODEL_", "First operation", "First destination", "First model is busy",
                                 "First target is not a regular file", "First cleanup unconfirmed: ", ".first-model"};
constexpr ModelLeaseTexts kSecond{"SECOND_MODEL_", "Second operation", "Second destination", "Second model is busy",
                                  "Second target is not a regular file", "Second cleanup unconfirmed: ",
                                  ".second-model"};

struct Family {
  const ModelLeaseTexts* texts;
  const ModelLeaseTexts* other;
};

class ModelLeaseFamilies : public ::testing::TestWithParam<Family> {
 protected:
  ScratchDir dir;
  update_safety::UpdateSafety safety = update_safety::UpdateSafety::create();
};

TEST_P(ModelLeaseFamilies, RefusalsAndTemporaryFilesAreTheFamilys) {
  const ModelLeaseTexts& texts = *GetParam().texts;
  const ModelLeaseTexts& other = *GetParam().other;
  const stdfs::path model = dir / "model.bin";

  auto lease = reserve_model_operation(model, safety, texts);
  ASSERT_TRUE(lease.ok()) << text_of_error(lease.error());
  EXPECT_TRUE(model_reserved(lease->destination()));
  // The other family's reservation of the same file meets the one registry,
  // and says so in its own words.
  auto second = reserve_model_operation(model, safety, other);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(text_of_error(second.error()), std::string(other.busy));
  EXPECT_EQ(second.error().code, "MODEL_BUSY");

  auto partial = create_model_partial(*lease);
  ASSERT_TRUE(partial.ok()) << text_of_error(partial.error());
  const std::string name = partial->path.filename().string();
  EXPECT_TRUE(name.starts_with(std::string(texts.partial_prefix) + "-")) << name;
  EXPECT_TRUE(name.ends_with(".partial")) << name;
  EXPECT_EQ(partial->path.parent_path(), lease->destination().parent_path());

  const stdfs::path partial_path = partial->path;
  partial->file.reset();
  const stdfs::path destination = lease->destination();
  ASSERT_TRUE(release_model_lease(std::move(*lease)).ok());
  EXPECT_FALSE(stdfs::exists(partial_path));
  EXPECT_FALSE(model_reserved(destination));

  stdfs::create_directories(dir / "folder.bin");
  auto folder = reserve_model_operation(dir / "folder.bin", safety, texts);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(text_of_error(folder.error()), std::string(texts.not_regular_file));
  EXPECT_EQ(folder.error().code, "MODEL_NOT_REGULAR_FILE");
}

// A process id that no longer runs: a child that has ended and been reaped.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_P(ModelLeaseFamilies, ADeadProcesssTemporaryFileGoesOnlyUnderItsFamilysName) {
  const ModelLeaseTexts& texts = *GetParam().texts;
  const ModelLeaseTexts& other = *GetParam().other;
  const std::string pid = std::to_string(dead_pid());
  const stdfs::path own = dir / (std::string(texts.partial_prefix) + "-1-" + pid + "-1.partial");
  const stdfs::path foreign = dir / (std::string(other.partial_prefix) + "-1-" + pid + "-1.partial");
  write_text(own, "half a model");
  write_text(foreign, "half another model");

  auto lease = reserve_model_operation(dir / "model.bin", safety, texts);
  ASSERT_TRUE(lease.ok()) << text_of_error(lease.error());
  EXPECT_FALSE(stdfs::exists(own));
  EXPECT_TRUE(stdfs::exists(foreign));
  ASSERT_TRUE(release_model_lease(std::move(*lease)).ok());
}

INSTANTIATE_TEST_SUITE_P(BothWays, ModelLeaseFamilies,
                         ::testing::Values(Family{&kFirst, &kSecond}, Family{&kSecond, &kFirst}));

}  // namespace
}  // namespace vexlo::models
