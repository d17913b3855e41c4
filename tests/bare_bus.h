#pragma once
// The argument that gives a test's own dbus-daemon the bare session
// configuration beside this file (no service folders: the machine's
// notification daemon or portals are never started on it). Outside CTest,
// which names the source folder, the machine's session configuration.
#include <cstdlib>
#include <string>

namespace vexlo::test {

inline std::string bare_bus_config_argument() {
  const char* source = std::getenv("VEXLO_SOURCE_DIR");
  if (source == nullptr) return "--session";
  return std::string("--config-file=") + source + "/tests/bare_session_bus.conf";
}

}  // namespace vexlo::test
