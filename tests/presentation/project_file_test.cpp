// Loading, upgrading and editing real presentation project files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "project_fixture.h"
#include "vexlo/presentation/project_file.h"

namespace vexlo::presentation {
namespace {

using namespace fixture;
namespace stdfs = std::filesystem;

// A null zoomRegions marks a project whose regions were never edited, so the upgrade also moves
// the motion values from 52, 0, 42 and 1.8 to 67, 6, 35 and 1.5. The stored zoom list is discarded
// either way and computed again from the clicks.
TEST(ProjectFile, VersionTwoIsUpgradedInMemory) {
  const auto dir = scratch_dir("upgrade");
  write_text(dir / "p.vexlo.json", version_two_project());
  auto project = load_presentation_project(dir / "p.vexlo.json");
  ASSERT_TRUE(project.ok()) << project.error().message;
  EXPECT_EQ(project->schemaVersion, 3);
  EXPECT_EQ(project->edits.cursorSmoothing, 67);
  EXPECT_EQ(project->edits.cursorMotionBlur, 6);
  EXPECT_EQ(project->edits.clickBounce, 35);
  EXPECT_EQ(project->edits.autoZoomScale, 1.5f);
  ASSERT_EQ(project->autoZooms.size(), 1u);  // clicks 1500 ms apart: one group
  // The clicks are at 1000 and 2500 ms, and the zoom opens 500 ms before the first and closes 500
  // ms after the last. The stored zoom of 0 to 100 ms around 0.9 would fail these checks.
  EXPECT_EQ(project->autoZooms[0].startMs, 500u);
  EXPECT_EQ(project->autoZooms[0].endMs, 3000u);
  EXPECT_EQ(project->autoZooms[0].centerX, 0.3f);  // the cursor moved on after the first click
  EXPECT_EQ(read_text(dir / "p.vexlo.json"), version_two_project()) << "loading writes nothing";

  // An empty list counts as an edit, unlike null. The version still rises to 3 and the zooms are
  // still recomputed, but the four motion values stay as stored.
  write_text(dir / "regions.vexlo.json", version_two_project("[]"));
  auto kept = load_presentation_project(dir / "regions.vexlo.json");
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(kept->schemaVersion, 3);
  EXPECT_EQ(kept->edits.cursorSmoothing, 52);
  EXPECT_EQ(kept->edits.cursorMotionBlur, 0);
  EXPECT_EQ(kept->edits.clickBounce, 42);
  EXPECT_EQ(kept->edits.autoZoomScale, 1.8f);
  EXPECT_EQ(kept->autoZooms, project->autoZooms);

  std::string nine = version_two_project();
  // The 18 characters are the length of the searched text, quotes and digit included. If the
  // fixture's spacing changed, find would return npos and replace would throw.
  nine.replace(nine.find("\"schemaVersion\": 2"), 18, "\"schemaVersion\": 9");
  write_text(dir / "nine.vexlo.json", nine);
  auto future = load_presentation_project(dir / "nine.vexlo.json");
  ASSERT_TRUE(future.ok());
  // A version above 3 passes through untouched: the number, the version 2 motion values and even
  // the stale zoom are returned as read.
  EXPECT_EQ(future->schemaVersion, 9);
  EXPECT_EQ(future->edits.cursorSmoothing, 52);
  EXPECT_EQ(future->autoZooms.size(), 1u);
  // 2.5 is the scale of the zoom stored in the fixture, so the list was not recomputed here.
  EXPECT_EQ(future->autoZooms[0].scale, 2.5f);
}

TEST(ProjectFile, ReadFailuresSayWhichStepFailed) {
  const auto dir = scratch_dir("failures");
  auto missing = load_presentation_project(dir / "gone.vexlo.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "read presentation project: No such file or directory (os error 2)");

  // The text before the tail is a complete document, so the parser has to look past its end to
  // refuse this file.
  write_text(dir / "tail.vexlo.json", version_two_project() + "\n  x");
  auto tail = load_presentation_project(dir / "tail.vexlo.json");
  ASSERT_FALSE(tail.ok());
  // rfind with position 0 matches only at the start of the message, which leaves the line and
  // column after the prefix open.
  EXPECT_EQ(tail.error().message.rfind("parse presentation project: trailing characters at line", 0), 0u)
      << tail.error().message;

  // A sparse file just over the limit is refused from its size, unread.
  { std::ofstream(dir / "huge.vexlo.json") << "{"; }
  // The file is "{" followed by zero bytes, which is not valid JSON either. The "read" prefix
  // expected below therefore shows that the size check comes before parsing.
  stdfs::resize_file(dir / "huge.vexlo.json", kPresentationProjectLimitBytes + 1);
  auto huge = load_presentation_project(dir / "huge.vexlo.json");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "read presentation project: File is larger than the limit of 268435456 bytes");
}

// Baseline that satisfies every rule for a recording of 8000 ms. Only fields without a usable
// default for the rules are set here, so a row in the table below fails because of its own change
// alone.
PresentationEditSettings good_edits() {
  PresentationEditSettings e;
  e.trimStartMs = 0;
  e.trimEndMs = 8000;
  e.cursorStyle = "dot";
  e.clickColor = "#fff";
  e.backgroundKind = "color";
  e.backgroundValue = "#000";
  return e;
}

TEST(ProjectFile, EditsAreCheckedInTableOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string trim = "presentation trim range is outside the recording";
  const std::string cursor = "cursor scale must be between 0.25 and 4";
  const std::string kind = "unsupported presentation background kind";
  const std::string geometry = "presentation canvas geometry is outside the supported range";
  const std::string crop = "presentation crop is outside the supported range";
  const std::string zoom = "auto zoom scale must be between 1 and 3";
  const std::string regions = "presentation zoom regions are outside the supported range";
  const std::string preset = "unsupported presentation motion preset";
  const std::string look = "presentation appearance settings are outside the supported range";
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture locals of the test.
    void (*change)(PresentationEditSettings&);
    std::string expected;  // "" accepted
  } cases[] = {
      {"as built", [](PresentationEditSettings&) {}, ""},
      {"trim end at the duration", [](PresentationEditSettings& e) { e.trimEndMs = 8000; }, ""},
      {"trim end past the duration", [](PresentationEditSettings& e) { e.trimEndMs = 8001; }, trim},
      {"trim start equals end", [](PresentationEditSettings& e) { e.trimStartMs = e.trimEndMs = 10; }, trim},
      {"cursor scale 0.25", [](PresentationEditSettings& e) { e.cursorScale = 0.25f; }, ""},
      {"cursor scale 4", [](PresentationEditSettings& e) { e.cursorScale = 4.0f; }, ""},
      {"cursor scale 4.01", [](PresentationEditSettings& e) { e.cursorScale = 4.01f; }, cursor},
      {"cursor scale NaN", [](PresentationEditSettings& e) { e.cursorScale = std::numeric_limits<float>::quiet_NaN(); }, cursor},
      {"cursor style unknown", [](PresentationEditSettings& e) { e.cursorStyle = "arrow"; }, cursor},
      {"background kind", [](PresentationEditSettings& e) { e.backgroundKind = "Color"; }, kind},
      {"corner radius 101", [](PresentationEditSettings& e) { e.cornerRadius = 101; }, geometry},
      {"padding 301", [](PresentationEditSettings& e) { e.padding = 301; }, geometry},
      {"crop 0.45 + 0.45", [](PresentationEditSettings& e) { e.cropLeft = e.cropRight = 0.45f; }, crop},
      {"crop 0.45 + 0.44", [](PresentationEditSettings& e) { e.cropLeft = 0.45f, e.cropRight = 0.44f; }, ""},
      {"crop negative", [](PresentationEditSettings& e) { e.cropTop = -0.01f; }, crop},
      {"zoom scale 3.5", [](PresentationEditSettings& e) { e.autoZoomScale = 3.5f; }, zoom},
      {"zoom regions null skip the row", [](PresentationEditSettings& e) { e.zoomRegions.reset(); }, ""},
      {"zoom regions empty pass", [](PresentationEditSettings& e) { e.zoomRegions.emplace(); }, ""},
      {"zoom region of 99 ms",
       [](PresentationEditSettings& e) { e.zoomRegions = std::vector<AutoZoomSegment>{{0, 99, 0.5f, 0.5f, 2, "manual"}}; },
       regions},
      {"zoom region mode zoomy",
       [](PresentationEditSettings& e) { e.zoomRegions = std::vector<AutoZoomSegment>{{0, 900, 0.5f, 0.5f, 2, "zoomy"}}; },
       regions},
      {"257 zoom regions",
       [](PresentationEditSettings& e) { e.zoomRegions = std::vector<AutoZoomSegment>(257, {0, 900, 0.5f, 0.5f, 2, "auto"}); },
       regions},
      {"preset Smooth", [](PresentationEditSettings& e) { e.motionPreset = "Smooth"; }, preset},
      {"aspect 2:1", [](PresentationEditSettings& e) { e.aspectRatio = "2:1"; }, look},
      {"bounce speed 49", [](PresentationEditSettings& e) { e.clickBounceSpeed = 49; }, look},
      {"captions rows 0", [](PresentationEditSettings& e) { e.captionsRows = 0; }, look},
      {"webcam crops 0.45 + 0.45", [](PresentationEditSettings& e) { e.webcamCropTop = e.webcamCropBottom = 0.45f; }, look},
      {"volume 1.01", [](PresentationEditSettings& e) { e.playbackVolume = 1.01f; }, look},
      {"language EN", [](PresentationEditSettings& e) { e.captionsLanguage = "EN"; }, look},
      {"trim and kind both bad",
       [](PresentationEditSettings& e) {
         // Start 9000 lies after end 8000, so the trim rule fails together with the background
         // rule, and the trim message must be the one returned.
         e.trimStartMs = 9000;
         e.backgroundKind = "x";
       },
       trim},
      {"kind and preset both bad",
       [](PresentationEditSettings& e) {
         // The kind is checked before the preset, so moving the preset check forward would change
         // this row's message.
         e.backgroundKind = "x";
         e.motionPreset = "x";
       },
       kind},
  };
  (void)nan;
  const auto dir = scratch_dir("rules");
  const stdfs::path path = dir / "p.vexlo.json";
  write_text(path, version_two_project());
  for (const Case& c : cases) {
    // Built anew for each row, so that one row's change cannot reach the next.
    PresentationEditSettings edits = good_edits();
    c.change(edits);
    // 8000 is the durationMs of the fixture project, which keeps this direct check comparable with
    // the one made through the file below. No refusal becomes "", the table's mark for accepted.
    EXPECT_EQ(presentation_edits_refusal(edits, 8000).value_or(""), c.expected) << c.name;
    // Accepted rows stop before the save. Applying them would rewrite the file at version 3 and
    // break the byte comparison of the refused rows that follow.
    if (c.expected.empty()) continue;
    auto applied = apply_presentation_edits(path, edits);
    ASSERT_FALSE(applied.ok()) << c.name;
    EXPECT_EQ(applied.error().message, c.expected) << c.name;
    // The fixture is at version 2, so this also shows that a refused edit does not leave the
    // upgraded form on disk.
    EXPECT_EQ(read_text(path), version_two_project()) << c.name << ": the file must stay byte-identical";
  }
}

TEST(ProjectFile, ApplyingEditsRewritesTheWholeProjectAtVersionThree) {
  const auto dir = scratch_dir("apply");
  const stdfs::path path = dir / "p.vexlo.json";
  write_text(path, version_two_project());
  auto loaded = load_presentation_project(path);
  ASSERT_TRUE(loaded.ok());
  // The edits come from the upgraded project in memory while the file still holds version 2, so
  // the save must carry the upgrade along with the edits.
  auto applied = apply_presentation_edits(path, loaded->edits);
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  // canonical resolves symbolic links in the scratch path, so the reported path has to be the
  // resolved one.
  EXPECT_EQ(applied->published_path, stdfs::canonical(path));
  EXPECT_FALSE(applied->receipt.empty());
  const std::string written = read_text(path);
  EXPECT_EQ(written, write_presentation_project_pretty(*loaded));
  EXPECT_EQ(written.rfind("{\n  \"schemaVersion\": 3,", 0), 0u);
  auto again = load_presentation_project(path);
  ASSERT_TRUE(again.ok());
  // Reading version 3 back yields an equal project, so saving and loading does not drift.
  EXPECT_EQ(*again, *loaded);

  // An existing file that cannot be parsed stops the edit with the parse error, and its bytes stay
  // in place instead of being replaced by a new project.
  write_text(path, "{");
  auto broken = apply_presentation_edits(path, loaded->edits);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message.rfind("parse presentation project: ", 0), 0u);
  EXPECT_EQ(read_text(path), "{");
}

