#pragma once
// vexlo-devtool media <action> ...: the media subsystem's checks run on real
// folders, for developers and tests. Prints "ok", a JSON line or the code;
// exit 0 on success, 1 on a refusal, 2 on a usage error.

namespace vexlo::devtool {

int run_media_tool(int argc, char** argv);

}  // namespace vexlo::devtool
