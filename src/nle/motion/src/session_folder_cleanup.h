#pragma once
// The removal of a session folder that resisted its release: a thread of a
// process-wide group keeps trying, and the program's end stops it between
// two attempts and joins it (a later session's sweep removes what is left).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace vexlo::nle::motion {

// Up to `attempts` removals with pauses of 50, 100, 150, then 200 ms between
// them; `pause(d)` waits d and answers whether to go on. The last failure's
// text, or nothing once removed.
template <typename Pause>
std::optional<std::string> remove_folder_with_pauses(const std::filesystem::path& path, int attempts, Pause pause) {
  std::string last;
  for (int n = 1; n <= attempts; ++n) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return std::nullopt;
    last = ec.message();
    if (n < attempts && !pause(std::chrono::milliseconds(50 * std::min(n, 4)))) break;
  }
  return last;
}

// About 48 s more of attempts on the group's thread; nothing when no thread
// can be started or the clean-ups have ended.
void clean_up_session_folder_later(const std::filesystem::path& path);

}  // namespace vexlo::nle::motion
