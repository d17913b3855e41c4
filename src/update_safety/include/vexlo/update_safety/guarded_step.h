#pragma once
// Ending a guarded step: a native write done under an update lease that may
// leave an owned temporary file behind (preferences persistence and
// mutation, usage persistence, editor autosave).

#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

struct GuardedStepCleanup {
  std::string temporary;  // the owned temporary that stayed behind
  std::string detail;     // why it could not be removed
};

struct GuardedStepOutcome {
  bool committed = false;
  // Committed: the contents the step held, released when the step ends.
  std::vector<unsigned char> old_contents;
  std::vector<unsigned char> new_contents;
  // Failed: the I/O error and, when the temporary stayed, why.
  Error error;
  std::optional<GuardedStepCleanup> cleanup;

  static GuardedStepOutcome success() {
    GuardedStepOutcome o;
    o.committed = true;
    return o;
  }
  static GuardedStepOutcome failure(Error error, std::optional<GuardedStepCleanup> cleanup = std::nullopt) {
    GuardedStepOutcome o;
    o.error = std::move(error);
    o.cleanup = std::move(cleanup);
    return o;
  }
};

// "Preferences update safety: " + the error's debug text.
std::string preferences_update_safety_message(const Error& error);

// The I/O error's text, followed by "; owned temporary cleanup requires
// recovery: " and the detail when the temporary stayed.
std::string owned_temporary_failure_text(const GuardedStepOutcome& failed);

// Committed: completes the lease as confirmed. Failed without a stray
// temporary: completes it as failed and returns the failure text (with the
// completion's message after "; " when that failed too). Failed with a stray
// temporary: the lease is not completed but dropped, so no update can begin
// until the temporary is recovered.
Result<void> finish_guarded_step(UpdateLease lease, GuardedStepOutcome outcome);

// Reads the held file again from its start (at most one byte more than
// expected): "Held preferences file changed" unless it holds exactly the
// expected bytes; a seek or read failure gives the system's text.
Result<void> verify_held_preferences_file(int fd, const std::string& expected);

}  // namespace vexlo::update_safety
