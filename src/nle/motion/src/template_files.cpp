#include "vexlo/nle/motion/template_files.h"

#include <fcntl.h>

#include <cerrno>

#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"

namespace vexlo::nle::motion {

bool is_safe_template_file_name(std::string_view name, const std::vector<std::string_view>& suffixes) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_';
    if (!plain) return false;
  }
  const std::string lower = ascii_lower(name);
  for (std::string_view suffix : suffixes)
    if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

Result<PlainFile> open_plain_file_no_follow(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO planted under a template's name from stalling
  // the open; the type check below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) return make_error(io::kSymlink, "not a regular file");
    return io::from_errno(errno);
  }
  PlainFile file{fs::UniqueFd(fd), {}};
  VX_ASSIGN_OR_RETURN(auto stat, fs::stat_fd(file.fd.get()));
  if (stat.type != fs::FileType::Regular) return make_error(io::kOther, "not a regular file");
  // Reads of a regular file never block; the flag only mattered for the open.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.stat = stat;
  return file;
}

}  // namespace vexlo::nle::motion
