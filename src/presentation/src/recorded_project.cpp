/*
 * Builds the first editable project for a finished recording and saves it beside the video. Paths,
 * duration and telemetry are copied into the project, the zooms come from
 * presentation_recording_zooms, and a fixed opening look fills the rest. Saving derives the target
 * from the video's path, refuses an occupied one, serialises the project and hands the bytes to
 * the durable writer.
 */
#include "vexlo/presentation/recorded_project.h"

#include <system_error>

#include "vexlo/core/durable_write.h"

namespace vexlo::presentation {

namespace stdfs = std::filesystem;

// Only the last extension is swapped: /rec/take.1.mp4 becomes /rec/take.1.vexlo.json.
stdfs::path recorded_project_path(const stdfs::path& video) {
  stdfs::path project = video;
  project.replace_extension(".vexlo.json");
  return project;
}

PresentationProject recorded_presentation_project(const RecordedPresentation& r, const AutoZoomGenerator& generate) {
  const PresentationRecordingTelemetry& t = r.telemetry;
  PresentationProject p;
  p.videoPath = r.videoPath;
  p.audioPath = r.audioPath;
  p.systemAudioPath = r.systemAudioPath;
  p.microphoneAudioPath = r.microphoneAudioPath;
  p.width = t.width;
  p.height = t.height;
  p.fps = t.fps;
  p.durationMs = r.durationMs;
  p.cursorSamples = t.cursorSamples;
  p.clicks = t.clicks;
  p.captureSegments = t.captureSegments;
  p.autoZooms = presentation_recording_zooms(t, r.durationMs, generate);
  // trimEndMs is a position, not an amount cut off, so the full duration here keeps the whole
  // recording.
  p.edits.trimStartMs = 0;
  p.edits.trimEndMs = r.durationMs;
  // The members without a default of their own: the look a new recording
  // opens with, the video on a gradient with room and rounded corners.
  p.edits.cursorStyle = "vexlo";
  p.edits.showClicks = true;
  p.edits.clickColor = "#ffffff";
  p.edits.backgroundKind = "gradient";
  p.edits.backgroundValue = "linear-gradient(135deg, #1f2a44, #4b3f8f)";
  p.edits.cornerRadius = 12;
  p.edits.padding = 48;
  // A preset the editor would refuse on its first save is not carried over.
  if (t.motionPreset == "smooth" || t.motionPreset == "focused") p.edits.motionPreset = t.motionPreset;
  p.edits.autoApplyFreshZooms = t.autoApplyZooms;
  p.edits.connectZooms = t.connectZooms;
  return p;
}

Result<SavedRecordedProject> save_recorded_presentation_project(const RecordedPresentation& recording) {
  const stdfs::path target = recorded_project_path(recording.videoPath);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as occupied. Only
  // not_found lets the save go on; a status that cannot be read refuses as well.
  if (stdfs::symlink_status(target, ec).type() != stdfs::file_type::not_found)
    return make_error(kRecordedProjectError, "save presentation project: " + target.string() + " already exists");
  const std::string bytes = write_presentation_project_pretty(recorded_presentation_project(recording));
  auto written = durable_write_checked_file(target, bytes);
  if (!written) return make_error(kRecordedProjectError, "save presentation project: " + written.error().message);
  return SavedRecordedProject{std::move(written->published_path), std::move(written->receipt)};
}

}  // namespace vexlo::presentation
