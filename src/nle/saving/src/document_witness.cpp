/*
 * Produces the values by which a document and its file can be compared around an update: id and
 * revision, serialized text, a SHA-256 digest of the bytes on disk, and a canonical destination.
 * Both digest readers share one bounded loop, and serialization keeps to the same byte limit. No
 * state is held between calls. Failures come back as refusals or I/O errors, except that a missing
 * file is a normal, empty answer.
 */
#include "vexlo/nle/saving/document_witness.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "vexlo/core/unique_fd.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/platform/system_error.h"
#include "vexlo/update_safety/identities.h"

namespace vexlo::nle::saving {

using vexlo::nle::packages::as_document_integer;
using vexlo::nle::packages::package_document_text;

namespace {

// Hashes at most the limit and one byte more from the handle's position.
Result<Sha256Digest> hash_bounded(int fd) {
  Hasher hasher(DigestKind::Sha256);
  std::uint64_t total = 0;
  // The 256 KiB chunk lives on the heap to keep it off the thread's stack.
  std::unique_ptr<char[]> buffer(new char[256 * 1024]);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), 256 * 1024);
    if (n < 0) {
      // A signal can interrupt read before it delivers data; trying again loses nothing.
      if (errno == EINTR) continue;
      return refuse(IoFault::os(errno).message_text());
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Counted while reading, so a file that grows meanwhile is still stopped. A total equal to the
    // limit passes; one byte more is refused before that chunk is hashed.
    if (total > kUpdateByteLimit) return refuse(kFileTooLarge);
    hasher.update(buffer.get(), static_cast<std::size_t>(n));
  }
  const std::string raw = hasher.finish();
  Sha256Digest digest{};
  // Relies on finish() giving raw bytes, 32 for SHA-256; hex text would be twice as long and would
  // not fit.
  std::copy(raw.begin(), raw.end(), digest.begin());
  return digest;
}

// The error carries the call's errno (platform::system_error_number).
Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return platform::system_error(errno);
  std::filesystem::path out(resolved);
  ::free(resolved);
  return out;
}

}  // namespace

Result<UpdateIdentity> read_nle_update_identity(const json::Value& document) {
  if (!document.is_object()) return refuse(kDocumentId);
  auto id = document.find("id");
  // The type test must stay ahead of get_ref, which reads the value as a string.
  if (id == document.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
    return refuse(kDocumentId);
  auto revision = document.find("revision");
  if (revision == document.end()) return refuse(kDocumentRevision);
  auto value = as_document_integer(*revision);
  if (!value) return refuse(kDocumentRevision);
  return UpdateIdentity{id->get<std::string>(), *value};
}

Result<std::string> serialize_nle_document(const json::Value& document) {
  std::string text = package_document_text(document);
  // Measured in bytes against the limit hash_bounded uses, so text accepted here is not too large
  // to be hashed once written unchanged.
  if (text.size() > kUpdateByteLimit) return refuse(kDocumentTooLarge);
  return text;
}

Result<std::optional<Sha256Digest>> read_nle_update_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // An empty optional inside a successful result means there is no file; other open errors are
    // refusals, so the two can't be confused.
    if (errno == ENOENT) return std::optional<Sha256Digest>();
    return refuse(IoFault::os(errno).message_text());
  }
  // Owns the descriptor from here on, so it is closed on refusal as well as on success.
  fs::UniqueFd held(fd);
  VX_ASSIGN_OR_RETURN(Sha256Digest digest, hash_bounded(fd));
  return std::optional<Sha256Digest>(digest);
}

// Rewinds first, so the digest covers the whole file wherever the caller left the offset. The
// descriptor stays open and the caller's, with its position moved by the reading.
Result<Sha256Digest> read_nle_update_handle(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return refuse(IoFault::os(errno).message_text());
  return hash_bounded(fd);
}

Result<ResolvedDestination> split_destination_path(const std::filesystem::path& path) {
  auto whole = real_path(path);
  std::filesystem::path canonical;
  if (whole.ok()) {
    canonical = std::move(whole).value();
  } else {
    const int errnum = platform::system_error_number(whole.error());
    // Only a missing path falls back to its parent. Other failures, such as denied access or a
    // link loop, are returned with their own errno.
    if (errnum != ENOENT) return io_fault_error(IoFault::os(errnum));
    const std::filesystem::path name = path.filename();
    // Unlike split_nle_document_path, a missing path with a trailing slash is refused here, since
    // its filename is empty.
    if (name.empty() || name == "." || name == "..")
      return io_fault_error(IoFault::custom("InvalidInput", "missing filename"));
    std::filesystem::path parent = path.parent_path();
    if (parent.empty()) {
      if (path.is_absolute()) return io_fault_error(IoFault::custom("InvalidInput", "missing parent"));
      // A bare name is taken from the working directory: a missing clip in /work becomes
      // /work/clip.
      parent = ".";
    }
    auto resolved_parent = real_path(parent);
    if (!resolved_parent.ok()) return io_fault_error(IoFault::os(platform::system_error_number(resolved_parent.error())));
    canonical = std::move(resolved_parent).value() / name;
  }
  return ResolvedDestination{canonical.string(), canonical};
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Both sides get the same 0, so the path strings are all that can differ between them.
  return update_safety::OwnedResource(a.string(), 0).same_resource(update_safety::OwnedResource(b.string(), 0));
}

}  // namespace vexlo::nle::saving
