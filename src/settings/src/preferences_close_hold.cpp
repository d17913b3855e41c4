#include "vexlo/settings/preferences_close_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexlo::settings {
namespace {
constexpr const char* kHeldChanged = "Held preferences file changed";
}

Result<int, std::string> open_held_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::string(std::strerror(errno));
  // No read lease: its break is announced with SIGIO, which ends a program
  // that does not handle it. Other writers are caught by the checks (the
  // name still names this file, the bytes unchanged); this program's own
  // writers wait for the preferences lock the hold keeps.
  return fd;
}

Result<void, std::string> verify_held_preferences_file(const std::string& path, int fd, const std::string& expected) {
  struct stat named{}, held{};
  if (::stat(path.c_str(), &named) != 0 || ::fstat(fd, &held) != 0) return std::string(kHeldChanged);
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return std::string(kHeldChanged);
  std::string read(expected.size() + 1, '\0');
  std::size_t got = 0;
  while (got < read.size()) {
    const ssize_t n = ::pread(fd, read.data() + got, read.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  read.resize(got);
  if (read != expected) return std::string(kHeldChanged);
  return {};
}

PreferencesCloseHold::~PreferencesCloseHold() {
  for (HeldFile* f : {&settings_, &usage_})
    if (f->fd >= 0) ::close(f->fd);
}

Result<void, std::string> PreferencesCloseHold::check() const {
  VX_TRY(verify_held_preferences_file(settings_.path, settings_.fd, settings_.bytes));
  VX_TRY(verify_held_preferences_file(usage_.path, usage_.fd, usage_.bytes));
  return {};
}

}  // namespace vexlo::settings
