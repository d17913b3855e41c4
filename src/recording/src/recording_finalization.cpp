// After the stop: every writer finalised, per-source files without sound
// removed, the partial names turned into final ones (rolled back when a
// later one fails), the final files checked, and one summary line.
#include <cstdio>
#include <iostream>
#include <vector>

#include "editor_package_handoff.h"
#include "vexlo/core/decimal_text.h"
#include "vexlo/presentation/recorded_project.h"
#include "vexlo/runtime/diagnostics.h"
#include "worker_internal.h"

namespace vexlo::recording {

namespace {

Error finalization_error(const std::string& message) { return make_error(kRecordingWorkerError, message); }

std::string path_text(const std::filesystem::path& dir, const std::string& name) { return (dir / name).string(); }

// The package the editor opens (its project path is the outcome's), and
// beside the video the presentation project with the telemetry the input
// sampler collected.
Result<media::RecordingPackageRecord> save_presentation_project(FinalizationInputs& in,
                                                                const RecordingOutcome& outcome) {
  // The capture can be used once: its lists are moved out below and it is then reset, so another
  // call would end here.
  if (!in.presentation) return finalization_error(kPresentationProjectUnavailable);
  PresentationInputCapture& capture = *in.presentation;
  presentation::RecordedPresentation recording;
  presentation::PresentationRecordingTelemetry& t = recording.telemetry;
  t.width = in.width;
  t.height = in.height;
  t.captureSegments = std::move(capture.captureSegments);
  t.cursorSamples = std::move(capture.cursorSamples);
  t.clicks = std::move(capture.clicks);
  t.motionPreset = std::move(capture.motion_preset);
  t.fps = capture.fps;
  t.autoApplyZooms = capture.auto_apply_zooms;
  t.connectZooms = capture.connect_zooms;
  in.presentation.reset();
  recording.videoPath = outcome.output_path;
  recording.audioPath = outcome.audio_path;
  recording.systemAudioPath = outcome.system_audio_path;
  recording.microphoneAudioPath = outcome.microphone_audio_path;
  recording.durationMs = outcome.duration_ms;
  const presentation::RecordingPackageRequest request = presentation::build_recording_package_request(
      recording.telemetry, recording.videoPath, recording.audioPath, recording.systemAudioPath,
      recording.microphoneAudioPath, recording.durationMs);
  // The project is saved before the package is published, so a failed save publishes no package.
  // Either error reaches the caller, which then takes the final names back.
  VX_TRY(presentation::save_recorded_presentation_project(recording));
  return publish_recording_editor_package(request);
}

}  // namespace

// Until the first publish every file still has its partial name, so an error up to there needs no
// renames undone. The writers are finalised first because only that yields the outputs to rename.
Result<RecordingOutcome> finalize_recording_outputs(FinalizationInputs in) {
  std::optional<PartialOutput> mixed, system, microphone;
  auto finish = [](SeparateAudioTrack& track, std::optional<PartialOutput>& out) -> Status {
    // A track without a writer leaves its output empty, and every later step takes an empty output
    // as no such file.
    if (!track.writer) return ok_status();
    VX_ASSIGN_OR_RETURN(auto output, track.writer->finalize());
    track.writer.reset();
    out = std::move(output);
    return ok_status();
  };
  VX_TRY(finish(in.mixed, mixed));
  VX_TRY(finish(in.system, system));
  VX_TRY(finish(in.microphone, microphone));
  // Removed before the renames, so a file without sound never gets a final name or a path in the
  // outcome. The mixed track has no such test.
  if (system && !in.system_had_data) {
    VX_TRY(system->discard());
    system.reset();
  }
  if (microphone && !in.microphone_had_data) {
    VX_TRY(microphone->discard());
    microphone.reset();
  }
  VX_ASSIGN_OR_RETURN(PartialOutput video, in.mp4->finalize());
  in.mp4.reset();

  // Never over an existing file: a name already taken fails the step.
  VX_TRY(video.publish());
  // Holds pointers to the locals above, so none of them may be reset or moved while the list is in
  // use. An output is added only once its rename worked; the roll back therefore touches no file
  // still under its partial name.
  std::vector<PartialOutput*> renamed{&video};
  auto roll_back = [&] {
    for (auto it = renamed.rbegin(); it != renamed.rend(); ++it) (*it)->unpublish();
  };
  struct Step {
    std::optional<PartialOutput>* output;
    const char* text;
  };
  // The renames run in this order after the video. If the microphone file fails, the system, mixed
  // and video files get their partial names back, in that order.
  for (const Step step : {Step{&mixed, "save separate audio file: "}, Step{&system, "save system audio file: "},
                          Step{&microphone, "save microphone audio file: "}}) {
    if (!*step.output) continue;
    const Status s = (*step.output)->publish();
    if (!s.ok()) {
      roll_back();
      return finalization_error(step.text + s.error().message);
    }
    renamed.push_back(&**step.output);
  }
  for (PartialOutput* output : renamed) VX_TRY(output->check_published());

  RecordingOutcome outcome;
  outcome.output_path = path_text(in.directory, video.final_name());
  if (mixed) outcome.audio_path = path_text(in.directory, mixed->final_name());
  if (system) outcome.system_audio_path = path_text(in.directory, system->final_name());
  if (microphone) outcome.microphone_audio_path = path_text(in.directory, microphone->final_name());
  outcome.frames = in.frames;
  // The end time counts units of 100 ns, 10,000 to a millisecond, and the rest is cut off:
  // 25,009,999 gives 2500 ms. A negative end time counts as 0.
  outcome.duration_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(in.end_time_100ns, 0)) / 10'000;

