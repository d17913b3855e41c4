#include "vexlo/recording_session/camera_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <vector>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_types.h"
#include "vexlo/core/error_text.h"

namespace vexlo::recording_session {

namespace {

Error spool_error(std::string text) { return make_error("CAMERA_SPOOL", std::move(text)); }
Error os_error(int err) { return spool_error(io::errno_text(err)); }

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool is_recovery_id(const std::string& id) {
  return id.starts_with("webcam-") && id.ends_with(".webm.partial") && id.find('/') == std::string::npos &&
         id != "." && id != "..";
}

}  // namespace

Result<std::filesystem::path> camera_spool_folder() {
  auto local = local_app_data_dir();
  if (!local.ok()) return spool_error(text_of_error(local.error()));
  return *local / "webcam-spool";
}

Result<std::vector<CameraSpoolEntry>> list_camera_spool(const std::filesystem::path& folder) {
  std::vector<CameraSpoolEntry> entries;
  struct stat root {};
  if (::stat(folder.c_str(), &root) != 0) return entries;
  if (::lstat(folder.c_str(), &root) != 0) return os_error(errno);
  if (!S_ISDIR(root.st_mode)) return spool_error("Unsafe camera spool root");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? spool_error("Unsafe camera spool root") : os_error(errno);
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return os_error(err);
  }
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) return os_error(errno);
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return spool_error("Unknown camera spool entry; recovery required");
    if (media::path_text(name) != name) return spool_error("Invalid camera recovery name");
    entries.push_back({name, static_cast<std::uint64_t>(st.st_size)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const CameraSpoolEntry& a, const CameraSpoolEntry& b) { return a.name < b.name; });
  return entries;
}

Status check_camera_spool_quota(const std::filesystem::path& folder, std::uint64_t extra_bytes,
                                std::uint64_t extra_files) {
  VX_ASSIGN_OR_RETURN(const auto entries, list_camera_spool(folder));
  std::uint64_t sum = 0;
  for (const CameraSpoolEntry& e : entries)
    if (__builtin_add_overflow(sum, e.bytes, &sum)) return spool_error("Camera quota overflow");
  std::uint64_t total = 0;
  const bool overflow = __builtin_add_overflow(sum, extra_bytes, &total);
  if (entries.size() + extra_files > kCameraSpoolFileLimit || overflow || total > kCameraSpoolByteLimit)
    return spool_error("Camera recovery spool quota reached; preserve existing recordings before continuing");
  return {};
}

std::string camera_spool_file_name(std::uint64_t pid, std::uint64_t generation, std::uint64_t unix_nanos) {
  return "webcam-" + std::to_string(pid) + "-" + std::to_string(generation) + "-" + std::to_string(unix_nanos) +
         ".webm.partial";
}

Status export_camera_recovery(WebcamCapture& owner, const std::filesystem::path& folder, const std::string& id,
                              const std::filesystem::path& destination) {
  const std::filesystem::path source = folder / id;
  fs::UniqueFd in;
  {
    std::lock_guard l(owner.lock);
    if (owner.poisoned) return spool_error("Camera owner poisoned");
    if (!is_recovery_id(id)) return spool_error("Invalid camera recovery ID");
    VX_ASSIGN_OR_RETURN(const auto entries, list_camera_spool(folder));
    if (std::none_of(entries.begin(), entries.end(), [&](const CameraSpoolEntry& e) { return e.name == id; }))
      return spool_error("Camera recovery not found");
    if (owner.stream && owner.native_active && owner.stream->spool_file == source)
      return spool_error("Camera is still recording");
    // Opened under the lock: a finalisation that removes the file later
    // leaves this descriptor reading the same bytes.
    in = fs::UniqueFd(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) return os_error(errno);
  }
  // An export the user asked for: the umask decides its mode.
  fs::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return os_error(errno);
  std::uint64_t copied = 0;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return spool_error("Recovery export incomplete; original retained: " + io::errno_text(errno));
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return spool_error("Recovery export incomplete; original retained: " + io::errno_text(errno));
      }
      done += w;
    }
    copied += static_cast<std::uint64_t>(n);
  }
  if (::fsync(out.get()) != 0)
    return spool_error("Recovery export unconfirmed; original retained: " + io::errno_text(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return os_error(errno);
  if (static_cast<std::uint64_t>(st.st_size) != copied) return spool_error("Recovery export changed; original retained");
  if (Status closed = out.close(); !closed.ok())
    return spool_error("Recovery export unconfirmed; original retained: " + closed.error().message);
  return {};
}

}  // namespace vexlo::recording_session
