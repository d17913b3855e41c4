// The project a finished presentation recording leaves beside its video:
// written as a real file, read back by the project loader and editable.
#include <gtest/gtest.h>

#include "project_fixture.h"
#include "vexlo/presentation/project_file.h"
#include "vexlo/presentation/recorded_project.h"

namespace vexlo::presentation {
namespace {

using namespace fixture;

// A recording of 10000 ms whose capture changed at 4000. No media files are created; the two paths
// are only names under the directory.
RecordedPresentation recording(const std::filesystem::path& dir) {
  RecordedPresentation r;
  r.videoPath = (dir / "Vexlo_1.mp4").string();
  r.microphoneAudioPath = (dir / "Vexlo_1.microphone.m4a").string();
  r.durationMs = 10000;
  PresentationRecordingTelemetry& t = r.telemetry;
  t.width = 1280;
  t.height = 720;
  t.fps = 30;
  t.motionPreset = "smooth";
  t.autoApplyZooms = false;
  t.connectZooms = true;
  // The repeated 4000 stands for two segments starting at the same moment, which must not produce
  // an empty window between them.
  for (std::uint64_t s : {0, 4000, 4000}) t.captureSegments.push_back(CaptureSegment{.startMs = s});
  t.clicks.push_back(ClickEvent{4000, 0.25f, 0.75f, "left"});
  t.cursorSamples.push_back(CursorSample{3990, 0.25f, 0.75f, true});
  return r;
}

// The generator notes the length of each window and answers with a fixed zoom, so shifts in the
// stored zooms come from the code under test.
TEST(RecordedProject, ZoomsPerCaptureWindowAndEditsFromTheRecording) {
  std::vector<std::uint64_t> windows;
  const AutoZoomGenerator gen = [&](std::span<const ClickEvent>, std::span<const CursorSample>, std::uint64_t d) {
    windows.push_back(d);
    return std::vector<AutoZoomSegment>{{1200, 2500, 0.5f, 0.5f, 1.5f, "auto"}};
  };
  const PresentationProject p = recorded_presentation_project(recording("/v"), gen);
  // The windows run from 0 to 4000 and from 4000 to 10000. The second start at 4000 adds none.
  EXPECT_EQ(windows, (std::vector<std::uint64_t>{4000, 6000}));
  ASSERT_EQ(p.autoZooms.size(), 2u);
  // The generator answers in window time, so the second zoom is moved by its window's start: 1200
  // + 4000 = 5200 and 2500 + 4000 = 6500.
  EXPECT_EQ(p.autoZooms[1].startMs, 5200u);
  EXPECT_EQ(p.autoZooms[1].endMs, 6500u);
  EXPECT_EQ(p.videoPath, "/v/Vexlo_1.mp4");
  EXPECT_EQ(p.microphoneAudioPath, "/v/Vexlo_1.microphone.m4a");
  EXPECT_FALSE(p.audioPath || p.systemAudioPath);
  // The repeated start is dropped only for the zoom windows; the project keeps all three segments.
  EXPECT_EQ(p.captureSegments.size(), 3u);
  EXPECT_EQ(p.edits.trimEndMs, 10000u);
  EXPECT_EQ(p.edits.motionPreset, "smooth");
  EXPECT_FALSE(p.edits.autoApplyFreshZooms);
  EXPECT_FALSE(p.edits.zoomRegions);  // fresh zooms are the editor's to apply

  RecordedPresentation odd = recording("/v");
  odd.telemetry.motionPreset = "wobbly";
  // An unknown preset falls back to the settings' default instead of being stored, where the edit
  // rules would refuse it.
  EXPECT_EQ(recorded_presentation_project(odd, gen).edits.motionPreset, PresentationEditSettings{}.motionPreset);
  EXPECT_EQ(recorded_project_path("/v/Vexlo_1.mp4"), "/v/Vexlo_1.vexlo.json");
}

TEST(RecordedProject, WrittenBesideTheVideoLoadsAndTakesEdits) {
  const auto dir = scratch_dir("recorded");
  const RecordedPresentation r = recording(dir);
  auto saved = save_recorded_presentation_project(r);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(saved->path.filename(), "Vexlo_1.vexlo.json");
  EXPECT_FALSE(saved->receipt.empty());

  auto loaded = load_presentation_project(dir / "Vexlo_1.vexlo.json");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  // Both sides use the default generator, so this compares the file's round trip and not the fixed
  // zoom of the test above.
  EXPECT_EQ(*loaded, recorded_presentation_project(r));
  EXPECT_EQ(loaded->clicks.size(), 1u);
  // The saved project passes the editor's rules as it stands.
  EXPECT_EQ(presentation_edits_refusal(loaded->edits, loaded->durationMs), std::nullopt);
  PresentationEditSettings edits = loaded->edits;
  edits.trimStartMs = 500;
  // This also makes the file differ from what a second save of the same recording would write, so
  // an overwrite would show below.
  ASSERT_TRUE(apply_presentation_edits(dir / "Vexlo_1.vexlo.json", edits).ok());

  // Never over another recording's project.
  const std::string before = read_text(dir / "Vexlo_1.vexlo.json");
  auto again = save_recorded_presentation_project(r);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().message.find("already exists"), std::string::npos);
  EXPECT_EQ(read_text(dir / "Vexlo_1.vexlo.json"), before);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  // The media files were never written, so the project is the only entry expected, even after the
  // refused save.
  EXPECT_EQ(entries, 1u) << "no temporary left";
}

}  // namespace
}  // namespace vexlo::presentation
