#pragma once
// `official_update_install_ready`: the main window's "the preparation is
// saved, install now". The command checks its caller and hands the rest to
// the updater's install operation, a managed state the updater registers
// once it can download, verify and hand over an update; a program without
// it answers "UPDATE_DOWNLOAD_NOT_CONFIGURED".

#include <string>
#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::update_safety {

class InstallReadyOperation {
 public:
  virtual ~InstallReadyOperation() = default;
  // Download state, verified candidate, saved phase of `operation_id` (its
  // decimal text, compared byte for byte), install ticket, then the
  // preflight and the guardian hand-off. Runs on a blocking-pool thread.
  virtual Result<void> confirm_update_install_ready(commands::App& app, std::string_view operation_id) = 0;
};

// The body: "UPDATE_DOWNLOAD_FORBIDDEN" for any caller but "main".
Result<void> official_update_install_ready(commands::App& app, UpdateSafetyStates& states, std::string_view caller,
                                           std::string_view operation_id);

}  // namespace vexlo::update_safety
