/*
 * Makes a temporary folder whose name carries the process id, after clearing out folders that
 * ended processes left under the same prefix. The id in the name links the two functions: the
 * sweep reads back what make_process_folder writes, so the name format must change in both
 * together.
 */
#include "vexlo/media/process_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "vexlo/core/decimal_text.h"
#include "vexlo/platform/process.h"

namespace vexlo::media {

void remove_orphaned_process_folders(const std::filesystem::path& base, std::string_view prefix) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(base, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    // With prefix "app-", the name "app-4312-aB3xYz" leaves "4312-aB3xYz", and the digits before
    // the dash give process 4312.
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || rest.starts_with('+')) continue;
    const std::optional<std::uint32_t> number = parse_plus_decimal_u32(rest.substr(0, dash));
    if (!number || *number == 0 || *number > std::uint32_t(INT32_MAX) || pid_t(*number) == ::getpid()) continue;
    const pid_t pid = pid_t(*number);
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails the S_ISDIR test and its target is
    // left alone.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // A program still running (or not ours to ask) keeps its folder.
    if (platform::process_exists(pid)) continue;
    std::error_code removed;
    std::filesystem::remove_all(it->path(), removed);
  }
}

Result<std::filesystem::path> make_process_folder(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return make_error("PROCESS_FOLDER", "no temporary folder: " + ec.message());
  remove_orphaned_process_folders(base, prefix);
  // mkdtemp replaces the six X characters in place, so afterwards `pattern` holds the real path.
  std::string pattern = (base / (std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return make_error("PROCESS_FOLDER", "the folder was not made");
  return std::filesystem::path(pattern);
}

}  // namespace vexlo::media
