/*
 * Removes staging files that earlier processes of the program left in a package's cache folders. A
 * sweep runs at most once per canonical package root in a process, tracked by a shared set under a
 * mutex. Names in each folder are parsed for the writer's pid, and a file is tried for deletion
 * only when that pid is neither this process nor a running copy of the program. Deletion works
 * relative to an open folder descriptor and needs a write lease, so a file still open elsewhere
 * stays.
 */
#include "vexlo/jobs/staging_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>

#include "vexlo/core/file_identity.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::jobs {

namespace {

bool all_digits(std::string_view s) {
  // An empty part is refused, so "native--5.mp4" names no writer.
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "<pid>-<stamp>" followed by `suffix`, after `prefix`.
std::optional<std::uint32_t> parse_pid_stamp(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The size test keeps prefix and suffix from sharing characters; without it the length computed
  // below could wrap.
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + suffix.size())
    return std::nullopt;
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // The first hyphen splits pid from stamp: "native-412-77.mp4" leaves "412-77" and gives 412. A
  // second hyphen falls into the stamp and fails the digit test.
  const auto hyphen = middle.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  const std::string_view pid = middle.substr(0, hyphen);
  if (!all_digits(pid) || !all_digits(middle.substr(hyphen + 1))) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : pid) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the next multiplication starts from at most 0xFFFFFFFF and
    // cannot wrap in 64 bits.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Linux adds " (deleted)" to the executable link of a process whose file was unlinked. Cutting it
// off lets a copy still running after its binary was replaced match by name.
std::string exe_file_name(std::string path) {
  static constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return std::filesystem::path(path).filename().string();
}

// A folder below `dir`, never through a link.
fs::UniqueFd open_folder_at(int dir, std::string_view name) {
  return fs::UniqueFd(::openat(dir, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

fs::UniqueFd open_staging_folder(int package, std::string_view relative) {
  fs::UniqueFd current;
  // O_NOFOLLOW guards only the last component of a path, hence one open per component. `at`
  // borrows the descriptor that `current` owns, and the old folder is closed only after the next
  // was opened from it.
  int at = package;
  for (const auto& part : std::filesystem::path(std::string(relative))) {
    current = open_folder_at(at, part.string());
    if (!current.valid()) return {};
    at = current.get();
  }
  return current;
}

struct Entry {
  std::string name;
  bool directory = false;  // a real folder, not a link to one
  bool regular = false;
};

// Lists the whole folder before the caller deletes anything, so removals cannot disturb a running
// readdir. An unreadable folder gives an empty list.
std::vector<Entry> staging_folder_entries(int dir) {
  std::vector<Entry> out;
  // Opening "." gives a descriptor with its own read position, which the DIR takes over and
  // closes; `dir` stays with the caller.
  int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return out;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back({std::string(name), S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
  }
  ::closedir(d);
  return out;
}

std::mutex& swept_mutex() {
  static std::mutex mu;
  return mu;
}
std::set<std::string>& swept_packages() {
  static std::set<std::string> swept;
  return swept;
}

// Files of this very process are spared, as they may still be in use.
bool is_dead_writer(std::uint32_t pid) {
  return pid != platform::current_process_id() && !is_live_program_process(pid);
}

void sweep_files(int folder, const std::string& folder_path,
                 std::optional<std::uint32_t> (*parse)(std::string_view), std::vector<std::string>& removed) {
  for (const Entry& entry : staging_folder_entries(folder)) {
    auto pid = parse(entry.name);
    if (!pid || !entry.regular || !is_dead_writer(*pid)) continue;
    if (delete_staging_file(folder, entry.name)) removed.push_back(sanitize_utf8(folder_path + "/" + entry.name));
  }
}

// Keeps the sweep of a job folder to known names, such as "master.mov" or ".master.mov.x.partial".
bool is_motion_file_name(std::string_view name) {
  if (name == "master.mov" || name == "preview.webm" || name == "proxy.webm") return true;
  return (name.starts_with(".master.mov.") || name.starts_with(".preview.webm.")) && name.ends_with(".partial");
}

}  // namespace

std::optional<std::uint32_t> parse_media_input_staging_name(std::string_view name) {
  return parse_pid_stamp(name, "native-", ".mp4");
}

std::optional<std::uint32_t> parse_proxy_staging_name(std::string_view name) {
  if (auto pid = parse_pid_stamp(name, "proxy-proxy-", ".partial.mp4")) return pid;
  return parse_pid_stamp(name, "proxy-proxy-", ".partial.webm");
}

// The suffix is empty, so the stamp must run to the end of the folder name.
std::optional<std::uint32_t> parse_motion_staging_name(std::string_view name) {
  return parse_pid_stamp(name, "motion-render-", "");
}

// Leans towards true when the facts are unclear, because false permits deletion. Comparing
// executable names makes a pid that another program has since reused count as dead.
bool is_live_program_process(std::uint32_t pid) {
  // Larger values would turn negative in the casts to int below.
  if (pid == 0 || pid > 0x7FFFFFFFu) return false;
  if (!platform::process_exists(static_cast<int>(pid))) return false;
  auto target = platform::process_executable_path(static_cast<int>(pid));
  // A process without an executable (ended but not yet reaped, or a kernel
  // thread) is no running copy of the program.
  if (!target.ok()) return platform::system_error_number(target.error()) != ENOENT;
  auto own = platform::executable_path();
  if (!own) return true;
  const std::string mine = lower_ascii(exe_file_name(*own));
  const std::string theirs = lower_ascii(exe_file_name(*target));
  if (mine.empty() || theirs.empty()) return true;
  return mine == theirs;
}

bool delete_staging_file(int dir, std::string_view name) {
  const std::string n(name);
  // O_NONBLOCK keeps the open from hanging on a FIFO that bears a staging name.
  fs::UniqueFd fd(::openat(dir, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The kernel grants a write lease only while no other descriptor of the
  // file is open anywhere: the exclusive open of a file still being written.
  if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) != 0) return false;
  auto identity = fs::identity_of_fd(fd.get());
  bool deleted = false;
  // The name may have come to mean another file since the open, so the deletion is tied to the
  // identity of the leased descriptor.
  if (identity.ok()) {
    auto outcome = fs::delete_if_identity_at(dir, n, *identity);
    deleted = outcome.ok() && *outcome == fs::DeleteOutcome::Deleted;
  }
  (void)::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
  return deleted;
}

std::vector<std::string> sweep_package_staging(std::string_view package) {
  std::vector<std::string> removed;
  std::error_code ec;
  // Canonical form makes different spellings of one package share an entry in the swept set; a
  // path that cannot be resolved ends the sweep.
  const std::string root = std::filesystem::canonical(std::string(package), ec).string();
  if (ec) return removed;
  {
    std::lock_guard lock(swept_mutex());
    // The root is marked before the work starts, so a second caller returns at once with an empty
    // list, even while the first is still sweeping.
    if (!swept_packages().insert(root).second) return removed;
  }
  fs::UniqueFd package_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!package_fd.valid()) return removed;

  if (auto folder = open_staging_folder(package_fd.get(), "cache/media-inputs"); folder.valid())
    sweep_files(folder.get(), root + "/cache/media-inputs", &parse_media_input_staging_name, removed);
  if (auto folder = open_staging_folder(package_fd.get(), "cache/proxies"); folder.valid())
    sweep_files(folder.get(), root + "/cache/proxies", &parse_proxy_staging_name, removed);
  if (auto staging = open_staging_folder(package_fd.get(), "cache/motion/staging"); staging.valid()) {
    const std::string staging_path = root + "/cache/motion/staging";
    for (const Entry& job : staging_folder_entries(staging.get())) {
      auto pid = parse_motion_staging_name(job.name);
      if (!pid || !job.directory || !is_dead_writer(*pid)) continue;
      fs::UniqueFd job_fd = open_folder_at(staging.get(), job.name);
      if (!job_fd.valid()) continue;
      const std::string job_path = staging_path + "/" + job.name;
      // Files with other names stay, and then the AT_REMOVEDIR call below fails and keeps the job
      // folder, since it removes only empty ones.
      for (const Entry& file : staging_folder_entries(job_fd.get())) {
        if (!file.regular || !is_motion_file_name(file.name)) continue;
        if (delete_staging_file(job_fd.get(), file.name)) removed.push_back(sanitize_utf8(job_path + "/" + file.name));
      }
      (void)::unlinkat(staging.get(), job.name.c_str(), AT_REMOVEDIR);
    }
  }
  if (!removed.empty()) runtime::record_diagnostic_event("nle", "orphan-staging-removed", {{"files", removed}});
  return removed;
}

}  // namespace vexlo::jobs
