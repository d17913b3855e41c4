// The disk-space guard: its refusal text, the folder it measures, and the
// figure against the system's own.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <filesystem>

#include "vexlo/recording_session/disk_space.h"

namespace vexlo::recording_session {
namespace {

TEST(DiskSpaceGuard, RefusalText) {
  struct Case {
    std::uint64_t available, required;
    const char* text;
  };
  const Case cases[] = {
      {52'000'000, 134'217'728, "not enough disk space for recording: 52 MB available, 134 MB required"},
      {134'217'728, 134'217'728, ""},
      {999'999, 257'097'728, "not enough disk space for recording: 0 MB available, 257 MB required"},
  };
  for (const Case& c : cases) {
    Status s = check_free_disk_space(c.available, c.required);
    EXPECT_EQ(s.ok() ? "" : s.error().message, std::string(c.text));
  }
}

TEST(DiskSpaceGuard, AFileNotYetCreatedIsMeasuredOnItsFolder) {
  const auto dir = std::filesystem::temp_directory_path();
  struct statvfs info {};
  ASSERT_EQ(statvfs(dir.c_str(), &info), 0);
  auto got = query_free_disk_space(dir / "Vexlo_x.partial.mp4");
  ASSERT_TRUE(got.ok()) << got.error().message;
  const double expected = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
  EXPECT_NEAR(static_cast<double>(*got) / 1e6, expected / 1e6, 1.0);

  auto missing = query_free_disk_space("/nonexistent-vexlo-folder/a/b.mp4");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "query free disk space: No such file or directory");
  EXPECT_EQ(ensure_free_disk_space(dir, ~std::uint64_t{0}).error().message.rfind("not enough disk space", 0), 0u);
}

}  // namespace
}  // namespace vexlo::recording_session
