/*
 * Describes a file as one line of text made of its identity and content digest, so a replaced file
 * or changed bytes give a different receipt. durable_write_checked_file builds one from the open
 * temporary and compares it with the one read back by path after publishing.
 */
#include "vexlo/core/file_receipt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"

namespace vexlo::fs {
namespace {

Error refused(const char* code) { return Error{code, code}; }

}  // namespace

std::string make_receipt(const FileIdentity& id, const std::string& sha256_hex) {
  return identity_text(id) + ":" + sha256_hex;
}

Result<std::string> read_file_receipt(const std::filesystem::path& path, std::uint64_t limit) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  std::string name = path.filename().native();
  if (!is_plain_name(name)) return refused(kReceiptRefused);
  VX_ASSIGN_OR_RETURN(UniqueFd dir, open_dir(parent));
  // O_NONBLOCK keeps a FIFO at this name from blocking the open; the type check below then refuses
  // it.
  int raw = ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (raw < 0) {
    // A link at the name is not the file the caller named.
    if (errno == ELOOP) return refused(kReceiptRefused);
    return io::from_errno(errno);
  }
  UniqueFd fd(raw);
  auto before = stat_fd(fd.get());
  if (!before.ok()) return refused(kReceiptIdentity);
  if (before->type != FileType::Regular || before->size > limit) return refused(kReceiptRefused);

  FileDigestOptions options;
  options.block_size = 64 * 1024;
  options.limit = limit;
  auto digest = digest_fd_hex(fd.get(), options);
  if (!digest.ok()) {
    // The size was within the limit at the first stat, so exceeding it now means the file grew
    // during the read.
    if (digest.error().code == kFileTooLarge) return refused(kReceiptChanged);
    return std::move(digest).error();
  }
  auto after = stat_fd(fd.get());
  if (!after.ok()) return refused(kReceiptIdentity);
  // Both stats use the same descriptor, so they show a write to this file during hashing, not a
  // replacement of its name.
  if (after->size != before->size || after->mtime_ns != before->mtime_ns) return refused(kReceiptChanged);
  return make_receipt(FileIdentity{after->dev, after->ino}, *digest);
}

}  // namespace vexlo::fs
