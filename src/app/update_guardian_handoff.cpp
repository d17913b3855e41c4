#include "vexlo/app/program_entry.h"
#include "vexlo/update_safety/show_update_failure_message.h"
#include "vexlo/updater/guardian_mode.h"
#include "vexlo/updater/record_checks.h"
#include "vexlo/updater/release_policy.h"
#include "vexlo/updater/update_http.h"

namespace vexlo::app {

// The guardian of this build: its own head from the embedded identity, the
// built-in release keys, and the failure box in the session's language. A
// build without release keys trusts no release and refuses every hand-off.
Status run_update_guardian_handoff() {
  const updater::PolicyInputs policy = updater::built_in_policy_inputs();
  if (policy.envelope_key_text.empty() || policy.artifact_key_text.empty())
    return make_error("UPDATE_DOWNLOAD_NOT_CONFIGURED", "this build has no release keys");
  auto head = updater::running_build_head(updater::built_in_build_manifest(), updater::built_in_version());
  if (!head) return make_error("UPDATE_DOWNLOAD_NOT_CONFIGURED", "this build has no valid identity");
  updater::GuardianSetup setup;
  setup.own = *head;
  setup.channel = updater::ReleaseChannel{policy, updater::built_in_http_settings()};
  setup.show_failure = [](std::uint8_t kind) { update_safety::show_update_failure_message(kind); };
  if (updater::run_update_guardian(setup) == updater::kGuardianExitInstalled) return {};
  return make_error("UPDATE_GUARDIAN_FAILED", "the update was not installed");
}

}  // namespace vexlo::app
