#pragma once
// Launch at login: the program's entry in the user's XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, default ~/.config/autostart).

#include <filesystem>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::platform {

class Autostart {
 public:
  // `entry_name` is the file name without ".desktop"; `command` the program
  // to start (absolute path).
  Autostart(std::string entry_name, std::filesystem::path command);

  // Enabled when the entry exists and the user has not switched it off
  // (Hidden=true or X-GNOME-Autostart-enabled=false).
  Result<bool> is_enabled() const;
  Status enable() const;
  Status disable() const;

  Result<std::filesystem::path> entry_path() const;

 private:
  std::string entry_name_;
  std::filesystem::path command_;
};

// Removes another program's entry of that name; failures are ignored.
void remove_autostart_entry(const std::string& entry_name);

}  // namespace vexlo::platform
