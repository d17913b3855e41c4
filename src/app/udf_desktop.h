#pragma once
// The shared web data folder as the desktop shows it: the shell's windows
// and their X11 ids, the web view host's one environment, and the engine's
// processes among the program's children.
#include <memory>

#include "vexlo/update_safety/shared_udf.h"

namespace vexlo::app {

class Shell;

std::unique_ptr<update_safety::UdfDesktop> make_shell_udf_desktop(Shell& shell);

}  // namespace vexlo::app
