/*
 * Turns a finished recording into an editor package: the request is copied into an import source,
 * its files are held, the package is published, and its receipt is verified into the record that
 * is returned. The steps depend on each other in that order, and the first failure ends the call.
 * The held files stay in a local vector until the function returns, so they outlast both
 * publication and verification.
 */
#include "editor_package_handoff.h"

#include <vector>

#include "vexlo/nle/recording_import/package_receipt.h"
#include "vexlo/nle/recording_import/recording_import.h"
#include "vexlo/core/error_text.h"

namespace vexlo::recording {

Result<media::RecordingPackageRecord> publish_recording_editor_package(
    const presentation::RecordingPackageRequest& request) {
  vexlo::nle::recording_import::RecordingImportSource source;
  source.telemetry = request.telemetry;
  source.audioPath = request.audioPath;
  source.systemAudioPath = request.systemAudioPath;
  source.microphoneAudioPath = request.microphoneAudioPath;
  source.videoPath = request.videoPath;
  source.motionPreset = request.motionPreset;
  source.durationMs = request.durationMs;
  source.width = request.width;
  source.height = request.height;
  source.fps = request.fps;
  source.windowCapture = request.windowSource;
  source.autoApplyZooms = request.autoApplyZooms;
  source.connectZooms = request.connectZooms;

  // The files were published a moment ago under their final names; each is
  // held from here on and checked around its copy.
  std::vector<vexlo::nle::recording_import::HeldRecordingFile> held;
  auto hold = [&](const std::optional<std::string>& path, vexlo::nle::recording_import::RecordingFileRole role) -> Status {
    // An absent path is no error: a recording without a microphone track, say, just adds nothing
    // to held.
    if (!path) return ok_status();
    VX_ASSIGN_OR_RETURN(vexlo::nle::recording_import::HeldRecordingFile file, vexlo::nle::recording_import::hold_recording_file(*path, role));
    held.push_back(std::move(file));
    return ok_status();
  };
  // If a file cannot be held, the call returns before anything is published, and the files already
  // in held are let go with the vector.
  VX_TRY(hold(source.videoPath, vexlo::nle::recording_import::RecordingFileRole::Video));
  VX_TRY(hold(source.audioPath, vexlo::nle::recording_import::RecordingFileRole::Audio));
  VX_TRY(hold(source.systemAudioPath, vexlo::nle::recording_import::RecordingFileRole::Audio));
  VX_TRY(hold(source.microphoneAudioPath, vexlo::nle::recording_import::RecordingFileRole::Audio));
  VX_ASSIGN_OR_RETURN(vexlo::nle::recording_import::RecordingPackageReceipt receipt, vexlo::nle::recording_import::publish_recording_editor_package(source, held));
  // A failure here comes after publication, so an error from this function does not prove that no
  // package was written.
  auto record = vexlo::nle::recording_import::verify_recording_package_record(receipt);
  if (!record.ok()) {
    const Error& e = record.error();
    // The code is kept, while the message becomes the text text_of_error makes from the whole
    // error.
    return make_error(e.code, text_of_error(e));
  }
  return record;
}

}  // namespace vexlo::recording