// A saver killed at any moment leaves the old or the new project, whole.
TEST(ProjectFile, KillDuringSavesLeavesAWholeProject) {
  const auto dir = scratch_dir("kill");
  const stdfs::path path = dir / "p.vexlo.json";
  write_text(path, version_two_project());
  auto loaded = load_presentation_project(path);
  ASSERT_TRUE(loaded.ok());
  const std::string first = write_presentation_project_pretty(*loaded);
  // The child uses this pipe to tell the parent that saves have begun, so the kill does not depend
  // on a sleep.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    PresentationEditSettings edits = loaded->edits;
    for (int i = 0; i < 200; ++i) {
      // Each save gets its own trim end, from 1000 to 1199, which lets the parent tell a saved
      // project from the fixture's 8000.
      edits.trimEndMs = 1000 + static_cast<std::uint64_t>(i);
      // _exit leaves without running the exit handlers or flushing the stdio buffers that the
      // child copied from the test process.
      if (!apply_presentation_edits(path, edits).ok()) ::_exit(3);
      // Sent after save number 21 has returned, so at least that many complete saves precede the
      // kill.
      if (i == 20) (void)!::write(pipe_fds[1], "x", 1);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char byte = 0;
  // If the child fails early, its end of the pipe closes and read returns 0 instead of 1. That
  // works only because the parent has already closed its own write end; otherwise read would
  // block.
  ASSERT_EQ(::read(pipe_fds[0], &byte, 1), 1);  // the saver is well under way
  ::close(pipe_fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  // Waiting ensures that the child can no longer write when the file is loaded. The status is not
  // checked, since the child may have finished all its saves before the signal.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto after = load_presentation_project(path);
  ASSERT_TRUE(after.ok()) << after.error().message;
  EXPECT_GE(after->edits.trimEndMs, 1000u);
  // The original trim end of 8000 would fail here, so the file must hold one of the child's saves.
  EXPECT_LT(after->edits.trimEndMs, 1200u);
  // The trim end is the only field the child varied. With it put back, the comparison covers the
  // rest of the project.
  after->edits.trimEndMs = loaded->edits.trimEndMs;
  EXPECT_EQ(*after, *loaded);
}

}  // namespace
}  // namespace vexlo::presentation
