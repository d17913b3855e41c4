/*
 * Takes an update lease for a voice model task and starts the task under it, handing the caller
 * the lease on success or an error text otherwise.
 */
#include "vexlo/update_safety/voice_model_lease.h"

namespace vexlo::update_safety {

Result<UpdateLease, std::string> begin_voice_model_lease(const UpdateSafety& safety, std::string_view label) {
  auto lease = safety.begin_update_lease(TaskKind::Sidecar, label);
  if (!lease) return error_message_text("Voice model update safety", lease.error());
  UpdateLease handle = std::move(*lease);
  if (auto started = run_under_update_lease(handle); !started) {
    // handle is moved into the inner block so that the lease ends there, before the text is
    // returned.
    std::string text = error_message_text("Voice model task start", started.error());
    { UpdateLease dropped = std::move(handle); }
    return text;
  }
  return handle;
}

}  // namespace vexlo::update_safety
