#include "vexlo/recording_session/quick_output_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "vexlo/media/media_files.h"

namespace vexlo::recording_session {

namespace {

Error code(const char* c) { return make_error(c, ""); }

// Opens the file for a hold. There are no share modes here: a read lease,
// which the kernel grants only while no descriptor anywhere has the file
// open for writing, proves that no writer is active. The lease is given
// back at once, since keeping it would stall the next writer and signal
// this process; later changes are caught by verification instead.
Result<fs::UniqueFd> open_for_hold(const std::string& path) {
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return code(kQuickOutputHold);
  if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
  } else if (errno == EAGAIN || errno == EBUSY) {
    return code(kQuickOutputHold);  // open for writing elsewhere
  }
  // Other refusals (a file system without leases, a file of another owner)
  // leave the check to verification.
  return fd;
}

Result<std::uint64_t> length_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return code(kQuickOutputMetadata);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<std::string> identity_of(int fd) { return media::media_file_identity(fd); }

// The new descriptor's identity, length and content against the expected.
Status check_same_file(int fd, const std::string& identity, std::uint64_t length, const Sha256Digest* digest) {
  VX_ASSIGN_OR_RETURN(const std::string id, identity_of(fd));
  if (id != identity) return code(kQuickOutputChanged);
  VX_ASSIGN_OR_RETURN(const std::uint64_t now, length_of(fd));
  if (now != length) return code(kQuickOutputChanged);
  if (digest) {
    VX_ASSIGN_OR_RETURN(const Sha256Digest d, hash_quick_output_content(fd, length));
    if (d != *digest) return code(kQuickOutputChanged);
  }
  return {};
}

}  // namespace

Result<Sha256Digest> hash_quick_output_content(int fd, std::uint64_t expected) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return code(kQuickOutputRead);
  constexpr std::size_t kBuffer = 65'536;
  std::vector<char> buffer(kBuffer);
  Hasher hasher(DigestKind::Sha256);
  std::uint64_t done = 0;
  while (done < expected) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, expected - done));
    const ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return code(kQuickOutputRead);
    }
    if (n == 0) return code(kQuickOutputChanged);  // shorter than held
    hasher.update(buffer.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  char extra = 0;
  ssize_t n;
  do n = ::read(fd, &extra, 1);
  while (n < 0 && errno == EINTR);
  if (n < 0) return code(kQuickOutputRead);
  if (n > 0) return code(kQuickOutputChanged);  // longer than held
  const std::string raw = hasher.finish();
  Sha256Digest digest{};
  std::memcpy(digest.data(), raw.data(), std::min(raw.size(), digest.size()));
  return digest;
}

Result<HeldQuickOutput> hold_quick_output(const media::FinishedOutput& finished, const std::string& final_path,
                                          media::MediaKind kind) {
  VX_ASSIGN_OR_RETURN(media::VerifiedOutput verified, media::check_staged_output_identity(finished, final_path, kind));
  VX_ASSIGN_OR_RETURN(const std::string identity, identity_of(verified.reader.get()));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd fresh, open_for_hold(final_path));
  VX_TRY(media::verify_final_media_path(fresh.get(), final_path));
  VX_TRY(check_same_file(fresh.get(), identity, verified.length, nullptr));
  VX_ASSIGN_OR_RETURN(const Sha256Digest digest, hash_quick_output_content(fresh.get(), verified.length));
  HeldQuickOutput held;
  held.path = final_path;
  held.kind = kind;
  held.identity = identity;
  held.handle = std::move(verified.reader);
  held.length = verified.length;
  held.sha256 = digest;
  return held;
}

Result<HeldQuickOutput> rehold_quick_output(const HeldQuickOutput& held) {
  VX_TRY(media::verify_final_media_path(held.handle.get(), held.path));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd fresh, open_for_hold(held.path));
  VX_TRY(media::verify_final_media_path(fresh.get(), held.path));
  VX_TRY(check_same_file(fresh.get(), held.identity, held.length, &held.sha256));
  HeldQuickOutput copy;
  copy.path = held.path;
  copy.kind = held.kind;
  copy.identity = held.identity;
  copy.handle = std::move(fresh);
  copy.length = held.length;
  copy.sha256 = held.sha256;
  return copy;
}

Status verify_quick_output(const HeldQuickOutput& held) {
  VX_TRY(media::verify_final_media_path(held.handle.get(), held.path));
  return check_same_file(held.handle.get(), held.identity, held.length, &held.sha256);
}

}  // namespace vexlo::recording_session
