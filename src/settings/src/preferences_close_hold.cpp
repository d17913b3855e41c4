#include "vexlo/settings/preferences_close_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vexlo/settings/preferences.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/usage_statistics.h"
#include "vexlo/update_safety/guarded_step.h"

namespace vexlo::settings {
namespace {
constexpr const char* kHeldChanged = "Held preferences file changed";

Error hold_error(std::string text) { return make_error(kPreferencesError, std::move(text)); }
}

Result<int> open_held_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return hold_error(std::strerror(errno));
  // No read lease: its break is announced with SIGIO, which ends a program
  // that does not handle it. Other writers are caught by the checks (the
  // name still names this file, the bytes unchanged); this program's own
  // writers wait for the preferences lock the hold keeps.
  return fd;
}

Result<void> verify_held_preferences_file(const std::string& path, int fd, const std::string& expected) {
  struct stat named{}, held{};
  if (::stat(path.c_str(), &named) != 0 || ::fstat(fd, &held) != 0) return hold_error(kHeldChanged);
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return hold_error(kHeldChanged);
  std::string read(expected.size() + 1, '\0');
  std::size_t got = 0;
  while (got < read.size()) {
    const ssize_t n = ::pread(fd, read.data() + got, read.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return hold_error(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  read.resize(got);
  if (read != expected) return hold_error(kHeldChanged);
  return {};
}

PreferencesCloseHold::~PreferencesCloseHold() {
  for (HeldFile* f : {&settings_, &usage_})
    if (f->fd >= 0) ::close(f->fd);
}

Result<void> PreferencesCloseHold::check_memory() const {
  const PreferencesState& held = *guard_;
  if (held.global_revision != witness_.request.revision || !held.settings.persisted_revision ||
      *held.settings.persisted_revision != held.settings.revision || !held.usage_statistics.persisted_revision ||
      *held.usage_statistics.persisted_revision != held.usage_statistics.revision)
    return hold_error("Preferences changed after strict save");
  auto settings_text = settings_file_text(witness_.docs->snapshot_settings());
  if (!settings_text.ok()) return hold_error("Preferences settings snapshot unavailable");
  if (*settings_text != settings_.bytes) return hold_error("Preferences memory snapshot changed");
  if (write_usage_statistics_state_json(witness_.docs->snapshot_usage_statistics()) != usage_.bytes)
    return hold_error("Preferences memory snapshot changed");
  return {};
}

Result<void> PreferencesCloseHold::check() const {
  namespace us = update_safety;
  const std::uint64_t operation = witness_.request.operation;
  // The deadline check is about expiry; a preparation that is no longer
  // the running one is the phase check's to report.
  if (auto enforced = witness_.safety.enforce_preparation_deadline(operation);
      !enforced.ok() && text_of_error(enforced.error()) != "Core(StaleOperation)")
    return hold_error(us::preferences_update_safety_message(enforced.error()));
  auto phase = witness_.safety.snapshot_update_phase();
  if (!phase.ok()) return hold_error(us::preferences_update_safety_message(phase.error()));
  if (!phase->is(us::UpdatePhase::Name::Saved, operation)) return hold_error("Preferences close operation changed");
  VX_TRY(check_memory());
  VX_TRY(verify_held_preferences_file(settings_.path, settings_.fd, settings_.bytes));
  VX_TRY(verify_held_preferences_file(usage_.path, usage_.fd, usage_.bytes));
  return {};
}

}  // namespace vexlo::settings
