// The bound on the log folders: the oldest files beyond the count or the size
// are removed.
#include <gtest/gtest.h>

#include "../core/tool_run.h"
#include "vexlo/nle/resources/log_folders.h"

namespace vexlo::nle {

using vexlo::nle::resources::trim_log_folder;

namespace {

namespace stdfs = std::filesystem;
using testing::scratch_dir;
using testing::spit;

TEST(LogFolders, OldestBeyondTheBoundsAreRemoved) {
  const auto folder = scratch_dir("trim");
  const auto base = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 5; ++i) {
    const auto path = folder / ("f" + std::to_string(i));
    spit(path, std::string(10, 'x'));
    stdfs::last_write_time(path, base + std::chrono::seconds(i));
  }
  // By count: the two oldest go, the kept name survives even when oldest.
  EXPECT_EQ(trim_log_folder(folder, "f0", 3, 1000), 2u);
  EXPECT_TRUE(stdfs::exists(folder / "f0"));
  EXPECT_FALSE(stdfs::exists(folder / "f1"));
  EXPECT_FALSE(stdfs::exists(folder / "f2"));
  // By size: 30 bytes held, 20 allowed.
  EXPECT_EQ(trim_log_folder(folder, "", 10, 20), 1u);
  EXPECT_FALSE(stdfs::exists(folder / "f0"));
  EXPECT_EQ(trim_log_folder(folder, "", 10, 20), 0u);
}

}  // namespace
}  // namespace vexlo::nle
