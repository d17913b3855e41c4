// The export's dispatch record: scratch folder names, the conservative
// clean-up and the leases it completes or keeps; publication that never
// loses a finished export.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/nle/export/run/export_dispatch.h"
#include "vexlo/nle/export/run/export_publication.h"
#include "vexlo/core/refusal_cause.h"

namespace vexlo::nle {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::nle::export_run::ExportDispatchSlot;
using vexlo::nle::export_run::admit_export_operation;
using vexlo::nle::export_run::bind_export_cleanup_owner;
using vexlo::nle::export_run::clean_export_scratch;
using vexlo::nle::export_run::create_export_scratch_dir;
using vexlo::nle::export_run::compositor_concat_list_path;
using vexlo::nle::export_run::publish_verified_media;
using vexlo::nle::export_run::set_scratch_counter_for_test;
using vexlo::nle::export_run::with_work_suffix;

namespace {

namespace stdfs = std::filesystem;
namespace us = update_safety;

// Each test gets its own UpdateSafety and a folder named after the process, so test programs
// running side by side do not share one. The tests of one process use the same folder name, which
// is why the destructor removes it with all that a test left there.
struct Dispatch : ::testing::Test {
  Dispatch() : safety(us::UpdateSafety::create()) {
    const char* tmp = std::getenv("VEXLO_TEST_TMP");
    dir = stdfs::path(tmp ? tmp : "/tmp") / ("dispatch-" + std::to_string(::getpid()));
    stdfs::create_directories(dir);
  }
  ~Dispatch() override { stdfs::remove_all(dir); }

  // Admission takes one lease on `safety`, and the slot then carries the record that the scratch
  // and clean-up calls work on.
  ExportDispatchSlot admitted() {
    auto d = admit_export_operation(safety);
    EXPECT_TRUE(d.ok());
    return ExportDispatchSlot(std::move(*d));
  }
  std::size_t leases() { return safety.counts()->leases; }
  // Leases whose clean-up was refused are counted here; a completed clean-up lowers leases()
  // instead.
  std::size_t abandoned() { return safety.counts()->abandoned_leases; }

