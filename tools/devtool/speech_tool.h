#pragma once
// vexlo-devtool speech-recognize <model> <wav> [--language L] [--cpu]: one
// recognition window on the installed speech runtime. Prints the worker's
// answer with its execution summary under `vexloExecution` and exits 0, or
// prints the error text and exits 1; usage errors exit 2.

namespace vexlo::devtool {

int run_speech_tool(int argc, char** argv);

}  // namespace vexlo::devtool
