/*
 * Gives each session a private folder below a profile folder and marks it as live with an flock on
 * its .lock file. Opening a session first sweeps the profile for folders whose lock nobody holds,
 * then makes and locks its own, in which render folders are created. Destruction drops the lock
 * and removes the folder, handing a stubborn one to a background clean-up. The held lock is the
 * only sign of life that other sessions check, so it must last as long as the folder is in use.
 */
#include "vexlo/nle/motion/session_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "session_folder_cleanup.h"
#include "vexlo/core/io_error.h"

namespace vexlo::nle::motion {
namespace {

Error io_error(std::string message) { return motion_error(MotionErrorKind::Io, std::move(message)); }

// Keeps names apart when one process opens two sessions at the same clock reading.
std::atomic<std::uint32_t> g_session_sequence{0};

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t nanos_since_1970(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

void remove_tree_once(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void sweep_entry(const std::filesystem::path& entry, std::chrono::system_clock::time_point now) {
  struct stat st {};
  // A link that points at a folder is not a folder here.
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::filesystem::path lock = entry / ".lock";
  // Without O_CREAT the sweep cannot add a lock to a folder that lacks one. A link named .lock
  // fails with an error other than ENOENT, so that folder is left alone.
  const int fd = ::open(lock.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return;
    // A folder gets its lock a moment after it is made: only an old one
    // without a lock was abandoned.
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // The age comes from the folder's own modification time: at exactly 3600 seconds it stays, at
    // 3601 it goes.
    if (now - written > std::chrono::seconds(3600)) remove_tree_once(entry);
    return;
  }
  fs::UniqueFd held(fd);
  // The kernel drops an flock when its holder exits, even after a crash, so getting the lock shows
  // that the session is over. LOCK_NB keeps the sweep from waiting on a live one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;  // a live session holds it
  held.reset();
  remove_tree_once(entry);
}

}  // namespace

// Blocks the calling thread between attempts, as the pause always answers to go on. Five attempts
// sleep at most 50+100+150+200 = 500 ms, and twenty at most 3.5 s. A folder that is already gone
// counts as removed.
Result<void> remove_folder_with_retries(const std::filesystem::path& path, int attempts) {
  auto failed = remove_folder_with_pauses(path, attempts, [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    return true;
  });
  if (failed) return make_error("MOTION_FOLDER_REMOVE_FAILED", std::move(*failed));
  return {};
}

void remove_render_folder(const std::filesystem::path& path) { (void)remove_folder_with_retries(path, 5); }

void sweep_session_folders(const std::filesystem::path& profile, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(profile, ec);
  if (ec) return;
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (name.size() < 2 || !name.starts_with("s-")) continue;
    sweep_entry(it->path(), now);
  }
}

Result<std::unique_ptr<MotionSessionFolder>> MotionSessionFolder::open(
    const std::filesystem::path& profile) {
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  if (ec) return io_error("create profile folder " + profile.string() + ": " + ec.message());
  // Sweeping comes before the new folder exists, so this call never meets its own folder while it
  // has no lock.
  sweep_session_folders(profile);
  const std::filesystem::path path =
      profile / ("s-" + std::to_string(::getpid()) + "-" + std::to_string(nanos_since_1970(std::chrono::system_clock::now())) +
                 "-" + std::to_string(g_session_sequence.fetch_add(1)));
  // mkdir fails on an existing name, so a session never adopts a folder it did not make.
  if (::mkdir(path.c_str(), 0700) != 0)
    return io_error("create session folder " + path.string() + ": " + io::errno_text(errno));
  const std::filesystem::path lock_path = path / ".lock";
  const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return io_error("lock session folder " + path.string() + ": " + io::errno_text(errno));
  fs::UniqueFd lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return io_error("lock session folder " + path.string() + ": " + io::errno_text(errno));
  // The lock moves into the object, which holds it until destruction.
  return std::unique_ptr<MotionSessionFolder>(new MotionSessionFolder(path, std::move(lock)));
}

Result<std::filesystem::path> MotionSessionFolder::create_render_folder() {
  // The number is raised before mkdir, so a failed attempt uses it up.
  const std::filesystem::path site = path_ / ("site-" + std::to_string(++renders_));
  if (::mkdir(site.c_str(), 0700) != 0)
    return io_error("create render folder " + site.string() + ": " + io::errno_text(errno));
  return site;
}

MotionSessionFolder::~MotionSessionFolder() {
  // Once the lock is released, another session's sweep may delete the folder at the same time; the
  // removal below accepts finding it gone.
  lock_.reset();
  if (remove_folder_with_retries(path_, 20).ok()) return;
  // Without a clean-up thread a later session's sweep removes the folder.
  clean_up_session_folder_later(path_);
}

}  // namespace vexlo::nle::motion
