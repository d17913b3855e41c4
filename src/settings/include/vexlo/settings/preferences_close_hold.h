#pragma once
// The preferences held for an update's exit: both files hold exactly what
// the strict save wrote and memory still matches them, and the hold keeps
// it so. It keeps the preferences lock (every preference write waits) and
// both files open; before every check it makes sure the path still names
// the open file, since a file replaced by a rename would leave the open
// descriptor reading the old one.

#include <memory>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/settings/preferences.h"

namespace vexlo::settings {

class PreferencesCloseHold {
 public:
  ~PreferencesCloseHold();
  PreferencesCloseHold(const PreferencesCloseHold&) = delete;
  PreferencesCloseHold& operator=(const PreferencesCloseHold&) = delete;

  // "Held preferences file changed", or the read error's text.
  Result<void, std::string> check() const;

 private:
  friend class PreferencesUpdateOwner;
  struct HeldFile {
    std::string path;
    int fd = -1;
    std::string bytes;
  };
  PreferencesCloseHold(PreferencesCoordinator::Guard guard, HeldFile settings, HeldFile usage)
      : guard_(std::move(guard)), settings_(std::move(settings)), usage_(std::move(usage)) {}

  PreferencesCoordinator::Guard guard_;
  HeldFile settings_;
  HeldFile usage_;
};

// The file at `path` opened for reading only: no creation, no truncation.
Result<int, std::string> open_held_file(const std::string& path);
// The path still names the open file, and it holds exactly `expected`
// (one byte more is read to see a longer file).
Result<void, std::string> verify_held_preferences_file(const std::string& path, int fd, const std::string& expected);

}  // namespace vexlo::settings
