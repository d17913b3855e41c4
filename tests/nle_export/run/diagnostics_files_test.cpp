// The files an export and the preview leave for a later look: the filter
// script, the preview reports and their folder's bound.
#include <gtest/gtest.h>

#include "../../core/tool_run.h"
#include "vexlo/nle/export/run/filter_script.h"
#include "vexlo/nle/export/run/preview_reports.h"
#include "vexlo/nle/resources/log_folders.h"

namespace vexlo::nle {

using vexlo::nle::resources::kLogFolderMaxFiles;
using vexlo::nle::export_run::kPreviewReportLimit;
using vexlo::nle::export_run::kPreviewReportsKept;
using vexlo::nle::export_run::kPreviewReportsMaxBytes;
using vexlo::nle::export_run::save_preview_report;
using vexlo::nle::export_run::save_preview_report_at;
using vexlo::nle::export_run::saved_preview_report;
using vexlo::nle::export_run::write_export_filter_script;

namespace {

namespace stdfs = std::filesystem;
using testing::scratch_dir;
using testing::slurp;
using testing::spit;

// The third argument is an optional subtitle file that belongs to the script. A successful write
// returns the script's path, and a failed one must not leave the subtitles behind.
TEST(ExportFilterScript, WritesOrRemovesTheSubtitles) {
  const auto dir = scratch_dir("filter-script");
  auto path = write_export_filter_script(dir, "[0:v]null[v]", std::nullopt);
  ASSERT_TRUE(path.ok());
  EXPECT_TRUE(path->filename().string().starts_with("vexlo-filter-"));
  EXPECT_EQ(slurp(*path), "[0:v]null[v]");
  // The captions lie in a folder that exists while the script's own folder does not, so only the
  // script's write can fail. That the captions are gone afterwards shows the failing call itself
  // removed them.
  spit(dir / "captions.ass", "ass");
  auto failed = write_export_filter_script(dir / "missing", "x", dir / "captions.ass");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().message.starts_with("Write export render graph: ")) << failed.error().message;
  EXPECT_FALSE(stdfs::exists(dir / "captions.ass"));
}

// The limit is inclusive: a report of exactly kPreviewReportLimit bytes is saved whole, and one
// byte more is refused.
TEST(PreviewReports, SizeLimitAndExclusiveNames) {
  const auto folder = scratch_dir("preview") / "logs" / "preview";
  const std::string largest(kPreviewReportLimit, 'r');
  auto saved = save_preview_report_at(folder, largest, 1234);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(saved->filename(), "vexlo-preview-1234.json");
  EXPECT_EQ(stdfs::file_size(*saved), kPreviewReportLimit);

  // This folder is not made beforehand. That it is still absent after the refusal shows the size
  // is checked before anything is created on disk.
  const auto other = scratch_dir("preview-over") / "preview";
  auto over = save_preview_report(other, largest + "r");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Diagnostic report exceeds 20 MiB");
  EXPECT_FALSE(stdfs::exists(other));

  // The same stamp gives the same file name. The second save must fail rather than overwrite, so
  // the file keeps its full size instead of shrinking to the two bytes of "{}".
  auto again = save_preview_report_at(folder, "{}", 1234);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(stdfs::file_size(*saved), kPreviewReportLimit);

  // An empty report is accepted and leaves a file of zero bytes.
  auto empty = save_preview_report(folder, "");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(stdfs::file_size(*empty), 0u);
}

// Only a report the program saved, in its own folder, is shown in the file
// manager: any other path a page sends is refused before anything is opened.
TEST(PreviewReports, OnlyASavedReportIsShownInItsFolder) {
  const auto root = scratch_dir("preview-reveal");
  const auto folder = root / "logs" / "preview";
  auto saved = save_preview_report_at(folder, "{}", 1767279600123456789);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  auto found = saved_preview_report(folder, saved->string());
  ASSERT_TRUE(found.ok()) << found.error().message;
  // The path handed back is the canonical one, so it is compared with the canonical form of the
  // saved path. A plain comparison would fail wherever the scratch folder is reached through a
  // link.
  EXPECT_EQ(*found, stdfs::canonical(*saved));

  // Each of these breaks one rule and keeps the others: a wrong name in the right folder, a right
  // name in the wrong folder, a link that leads out of the folder, and a directory named like a
  // report.
  spit(folder / "notes.json", "{}");
  spit(root / "vexlo-preview-1.json", "{}");
  stdfs::create_symlink("/etc/hostname", folder / "vexlo-preview-2.json");
  stdfs::create_directory(folder / "vexlo-preview-3.json");
  // The path with two ".." steps climbs from root/logs/preview to root, where a file with a valid
  // name does exist, so the folder must be judged after the path is resolved. The bare file name
  // near the end is that of the report saved above, refused because it comes without its folder.
  const std::string refused[] = {
      (folder / "notes.json").string(),
      (root / "vexlo-preview-1.json").string(),
      (folder / ".." / ".." / "vexlo-preview-1.json").string(),
      (folder / "vexlo-preview-2.json").string(),
      (folder / "vexlo-preview-3.json").string(),
      (folder / "vexlo-preview-4.json").string(),
      (folder / "vexlo-preview-12x.json").string(),
      (folder / "vexlo-preview-.json").string(),
      "vexlo-preview-1767279600123456789.json",
      "/etc/passwd",
      "",
  };
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(saved_preview_report(folder, path).ok());
  }
}

