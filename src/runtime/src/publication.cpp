/*
 * Puts finished files in place without replacing anything, and answers questions about
 * destinations. Publishing writes and syncs a temporary file in the destination's own directory,
 * links it to the final name, then removes the temporary name. Failures carry a code and a flag
 * telling whether the call's own temporary file is known to be gone. The other functions make
 * unique temporary names, compare an existing file with expected bytes, and split a path into
 * directory, name and a canonical key. One process-wide counter feeds both kinds of temporary
 * name.
 */
#include "vexlo/runtime/publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "vexlo/core/file_at.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"

namespace vexlo::runtime {
namespace {

std::atomic<std::uint64_t> publication_sequence{1};

// Trailing slashes are dropped first: "/a/b/" gives "/a" and "/b" gives "/". A bare "b" gives an
// empty string, which publishing rejects.
std::string parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

// Unlike parent_of, this keeps trailing slashes in play, so "/a/b/" gives an empty name.
std::string leaf_of(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

PublicationFailure failure(std::string code, const Error* error, bool confirmed) {
  if (error) code += ": " + error->message;
  return PublicationFailure{std::move(code), confirmed};
}

Error text_error(std::string text) { return Error{text, text}; }

}  // namespace

Result<std::string> publication_temp_name(std::string_view prefix, std::string_view extension) {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0)
    return text_error("PUBLICATION_CLOCK_UNAVAILABLE");
  // A failed exchange reloads seq, so the limit is checked again on each try and the counter is
  // not wrapped to zero here.
  std::uint64_t seq = publication_sequence.load();
  do {
    if (seq == UINT64_MAX) return text_error("PUBLICATION_ID_EXHAUSTED");
  } while (!publication_sequence.compare_exchange_weak(seq, seq + 1));
  // Nanoseconds since the epoch, computed in 128 bits so that no tv_sec can overflow: 5 s and 7 ns
  // give 5000000007. The digits are produced by hand because std::to_string has no overload for
  // this type.
  const unsigned __int128 nanos = static_cast<unsigned __int128>(now.tv_sec) * 1000000000u + now.tv_nsec;
  std::string digits;
  unsigned __int128 rest = nanos;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    rest /= 10;
  } while (rest != 0);
  return std::string(prefix) + "-" + digits + "-" + std::to_string(::getpid()) + "-" + std::to_string(seq) + "." +
         std::string(extension);
}

PublicationResult publish_bytes_exclusive(std::string_view destination, std::string_view bytes) {
  const std::string parent = parent_of(destination);
  const std::string name = leaf_of(destination);
  if (parent.empty() || !fs::is_plain_name(name)) return failure("PUBLICATION_NO_PARENT", nullptr, true);
  const std::uint64_t seq = publication_sequence.fetch_add(1);
  const std::string temp = ".vexlo-publication-" + std::to_string(::getpid()) + "-" + std::to_string(seq) + ".tmp";

  auto dir = fs::open_dir(parent);
  if (!dir.ok()) return failure("PUBLICATION_STAGE", &dir.error(), true);
  if (fs::stat_at(dir->get(), temp).ok()) return failure("PUBLICATION_TEMP_COLLISION", nullptr, true);

  // Staging in the destination's directory keeps both names on one file system, which a hard link
  // requires.
  auto file = fs::create_new_at(dir->get(), temp, 0644);
  if (!file.ok()) return failure("PUBLICATION_STAGE", &file.error(), true);
  Status written = fs::write_all(file->get(), bytes);
  // The content is synced before the link, so the final name is not given to data whose write has
  // not been confirmed. release() hands the descriptor over, so it is not closed a second time.
  if (written.ok()) written = fs::sync_fd(file->get());
  if (written.ok() && ::close(file->release()) != 0) written = io::from_errno(errno);
  if (!written.ok()) {
    Status removed = fs::unlink_at(dir->get(), temp);
    // A temporary name that is already missing counts as removed.
    return failure("PUBLICATION_STAGE", &written.error(), removed.ok() || io::is_not_found(removed.error()));
  }

  // The destination becomes a second name of the finished file: a link is
  // refused over an existing name, so nothing is ever replaced, and it is
  // the one step that makes the whole content appear there. The temporary
  // name goes either way; while it may still be there, the caller must
  // not take the publication as finished and clean.
  Status linked = ::linkat(dir->get(), temp.c_str(), dir->get(), name.c_str(), 0) == 0 ? Status{} : io::from_errno(errno);
  Status removed = fs::unlink_at(dir->get(), temp);
  // Checked before the link result, so this code can be returned whether or not the destination
  // was created.
  if (!removed.ok()) return failure("PUBLICATION_CLEANUP_UNCONFIRMED", &removed.error(), false);
  if (!linked.ok()) return failure("PUBLICATION_CREATE", &linked.error(), true);
  return std::nullopt;
}

// True means identical content and false means nothing exists at the path. Everything else,
// including different content, is an error.
Result<bool> existing_publication_matches(std::string_view destination, std::string_view bytes) {
  struct stat st {};
  if (::lstat(std::string(destination).c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return io::from_errno(errno);
  }
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size())
    return text_error("PUBLICATION_EXISTING_ASSET_MISMATCH");
  // The path may change after the lstat: O_NOFOLLOW refuses a link put there since, and O_NONBLOCK
  // keeps a FIFO from blocking the open.
  int fd = ::open(std::string(destination).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return io::from_errno(errno);
  fs::UniqueFd held(fd);
  // The spare byte reveals a file that grew after the size check: with 10 bytes expected, reading
  // 11 is a mismatch.
  std::string content(bytes.size() + 1, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io::from_errno(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != bytes.size() || std::string_view(content.data(), got) != bytes)
    return text_error("PUBLICATION_EXISTING_ASSET_MISMATCH");
  return true;
}

Result<DestinationParts> split_destination_path(std::string_view destination) {
  std::error_code ec;
  std::filesystem::path path(destination);
  if (!path.has_filename()) return io::other("missing filename");
  std::string name = path.filename().string();
  // A bare file name is taken relative to the current directory. The parent must exist, or
  // canonical fails.
  std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  auto canonical_parent = std::filesystem::canonical(parent, ec);
  if (ec) return io::from_errno(ec.value());
  // If the file resolves, the key is its real path with links followed; otherwise it is the
  // canonical parent plus the name. With link.mp4 pointing to real.mp4 in /data, the name stays
  // link.mp4 and the key is /data/real.mp4.
  auto existing = std::filesystem::canonical(path, ec);
  std::string key = ec ? (canonical_parent / name).string() : existing.string();
  return DestinationParts{canonical_parent.string(), std::move(name), std::move(key)};
}

}  // namespace vexlo::runtime
