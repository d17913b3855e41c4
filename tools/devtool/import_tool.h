#pragma once
// vexlo-devtool import-recording --video <mp4> --width W --height H --fps N
//   --duration-ms D [--audio <m4a> | --system-audio <m4a> --microphone <m4a>]
//   [--telemetry <json>] [--auto-zooms] [--window-capture]
// Holds the files as the recorder holds its outputs, publishes the editor
// package beside the video and prints its path (exit 0), or prints the error
// text (exit 1); usage errors exit 2.

namespace vexlo::devtool {

int run_import_tool(int argc, char** argv);

}  // namespace vexlo::devtool