  if (in.mode == RecordingMode::Presentation) {
    // Done after the renames because the project and the package record the final paths.
    auto project = save_presentation_project(in, outcome);
    if (!project) {
      // The recording keeps its partial names so the recovery listing
      // finds it again.
      roll_back();
      return finalization_error(project.error().message);
    }
    outcome.project_path = (*project)->path;
    outcome.package = std::move(*project);
  } else {
    // The quick outputs are held from what their writers recorded, never
    // from whatever file stands at the final name by then.
    VX_ASSIGN_OR_RETURN(media::FinishedOutput record, video.finished_record());
    outcome.quick_output = std::make_shared<const media::FinishedOutput>(std::move(record));
    // Only the video and the mixed sound are handed on as held files; separate system and
    // microphone files are given by path alone.
    if (mixed) {
      VX_ASSIGN_OR_RETURN(media::FinishedOutput audio, mixed->finished_record());
      outcome.quick_audio_output = std::make_shared<const media::FinishedOutput>(std::move(audio));
    }
  }
  // Frames per second over the real duration: 150 frames in 2500 ms give 60.00. A duration of 0 is
  // taken as 1 ms to avoid dividing by zero.
  const double effective = static_cast<double>(outcome.frames) * 1000.0 /
                           static_cast<double>(outcome.duration_ms == 0 ? 1 : outcome.duration_ms);
  char line[512];
  // The output is cut to the buffer and always ends in a null, so the line can be passed on as it
  // is.
  std::snprintf(line, sizeof line,
                "[video] finished mode=%s frames=%llu duration_ms=%llu effective_fps=%s dropped_frames=%llu "
                "source_queue_overflows=%llu cadence_rejected_input_frames=%llu",
                in.mode == RecordingMode::Quick ? "Quick" : "Presentation",
                static_cast<unsigned long long>(outcome.frames), static_cast<unsigned long long>(outcome.duration_ms),
                fixed_decimal(effective, 2).c_str(), static_cast<unsigned long long>(in.dropped_frames),
                static_cast<unsigned long long>(in.dropped_frames),
                static_cast<unsigned long long>(in.cadence_rejected));
  std::cerr << line << '\n';
  runtime::record_native_stderr_line(line);
  return outcome;
}

}  // namespace vexlo::recording
