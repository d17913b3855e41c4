#pragma once
// Runs a command-line tool that ships beside the program (FFmpeg, the whisper
// recogniser) and tells whether it succeeded. The tool is looked for under
// each candidate name in the program's folders, then its resource folder,
// then (for names other than the recogniser's) on PATH; the first that
// exists runs, and a run is bounded in time.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::nle::resources {

inline constexpr std::chrono::minutes kBuiltinToolLimit{30};

struct BuiltinToolPlaces {
  std::optional<std::filesystem::path> program_folder;
  std::optional<std::filesystem::path> resource_dir;
  std::chrono::milliseconds limit = kBuiltinToolLimit;
};

// The running program's folders.
BuiltinToolPlaces builtin_tool_places();

// The paths tried for one name, in order; a bare name means a PATH lookup.
// "main" and "whisper-cli" are never looked up on PATH: any program of that
// name there would run.
std::vector<std::string> builtin_tool_candidates(const BuiltinToolPlaces& places, const std::string& name);

// Errors: "start <path>: <error>", the tool's trimmed standard error, "<path>
// exited with <status>", "<path> did not finish within <N> minutes" (its
// process group ended), "local caption runtime was not found (<paths>)".
Status run_builtin_tool(const BuiltinToolPlaces& places, const std::vector<std::string>& names,
                        const std::vector<std::string>& arguments);

}  // namespace vexlo::nle::resources
