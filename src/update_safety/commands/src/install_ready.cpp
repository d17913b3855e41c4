/*
 * Gates the install command: the caller is checked before the configuration, so a window other
 * than "main" gets the forbidden code even when no updater is registered.
 */
#include "vexlo/update_safety/install_ready.h"

namespace vexlo::update_safety {

Result<void> official_update_install_ready(commands::App& app, UpdateSafetyStates& states, std::string_view caller,
                                           std::string_view operation_id) {
  if (caller != "main") return code_only("UPDATE_DOWNLOAD_FORBIDDEN");
  auto runtime = states.install_ready;
  if (!runtime) return code_only("UPDATE_DOWNLOAD_NOT_CONFIGURED");
  return runtime->confirm_update_install_ready(app, operation_id);
}

}  // namespace vexlo::update_safety
