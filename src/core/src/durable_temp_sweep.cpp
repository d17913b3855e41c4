#include "vexlo/core/durable_temp_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/ids.h"
#include "vexlo/core/io_error.h"

namespace vexlo {
namespace {

// The pid part of a durable write's temporary name.
std::optional<std::uint64_t> durable_owner(std::string_view name) {
  if (!is_durable_temp_name(name)) return std::nullopt;
  name.remove_prefix(name.find_first_of("0123456789"));
  std::uint64_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc()) return std::numeric_limits<std::uint64_t>::max();  // too large to be a process
  return pid;
}

bool process_is_gone(std::uint64_t pid) {
  if (pid == current_pid()) return false;
  if (pid == 0) return false;  // kill(0) names our own process group
  if (pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return true;
  // EPERM: it exists under another user; only ESRCH says it is gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

Result<std::vector<std::string>> leftover_names(int dir, TemporaryOwner owner) {
  // fdopendir owns its descriptor: give it a fresh one on the same folder.
  const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return io::from_errno(errno);
  DIR* stream = ::fdopendir(own);
  if (!stream) {
    const int err = errno;
    ::close(own);
    return io::from_errno(err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name(entry->d_name);
    if (auto pid = owner(name); pid && process_is_gone(*pid)) names.emplace_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(stream);
  if (err != 0) return io::from_errno(err);
  return names;
}

}  // namespace

Result<std::size_t> sweep_durable_temporaries_at(int dir) { return sweep_dead_temporaries_at(dir, &durable_owner); }

Result<std::size_t> sweep_dead_temporaries_at(int dir, TemporaryOwner owner) {
  VX_ASSIGN_OR_RETURN(std::vector<std::string> names, leftover_names(dir, owner));
  std::size_t removed = 0;
  for (const std::string& name : names) {
    auto st = fs::stat_at(dir, name);
    if (!st.ok() || st->type != fs::FileType::Regular) continue;
    if (fs::unlink_at(dir, name).ok()) ++removed;
  }
  return removed;
}

Result<std::size_t> sweep_durable_temporaries(const std::filesystem::path& folder) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd dir, fs::open_dir(folder));
  return sweep_durable_temporaries_at(dir.get());
}

}  // namespace vexlo
