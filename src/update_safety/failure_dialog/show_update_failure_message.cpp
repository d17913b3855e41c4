/*
 * Shows an update failure as a native warning, choosing the wording from the failure kind and the
 * system's interface language.
 */
#include "vexlo/update_safety/show_update_failure_message.h"

#include "vexlo/platform/message_dialog.h"
#include "vexlo/update_safety/update_failure_message.h"

namespace vexlo::update_safety {

void show_update_failure_message(std::uint8_t kind) {
  const UpdateFailureMessage message = update_failure_message(kind, update_failure_language(system_ui_language()));
  platform::show_warning_message(message.title, message.text);
}

}  // namespace vexlo::update_safety
