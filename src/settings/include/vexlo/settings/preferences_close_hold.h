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
#include "vexlo/settings/preference_writes.h"
#include "vexlo/settings/preferences.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::settings {

class PreferencesCloseHold {
 public:
  ~PreferencesCloseHold();
  PreferencesCloseHold(const PreferencesCloseHold&) = delete;
  PreferencesCloseHold& operator=(const PreferencesCloseHold&) = delete;

  // The saved preparation still the one the strict save served, no
  // revision moved, memory still serialising to the held bytes and both
  // files still holding them: "Preferences update safety: <error>",
  // "Preferences close operation changed", "Preferences changed after
  // strict save", "Preferences settings snapshot unavailable", "Preferences
  // memory snapshot changed", "Held preferences file changed", or the read
  // error's text.
  Result<void> check() const;

 private:
  friend class PreferencesUpdateOwner;
  struct HeldFile {
    std::string path;
    int fd = -1;
    std::string bytes;
  };
  // What the hold was taken for: the preparation, the acknowledged
  // revision and the in-memory documents that must not move.
  struct Witness {
    update_safety::UpdateSafety safety;
    update_safety::PreparationParticipant request;
    const PreferenceDocuments* docs = nullptr;
  };
  PreferencesCloseHold(PreferencesCoordinator::Guard guard, Witness witness, HeldFile settings, HeldFile usage)
      : guard_(std::move(guard)), witness_(std::move(witness)), settings_(std::move(settings)),
        usage_(std::move(usage)) {}
  Result<void> check_memory() const;

  mutable PreferencesCoordinator::Guard guard_;
  Witness witness_;
  HeldFile settings_;
  HeldFile usage_;
};

// The file at `path` opened for reading only: no creation, no truncation.
Result<int> open_held_file(const std::string& path);
// The path still names the open file, and it holds exactly `expected`
// (one byte more is read to see a longer file).
Result<void> verify_held_preferences_file(const std::string& path, int fd, const std::string& expected);

}  // namespace vexlo::settings
