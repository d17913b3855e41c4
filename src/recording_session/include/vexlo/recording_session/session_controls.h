#pragma once
// Stop, pause, resume and microphone mute of the running recording. Each
// sets a flag or queues a request for the capture worker, changes the
// runtime as far as it may before the worker confirms, and announces it.

#include <functional>

#include "vexlo/core/result.h"
#include "vexlo/recording_session/video_runtime.h"

namespace vexlo::recording_session {

struct SessionControlHooks {
  RuntimeSink sink;
  // Hides the start or resume countdown of the recording controls on the
  // main thread; its failure is the command's reply.
  std::function<Status()> countdown_cleanup = [] { return ok_status(); };
};

Status stop_video_recording(VideoRecordingState& state, const SessionControlHooks& hooks);
Status set_video_recording_paused(VideoRecordingState& state, bool paused, const SessionControlHooks& hooks);
Status set_video_microphone_muted(VideoRecordingState& state, bool muted, const SessionControlHooks& hooks);

}  // namespace vexlo::recording_session
