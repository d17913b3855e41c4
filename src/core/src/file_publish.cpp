#include "vexlo/core/file_publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vexlo/core/file_at.h"
#include "vexlo/core/ids.h"
#include "vexlo/core/io_error.h"

namespace vexlo::fs {
namespace {

SequenceCounter g_delete_sequence{1};

Error bad_name(std::string_view name) {
  return Error{io::kInvalidInput, "Invalid file name: \"" + std::string(name) + "\""};
}

// After a rename the new entry exists in the page cache only; flushing the
// folder(s) makes it survive a power loss. The file itself was flushed by the
// writer before.
Status sync_folders(int from_dir, int to_dir) {
  if (auto st = sync_fd(to_dir); !st.ok()) {
    return Error{kPublishedUnflushed, "The published file's folder could not be flushed: " + st.error().message};
  }
  if (from_dir != to_dir) {
    if (auto st = sync_fd(from_dir); !st.ok()) {
      return Error{kPublishedUnflushed, "The source folder could not be flushed: " + st.error().message};
    }
  }
  return ok_status();
}

bool no_renameat2_support(int errnum) { return errnum == EINVAL || errnum == ENOSYS || errnum == EOPNOTSUPP; }

}  // namespace

bool is_published_failure(const Error& error) {
  return error.code == kPublishedUnflushed || error.code == kPublishedSourceLeft;
}

Status publish_replace_at(int from_dir, std::string_view from, int to_dir, std::string_view to) {
  if (!is_plain_name(from)) return bad_name(from);
  if (!is_plain_name(to)) return bad_name(to);
  if (::renameat(from_dir, std::string(from).c_str(), to_dir, std::string(to).c_str()) != 0)
    return io::from_errno(errno);
  return sync_folders(from_dir, to_dir);
}

Status publish_no_replace_at(int from_dir, std::string_view from, int to_dir, std::string_view to) {
  if (!is_plain_name(from)) return bad_name(from);
  if (!is_plain_name(to)) return bad_name(to);
  std::string from_s(from), to_s(to);
  if (::renameat2(from_dir, from_s.c_str(), to_dir, to_s.c_str(), RENAME_NOREPLACE) == 0)
    return sync_folders(from_dir, to_dir);
  int err = errno;
  if (!no_renameat2_support(err)) return io::from_errno(err);
  // A file system without RENAME_NOREPLACE: a hard link refuses an existing
  // name just the same.
  return publish_no_replace_by_link_at(from_dir, from, to_dir, to);
}

Status publish_no_replace_by_link_at(int from_dir, std::string_view from, int to_dir, std::string_view to) {
  if (!is_plain_name(from)) return bad_name(from);
  if (!is_plain_name(to)) return bad_name(to);
  std::string from_s(from), to_s(to);
  if (::linkat(from_dir, from_s.c_str(), to_dir, to_s.c_str(), 0) != 0) return io::from_errno(errno);
  if (::unlinkat(from_dir, from_s.c_str(), 0) != 0 && errno != ENOENT) {
    const int err = errno;
    (void)sync_fd(to_dir);  // the new name should last even so
    return Error{kPublishedSourceLeft,
                 "The file was published but its temporary name could not be removed: " + io::errno_text(err)};
  }
  return sync_folders(from_dir, to_dir);
}

Result<DeleteOutcome> delete_if_identity_at(int dir, std::string_view name, const FileIdentity& expected) {
  if (!is_plain_name(name)) return bad_name(name);
  auto before = stat_at(dir, name);
  if (!before.ok()) {
    if (io::is_not_found(before.error())) return DeleteOutcome::Gone;
    return std::move(before).error();
  }
  if (FileIdentity{before->dev, before->ino} != expected) return DeleteOutcome::Mismatch;

  // Move the name aside first and check what was moved: between the check
  // above and an unlink someone could put another file at the name, and that
  // file must not be the one removed.
  std::string name_s(name);
  std::string aside;
  for (;;) {
    aside = ".vexlo-delete-" + std::to_string(current_pid()) + "-" +
            std::to_string(g_delete_sequence.take_wrapping()) + ".tmp";
    if (::renameat2(dir, name_s.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) break;
    int err = errno;
    if (err == EEXIST) continue;
    if (err == ENOENT) return DeleteOutcome::Gone;
    if (no_renameat2_support(err)) {
      // No atomic move-aside here: the check above is the best available.
      if (::unlinkat(dir, name_s.c_str(), 0) != 0) {
        if (errno == ENOENT) return DeleteOutcome::Gone;
        return io::from_errno(errno);
      }
      return DeleteOutcome::Deleted;
    }
    return io::from_errno(err);
  }
  auto moved = identity_at(dir, aside);
  if (moved.ok() && *moved == expected) {
    if (::unlinkat(dir, aside.c_str(), 0) != 0 && errno != ENOENT) return io::from_errno(errno);
    (void)sync_fd(dir);
    return DeleteOutcome::Deleted;
  }
  // Not our file after all: give the name back, never over a newer file.
  if (::renameat2(dir, aside.c_str(), dir, name_s.c_str(), RENAME_NOREPLACE) != 0) {
    return Error{"FILE_DELETE_RESTORE_FAILED", "A file that replaced \"" + name_s +
                                                   "\" was moved aside to \"" + aside +
                                                   "\" and could not be moved back: " + io::errno_text(errno)};
  }
  return DeleteOutcome::Mismatch;
}

}  // namespace vexlo::fs