TEST(LogFolders, ANewPreviewReportTrimsItsFolder) {
  const auto folder = scratch_dir("preview-trim");
  for (std::size_t i = 0; i < kLogFolderMaxFiles; ++i) spit(folder / ("old-" + std::to_string(i)), "x");
  // The files are written almost at the same moment, so their times hardly tell them apart.
  // Setting old-0 two hours back makes it clearly the oldest, the one file certain to go.
  stdfs::last_write_time(folder / "old-0", stdfs::file_time_type::clock::now() - std::chrono::hours(2));
  auto saved = save_preview_report(folder, "{}");
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(stdfs::exists(folder / "old-0"));
  EXPECT_TRUE(stdfs::exists(*saved));
  // The total is exact and includes the new report. Files that are not named like reports
  // therefore count towards the bound and are trimmed as well.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()),
            static_cast<std::ptrdiff_t>(kPreviewReportsKept));
}

// Fifty reports, a few of them near the largest, leave the folder within its
// bound after every save, with the newest reports the ones kept.
TEST(LogFolders, ManyPreviewReportsKeepTheFolderBounded) {
  const auto folder = scratch_dir("preview-many");
  std::vector<stdfs::path> saved;
  for (int i = 0; i < 50; ++i) {
    // The remainder is 5 for i = 5, 22 and 39, so three reports are 19 MiB, just under the limit
    // for one report, and the other 47 are 900 KiB.
    const std::size_t size = i % 17 == 5 ? 19u << 20 : 900u << 10;
    // The stamps rise by one with each save, which keeps the names distinct and in the order of
    // saving.
    auto path = save_preview_report_at(folder, std::string(size, 'r'), 1'000'000 + static_cast<unsigned>(i));
    ASSERT_TRUE(path.ok()) << path.error().message;
    saved.push_back(*path);
    // The folder is measured after each save, because a bound passed for a while around a large
    // report would no longer show at the end.
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
      ++count;
      bytes += entry.file_size();
    }
    EXPECT_LE(count, kPreviewReportsKept) << i;
    EXPECT_LE(bytes, kPreviewReportsMaxBytes) << i;
    EXPECT_TRUE(stdfs::exists(saved.back())) << i;
  }
  // The newest reports are small here, so the count decides what stays.
  for (std::size_t i = 0; i < saved.size(); ++i)
    EXPECT_EQ(stdfs::exists(saved[i]), i + kPreviewReportsKept >= saved.size()) << saved[i];
}

}  // namespace
}  // namespace vexlo::nle
