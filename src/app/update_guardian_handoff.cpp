#include "vexlo/app/program_entry.h"

namespace vexlo::app {

// The guardian's protocol (the pipe from the updating program, the checks of
// the baseline and of the parent, starting the installer) arrives with the
// updater. Until then every hand-off is refused, so that no update is ever
// started without those checks.
Status run_update_guardian_handoff() {
  return make_error("UPDATE_GUARDIAN_UNAVAILABLE", "the update guardian is not available in this build");
}

}  // namespace vexlo::app
