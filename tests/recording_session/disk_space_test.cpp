// The disk-space guard: its refusal text, the folder it measures, and the
// figure against the system's own.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <filesystem>

#include "vexlo/recording_session/disk_space.h"
#include "vexlo/recording_session/stopped_recording.h"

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

// The person reads one sentence of their own language with the figures;
// the guard's text above is for the log.
TEST(DiskSpaceGuard, TheRefusalIsToldInThePersonsLanguage) {
  const Error refused = check_free_disk_space(1'234'567, 167'772'160).error();
  struct Case {
    Language language;
    const char* text;
  };
  const Case cases[] = {
      {Language::English,
       "There is not enough free disk space to start recording (1 MB free, 167 MB needed): free some space and try "
       "again."},
      {Language::Russian,
       "Недостаточно места на диске, чтобы начать запись (свободно 1 МБ, нужно 167 МБ): освободите место и "
       "повторите."},
      {Language::Ukrainian,
       "Недостатньо місця на диску, щоб почати запис (вільно 1 МБ, потрібно 167 МБ): звільніть місце й повторіть."},
  };
  for (const Case& c : cases) EXPECT_EQ(stopped_recording_notice(c.language, refused, 0), c.text);
  // The same words in another family's error (a recorder's text passed on
  // without the figures) are not taken for the guard's refusal.
  EXPECT_EQ(stopped_recording_notice(Language::English, make_error("RECORDING_WORKER", refused.message), 0),
            std::nullopt);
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
