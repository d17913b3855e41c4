#pragma once
// Removes what crashed runs left in a package's staging places: staged
// media inputs (cache/media-inputs), partial proxies (cache/proxies) and
// motion render folders (cache/motion/staging). Every staging name carries
// its writer's process id; a file goes only when that process is neither
// this one nor another running copy of the program, and only when nothing
// else has it open. Links are never followed: every folder is opened below
// the package's own folder descriptor without following links.
//
// Each package is swept at most once per run; nothing is reported to the
// caller, and one diagnostics record lists what was removed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::jobs {

// "native-<pid>-<stamp>.mp4"
std::optional<std::uint32_t> parse_media_input_staging_name(std::string_view name);
// "proxy-proxy-<pid>-<stamp>.partial.mp4" or ".partial.webm"
std::optional<std::uint32_t> parse_proxy_staging_name(std::string_view name);
// "motion-render-<pid>-<stamp>"
std::optional<std::uint32_t> parse_motion_staging_name(std::string_view name);

// A running copy of this program: its executable has our file name. A
// process that cannot be inspected counts as live.
bool is_live_program_process(std::uint32_t pid);

// Removes `name` in the open folder `dir` when it is a regular file that no
// other process has open (a write lease is granted only then).
bool delete_staging_file(int dir, std::string_view name);

// The full paths removed, in order (also the diagnostics record's list).
std::vector<std::string> sweep_package_staging(std::string_view package);

}  // namespace vexlo::jobs
