#pragma once
// Where the editor finds its media tools, so the whole program runs the same
// copy of `ffmpeg` and `ffprobe`. Candidates, first existing regular file
// wins: $VEXLO_FFMPEG_DIR/N, <program folder>/ffmpeg/N,
// <program folder>/resources/ffmpeg/N, <development folder>/N (a build
// setting); otherwise N found on PATH.

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/runtime/media_process.h"

namespace vexlo::media_probe {

inline constexpr std::string_view kFfmpeg = "ffmpeg";
inline constexpr std::string_view kFfprobe = "ffprobe";
// Media tools run at a lower priority than the program.
inline constexpr int kMediaToolNice = 5;

// The candidate paths in the order they are tried.
std::vector<std::string> media_tool_candidates(std::string_view name);
// An absolute path; MEDIA_PROGRAM_MISSING "<name> was not found" when no
// candidate exists and PATH has none.
Result<std::string> locate_media_tool(std::string_view name);
// The located tool as a command without arguments yet.
Result<runtime::MediaCommand> build_media_tool_command(std::string_view name);

}  // namespace vexlo::media_probe
