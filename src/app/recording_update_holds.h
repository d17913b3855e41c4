#pragma once
// The recorder's holds for an update's exit: the recording worker and the
// recording camera frozen for the operation, and a finished quick
// recording's files kept, each until the hold is dropped.
#include <cstdint>
#include <memory>

#include "vexlo/commands/app.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/update_safety/install_preflight.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {

update_safety::InstallStep recording_worker_step(std::shared_ptr<recording_session::VideoRecordingState> state,
                                                 update_safety::UpdateSafety safety, std::uint64_t operation);
// The camera frozen, and the recording windows whose pages are there asked
// to let it go (and, when the update does not go on, to take it back).
update_safety::InstallStep camera_step(commands::App& app, ProgramStates& program_states,
                                       std::shared_ptr<recording_session::VideoRecordingState> state,
                                       update_safety::UpdateSafety safety, std::uint64_t operation);
// Nothing to hold leaves the slot empty.
update_safety::InstallStep quick_media_step(std::shared_ptr<recording_session::VideoRecordingState> state,
                                            const update_safety::UpdateSafety& safety, std::uint64_t operation);

}  // namespace vexlo::app
