/*
 * Publishes the running bridge's port, process id and token in a file that other programs of the
 * same user can read. The folder is opened and checked first, and the file steps then work
 * relative to that descriptor, so a folder swapped in under the same path later is not written to.
 * The text goes to a temporary file, is flushed and closed, and then takes the final name in one
 * rename. A reader therefore finds the old file or the complete new one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vexlo/agent_bridge/lifecycle.h"
#include "vexlo/core/json.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::agent_bridge {
namespace {

// Reads errno, so it must be called before another system call can change it.
Error io_error(const std::string& what) { return make_error("IO", what + ": " + std::strerror(errno)); }

// The folder, made 0700 when new; an existing one must be a real folder of
// this user (a link could send the token elsewhere, another user's folder
// could be read by them), and loses any group or other access.
Result<fs::UniqueFd> open_bridge_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return make_error("IO", "cannot create " + folder.parent_path().string() + ": " + ec.message());
  // An existing entry is accepted at this point; the open and the owner check below decide whether
  // it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return io_error("cannot create " + folder.string());
  fs::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) {
    if (errno == ELOOP || errno == ENOTDIR)
      return make_error("IO", "the agent bridge folder is not a plain folder: " + folder.string());
    return io_error("cannot open " + folder.string());
  }
  struct stat facts {};
  // Asks the open descriptor, not the path, so the facts belong to the very folder that was
  // opened.
  if (::fstat(dir.get(), &facts) != 0) return io_error("cannot read " + folder.string());
  if (facts.st_uid != ::geteuid())
    return make_error("IO", "the agent bridge folder belongs to another user: " + folder.string());
  // 077 covers the group and other bits: mode 0755 leaves 055 and is reset to 0700, while 0700
  // leaves 0 and is not touched.
  if ((facts.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) return io_error("cannot protect " + folder.string());
  return dir;
}

// write may take just part of the bytes: if 100 of 300 are taken, the loop goes on with the other
// 200. An interrupted call is repeated; another error ends it, with errno left for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string session_file_text(const std::string& app_version, std::uint32_t pid, std::uint16_t port,
                              const std::string& started_at, const std::string& token) {
  json::Value session{{"appVersion", app_version}, {"pid", pid},           {"port", port},
                      {"protocol", 1},             {"startedAt", started_at}, {"token", token}};
  return json::to_pretty(session);
}

Result<std::filesystem::path> write_session_file(const std::filesystem::path& folder, const std::string& text) {
  VX_ASSIGN_OR_RETURN(fs::UniqueFd dir, open_bridge_folder(folder));
  const std::string temporary = std::string(kSessionFileName) + ".tmp-" + std::to_string(::getpid());
  // A leftover of an earlier run with the same process id.
  (void)::unlinkat(dir.get(), temporary.c_str(), 0);
  // O_EXCL makes the call fail if the name exists, so the file is new and has mode 0600 from its
  // first moment, before the token is in it.
  fs::UniqueFd file(
      ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return io_error("cannot create " + (folder / temporary).string());
  // Keeps the first failure, built while errno still belongs to it; the cleanup below may change
  // errno.
  Error failed;
  bool ok = write_all(file.get(), text);
  if (!ok) failed = io_error("cannot write " + (folder / temporary).string());
  // The content must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (ok && ::fsync(file.get()) != 0) {
    ok = false;
    failed = io_error("cannot flush " + (folder / temporary).string());
  }
  if (ok) {
    // Closing can still report a failed write, so it is checked before the file gets its final
    // name.
    if (Status closed = file.close(); !closed.ok()) {
      ok = false;
      failed = make_error("IO", closed.error().message);
    }
  }
  if (ok && ::renameat(dir.get(), temporary.c_str(), dir.get(), kSessionFileName) != 0) {
    ok = false;
    failed = io_error("cannot rename " + (folder / temporary).string());
  }
  if (!ok) {
    file.reset();
    (void)::unlinkat(dir.get(), temporary.c_str(), 0);
    return failed;
  }
  (void)::fsync(dir.get());
  return folder / kSessionFileName;
}

}  // namespace vexlo::agent_bridge
