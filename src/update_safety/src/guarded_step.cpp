/*
 * Ends the update lease of a guarded preferences write according to how the write went, and
 * compares the content of an open preferences file with what is expected. Failures from both are
 * reported under the preferences code, with the lease's own trouble added to the text.
 */
#include "vexlo/update_safety/guarded_step.h"

#include <cerrno>
#include <unistd.h>

#include "vexlo/core/io_error.h"

namespace vexlo::update_safety {
namespace {

// The guarded step writes the preferences: its refusals are theirs.
constexpr const char* kPreferencesCode = "PREFERENCES";

Error preferences_error(std::string text) { return make_error(kPreferencesCode, std::move(text)); }

}  // namespace

std::string preferences_update_safety_message(const Error& error) {
  return error_message_text("Preferences update safety", error);
}

std::string owned_temporary_failure_text(const GuardedStepOutcome& failed) {
  std::string text = failed.error.message;
  if (failed.cleanup) {
    text += "; owned temporary cleanup requires recovery: ";
    text += failed.cleanup->detail;
  }
  return text;
}

// The lease goes one of three ways: completed as successful, completed as failed, or abandoned
// when the temporary file could not be cleaned up.
Result<void> finish_guarded_step(UpdateLease lease, GuardedStepOutcome outcome) {
  if (outcome.committed) {
    auto done = complete_update_lease(std::move(lease), /*failed=*/false);
    if (!done) return preferences_error(preferences_update_safety_message(done.error()));
    return {};
  }
  std::string text = owned_temporary_failure_text(outcome);
  // Dropping the handle without completing it leaves the lease on record as abandoned, so the
  // registry does not take the unfinished cleanup for a finished operation.
  if (outcome.cleanup) {
    { UpdateLease dropped = std::move(lease); }
    return preferences_error(std::move(text));
  }
  auto done = complete_update_lease(std::move(lease), /*failed=*/true);
  // The write error stays first in the text; a lease error is added to it, not put in its place.
  if (!done) {
    text += "; ";
    text += preferences_update_safety_message(done.error());
  }
  return preferences_error(std::move(text));
}

// Reads from the start through the descriptor itself, so a file renamed over the path is not
// consulted. The file offset is moved.
Result<void> verify_held_preferences_file(int fd, const std::string& expected) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return preferences_error(io::errno_text(errno));
  // One byte more than expected reveals a longer file: for 10 expected bytes, reading 11 proves a
  // mismatch without reading the rest.
  const std::size_t limit = expected.size() + 1;
  std::string actual(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    // A read may return less than asked, so the loop goes on until the limit or end of file and
    // retries after a signal.
    const ssize_t n = ::read(fd, actual.data() + got, limit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return preferences_error(io::errno_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  actual.resize(got);
  if (actual != expected) return preferences_error("Held preferences file changed");
  return {};
}

}  // namespace vexlo::update_safety