  us::UpdateSafety safety;
  stdfs::path dir;
};

TEST_F(Dispatch, ScratchBesideTheDestinationThenCleanedWithItsLease) {
  ExportDispatchSlot slot = admitted();
  EXPECT_EQ(leases(), 1u);
  // The counter is the last part of the folder's name, so fixing it at 7 makes the whole name
  // predictable.
  set_scratch_counter_for_test(7);
  auto partial = create_export_scratch_dir(slot, dir / "out.mp4", "mp4");
  ASSERT_TRUE(partial.ok()) << partial.error().message;
  EXPECT_EQ(partial->filename(), "render.partial.mp4");
  EXPECT_EQ(partial->parent_path().filename(), ".vexlo-export-" + std::to_string(::getpid()) + "-7");
  // A slot records one scratch folder. A second request is refused even for the same destination,
  // since the clean-up would otherwise lose track of the first folder.
  EXPECT_EQ(create_export_scratch_dir(slot, dir / "out.mp4", "mp4").error().message, "Export scratch already created");
  // A plain file is expected content, so the clean-up removes it together with the folder.
  std::ofstream(*partial) << "x";
  ASSERT_TRUE(clean_export_scratch(std::move(*slot)).ok());
  EXPECT_FALSE(stdfs::exists(partial->parent_path()));
  EXPECT_EQ(leases(), 0u);
}

TEST_F(Dispatch, LeftoverNamesAreSkippedAndThirtyTwoExhaustTheAttempts) {
  const std::string prefix = ".vexlo-export-" + std::to_string(::getpid()) + "-";
  // The first name the counter gives is already taken, so the call must move on from 100 to 101
  // without touching the leftover.
  stdfs::create_directory(dir / (prefix + "100"));
  set_scratch_counter_for_test(100);
  ExportDispatchSlot slot = admitted();
  auto partial = create_export_scratch_dir(slot, dir / "a.gif", "gif");
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(partial->parent_path().filename(), prefix + "101");
  ASSERT_TRUE(clean_export_scratch(std::move(*slot)).ok());

  // The names 200 to 231 are exactly 32, one for each attempt, so the call gives up before it
  // reaches 232, which is free.
  for (int i = 200; i < 232; ++i) stdfs::create_directory(dir / (prefix + std::to_string(i)));
  set_scratch_counter_for_test(200);
  ExportDispatchSlot next = admitted();
  EXPECT_EQ(create_export_scratch_dir(next, dir / "a.mp4", "mp4").error().message, "Unable to reserve export scratch");
  // Clean-up also succeeds for a slot that never got a scratch folder.
  ASSERT_TRUE(clean_export_scratch(std::move(*next)).ok());
}

// A folder that takes no new file (as for a person without the right to
// write there) names the cause beside the system's text.
TEST_F(Dispatch, AFolderThatTakesNoFileNamesTheCause) {
  const stdfs::path closed = dir / "closed";
  stdfs::create_directory(closed);
  // The immutable flag stops root as well, which permission bits would not. Setting it needs that
  // privilege, so the test stops here when it cannot be set.
  ASSERT_EQ(::system(("chattr +i '" + closed.string() + "' 2>/dev/null").c_str()), 0) << "chattr is part of the test set-up";
  ExportDispatchSlot slot = admitted();
  // The flag is lifted straight after this call and before any assertion can end the test, because
  // the fixture could not delete an immutable folder.
  auto partial = create_export_scratch_dir(slot, closed / "clip.mp4", "mp4");
  (void)::system(("chattr -i '" + closed.string() + "'").c_str());
  ASSERT_FALSE(partial.ok());
  EXPECT_EQ(partial.error().message.rfind("Create export scratch: ", 0), 0u) << partial.error().message;
  EXPECT_EQ(cause_of_error(partial.error()), "permission");
  ASSERT_TRUE(clean_export_scratch(std::move(*slot)).ok());
}

// Clean-up deletes only what an export is expected to leave. Anything else keeps the folder for
// recovery, and its lease is counted as abandoned rather than released.
TEST_F(Dispatch, UnexpectedContentsKeepTheFolderAndTheLeases) {
  struct Case {
    const char* name;
    void (*fill)(const stdfs::path&);
  };
  // The last case holds nothing but plain files, so it is their number that is refused. The link
  // points at a real system folder, but the fixture's remove_all deletes the link without
  // following it.
  const Case cases[] = {
      {"sub-folder", [](const stdfs::path& f) { stdfs::create_directory(f / "inner"); }},
      {"link", [](const stdfs::path& f) { stdfs::create_symlink("/etc", f / "link"); }},
      {"513 files",
       [](const stdfs::path& f) {
         for (int i = 0; i < 513; ++i) std::ofstream(f / std::to_string(i)) << "";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew in each round, because the abandoned leases of the earlier cases stay counted.
    const std::size_t before = abandoned();
    ExportDispatchSlot slot = admitted();
    auto partial = create_export_scratch_dir(slot, dir / "out.mp4", "mp4");
    ASSERT_TRUE(partial.ok());
    c.fill(partial->parent_path());
    auto cleaned = clean_export_scratch(std::move(*slot));
    ASSERT_FALSE(cleaned.ok());
    EXPECT_EQ(cleaned.error().message, "Unexpected export scratch contents; recovery required");
    EXPECT_TRUE(stdfs::exists(partial->parent_path()));
    EXPECT_EQ(abandoned(), before + 1);
  }
}

// While the bound job still names a child process, that child may be writing to the scratch
// folder, so clean-up must refuse and leave the folder in place.
TEST_F(Dispatch, ALiveChildKeepsEverything) {
  ExportDispatchSlot slot = admitted();
  auto job = std::make_shared<BackgroundJob>(JobProgress{}, 1);
  ASSERT_TRUE(bind_export_cleanup_owner(slot, job).ok());
  EXPECT_EQ(bind_export_cleanup_owner(slot, job).error().message, "Export cleanup owner already bound");
  auto partial = create_export_scratch_dir(slot, dir / "out.mp4", "mp4");
  // The slot and the test share the job, so a pid stored after binding is still seen by the
  // clean-up. The number is only stored here; no such process is started.
  job->child_pid.store(4242);
  auto cleaned = clean_export_scratch(std::move(*slot));
  EXPECT_EQ(cleaned.error().message, "Export child cleanup is unconfirmed");
  EXPECT_TRUE(stdfs::exists(partial->parent_path()));
  stdfs::remove_all(partial->parent_path());
}

TEST_F(Dispatch, ATakenRecordRefusesEveryStep) {
  // A slot made without a record stands for one whose record was already taken. Both calls report
  // that state, the second one even though its job is null.
  ExportDispatchSlot slot;
  EXPECT_EQ(create_export_scratch_dir(slot, dir / "o.mp4", "mp4").error().message, "Export already dispatched");
  EXPECT_EQ(bind_export_cleanup_owner(slot, nullptr).error().message, "Export already dispatched");
}

TEST(WorkFiles, SuffixesAndTheSegmentList) {
  // Only the last extension is replaced, so "render.partial" stays in the name.
  EXPECT_EQ(with_work_suffix("/s/render.partial.mp4", "telemetry.ass"), stdfs::path("/s/render.partial.telemetry.ass"));
  // Two segments give three paths: part 0, part 1, and last the text file that lists them. With no
  // segments the list file alone remains.
  const auto list = compositor_concat_list_path("/s/a.d3d11-video-only.mp4", 2);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], stdfs::path("/s/a.d3d11-video-only.d3d11-part-0.mp4"));
  EXPECT_EQ(list[2], stdfs::path("/s/a.d3d11-video-only.d3d11-concat.txt"));
  EXPECT_EQ(compositor_concat_list_path("/s/a.mp4", 0), std::vector<stdfs::path>{"/s/a.d3d11-concat.txt"});
}

TEST_F(Dispatch, PublicationReplacesTheDestination) {
  // The two files differ in size, 3000 bytes against 3, so the size alone tells which one stands
  // at the destination.
  std::ofstream(dir / "new.bin") << std::string(3000, 'n');
  std::ofstream(dir / "dest.mp4") << "old";
  const auto out = publish_verified_media(dir / "new.bin", dir / "dest.mp4");
  EXPECT_FALSE(out.error);
  EXPECT_EQ(stdfs::file_size(dir / "dest.mp4"), 3000u);
  EXPECT_FALSE(stdfs::exists(dir / "new.bin"));
}

TEST_F(Dispatch, AnUnreplaceableDestinationKeepsTheExportBesideIt) {
  std::ofstream(dir / "new.bin") << std::string(2000, 'n');
  // A directory that is not empty cannot be replaced by renaming a file over it. With "dest
  // (1).mp4" taken too, the export must land on "dest (2).mp4".
  stdfs::create_directories(dir / "dest.mp4" / "inside");
  std::ofstream(dir / "dest (1).mp4") << "taken";
  const auto out = publish_verified_media(dir / "new.bin", dir / "dest.mp4");
  // An error is reported although the export survives, since it is not where it was asked for. The
  // scratch need not be kept, because the finished file has already left it.
  ASSERT_TRUE(out.error);
  EXPECT_FALSE(out.keep_scratch);
  EXPECT_NE(out.error->find("the finished export was kept as " + (dir / "dest (2).mp4").string()), std::string::npos)
      << *out.error;
  EXPECT_EQ(stdfs::file_size(dir / "dest (2).mp4"), 2000u);
  EXPECT_EQ(stdfs::file_size(dir / "dest (1).mp4"), 5u);
}

}  // namespace
}  // namespace vexlo::nle
