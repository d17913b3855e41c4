/*
 * Puts document, checkpoint and journal files on disk for a package, with each group of writes
 * done under the package's recovery lock. Whole files are replaced atomically, while the journal
 * grows by one line per append and is emptied once a checkpoint or saved project holds the
 * document. Failures keep their own text and, where known, a cause the page can act on. The lock
 * covers one call only, so a sequence of calls is not atomic.
 */
#include "vexlo/nle/saving/write_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/refusal_cause.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/packages/recovery_lock.h"

namespace vexlo::nle::saving {

using vexlo::nle::packages::acquire_project_recovery_lock;
using vexlo::nle::packages::checkpoint_file_name;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::journal_record_text;
using vexlo::nle::packages::kCheckpointFolder;
using vexlo::nle::packages::kJournalFile;
using vexlo::nle::packages::kProjectFileName;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::package_document_text;
using vexlo::nle::packages::sweep_package_temporaries;
using vexlo::nle::packages::write_package_file_atomically;

namespace {

std::string system_error_text(int errnum) { return IoFault::os(errnum).message_text(); }

// A refusal whose text is the failure's own, with the cause the page tells
// it by (a full disk keeps the person's edits and writes them again).
Error refuse_caused(std::string text, std::string_view cause) {
  Error error = refuse(std::move(text));
  // Without a known cause the detail stays unset, and the page has only the text to go by.
  if (!cause.empty()) error.detail = ErrorDetail::of(NamedCause{std::string(cause)});
  return error;
}

Error refuse_errno(int errnum) { return refuse_caused(system_error_text(errnum), cause_of_errno(errnum)); }

Error refuse_beneath(const Error& beneath) { return refuse_caused(beneath.message, cause_of_error(beneath)); }

// The lock object and its guard are locals here, so they last until the step has returned its
// result. If either cannot be had, the step does not run at all.
template <class Step>
auto under_recovery_lock(const std::filesystem::path& package, Step&& step) -> decltype(step()) {
  auto lock = acquire_project_recovery_lock(package);
  if (!lock.ok()) return refuse_beneath(lock.error());
  auto guard = (*lock)->lock();
  if (!guard.ok()) return refuse_beneath(guard.error());
  return step();
}

Status replace_whole(const std::filesystem::path& target, std::string_view bytes) {
  if (auto written = write_package_file_atomically(target, bytes); !written.ok()) return refuse_beneath(written.error());
  return {};
}

// Cuts the file back to just after its last line feed when it does not end
// in one.
Status cut_torn_tail(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse_errno(errno);
  off_t end = st.st_size;
  if (end == 0) return {};
  char last = 0;
  if (::pread(fd, &last, 1, end - 1) != 1) return refuse_errno(errno);
  if (last == '\n') return {};
  char block[4096];
  off_t keep = 0;
  // Scans backwards in blocks: a 5000-byte file is read from 904 to 5000, then from 0 to 904. Zero
  // can stand for "not found" because a line feed that is found gives a length of at least 1.
  for (off_t pos = end; pos > 0 && keep == 0;) {
    const off_t from = pos > static_cast<off_t>(sizeof block) ? pos - static_cast<off_t>(sizeof block) : 0;
    const ssize_t n = ::pread(fd, block, static_cast<std::size_t>(pos - from), from);
    if (n < 0) {
      // The position has not moved yet, so an interrupted read tries the same block again.
      if (errno == EINTR) continue;
      return refuse_errno(errno);
    }
    for (ssize_t i = n; i > 0; --i)
      if (block[i - 1] == '\n') {
        keep = from + i;
        break;
      }
    pos = from;
  }
  if (::ftruncate(fd, keep) != 0) return refuse_errno(errno);
  return {};
}

// A write may take only part of the bytes, so the rest is offered again until none is left. A
// write of zero bytes becomes an I/O error, as repeating it could loop forever.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse_errno(errno);
    }
    if (n == 0) return refuse_errno(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> write_recovery_checkpoint(const std::filesystem::path& package, std::uint64_t revision,
                                                  std::string_view bytes) {
  return under_recovery_lock(package, [&]() -> Result<std::string> {
    sweep_package_temporaries(package);
    const std::filesystem::path checkpoint = package / kCheckpointFolder / checkpoint_file_name(revision);
    // The checkpoint must be in place before the journal is emptied. A stop between the two leaves
    // the new checkpoint beside the old journal, whereas the reverse order could lose the
    // journal's edits with nothing to replace them.
    VX_TRY(replace_whole(checkpoint, bytes));
    VX_TRY(replace_whole(package / kJournalFile, ""));
    return checkpoint.string();
  });
}

Status write_saved_project_and_reset_journal(const std::filesystem::path& project_file,
                                                 const std::filesystem::path& journal_file,
                                                 const json::Value& document) {
  return under_recovery_lock(project_file.parent_path(), [&]() -> Status {
    sweep_package_temporaries(project_file.parent_path());
    // The project comes first for the same reason as a checkpoint: if its write fails, the journal
    // keeps its records.
    VX_TRY(replace_whole(project_file, package_document_text(document)));
    return replace_whole(journal_file, "");
  });
}

// Leaves the journal as it is, unlike the saving step above.
Status write_project_file(const std::filesystem::path& package, const json::Value& document) {
  return under_recovery_lock(package, [&]() -> Status {
    sweep_package_temporaries(package);
    return replace_whole(package / kProjectFileName, package_document_text(document));
  });
}

Status append_recovery_journal_line(const std::filesystem::path& package, std::uint64_t revision,
                                        const json::Value& patches) {
  if (!patches.is_array()) return refuse("NLE recovery patches must be an array");
  auto normalized = normalize_nle_package_path(package);
  if (!normalized.ok()) return refuse_beneath(normalized.error());
  if (auto layout = create_nle_package_layout(*normalized); !layout.ok()) return refuse_beneath(layout.error());
  std::string line = journal_record_text(patches, revision);
  line += '\n';
  return under_recovery_lock(*normalized, [&]() -> Status {
    const std::filesystem::path journal = *normalized / kJournalFile;
    struct stat found {};
    // Has to be asked before the open, which creates a missing journal and so hides whether it was
    // there.
    const bool existed = ::stat(journal.c_str(), &found) == 0;
    // Append mode puts the line at the current end of the file, even after the tail was cut; read
    // access is needed to look for that tail.
    const int fd = ::open(journal.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return refuse_errno(errno);
    fs::UniqueFd held(fd);
    VX_TRY(cut_torn_tail(fd));
    struct stat before {};
    // This size, taken after the cut, is the point to return to. If a 120-byte journal is cut to
    // 100 and the append fails partway, it goes back to 100, not 120.
    if (::fstat(fd, &before) != 0) return refuse_errno(errno);
    // One write: a crash leaves the whole line, a part of it (cut by the
    // next append), or nothing. A line that failed (a full disk) is cut at
    // once, and a journal it created goes again, so the journal reads as
    // its owner last recorded it.
    Status written = write_all(fd, line);
    // A line that was written but could not be synced counts as failed and is cut off again like a
    // partial one.
    if (written.ok() && ::fdatasync(fd) != 0) written = refuse_errno(errno);
    if (written.ok()) return written;
    (void)!::ftruncate(fd, before.st_size);
    if (!existed && before.st_size == 0) (void)::unlink(journal.c_str());
    return written;
  });
}

}  // namespace vexlo::nle::saving
