#pragma once
// The end of a presentation recording: the editor package built from its
// final files beside the video, so the recording opens in the editor looking
// finished.

#include "vexlo/core/result.h"
#include "vexlo/media/recording_package.h"
#include "vexlo/presentation/recording_handoff.h"

namespace vexlo::recording {

// Holds the final files and publishes "<video stem>.vexlo"; the record that
// proves the package later. The error text is the publisher's
// ("RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: ...") or the record check's.
Result<media::RecordingPackageRecord> publish_recording_editor_package(
    const presentation::RecordingPackageRequest& request);

}  // namespace vexlo::recording
