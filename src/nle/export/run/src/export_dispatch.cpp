/*
 * Carries an export's resources from admission to cleanup: the update leases, a scratch folder
 * beside the destination, and the job that owns the child processes. admit_export_operation
 * creates the ExportDispatch, later steps fill it in through a slot, and an empty slot means the
 * export was already dispatched. clean_export_scratch takes the dispatch by value and stops at the
 * first failure, so the leases are completed only after the children are confirmed gone and the
 * folder is removed.
 */
#include "vexlo/nle/export/run/export_dispatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "vexlo/core/io_error.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::BackgroundJob;

namespace us = update_safety;

namespace {

// Together with the process id this keeps scratch names apart within one process; being atomic, it
// gives concurrent exports different numbers.
std::atomic<std::uint64_t> g_scratch_counter{1};

std::string os_text(int errnum) { return io::errno_text(errnum); }

// An absent lease counts as success. The lease is taken out of the optional first, so a second
// call finds nothing to complete.
Status complete_lease(std::optional<us::UpdateLease>& lease, std::string_view prefix) {
  if (!lease) return {};
  us::UpdateLease taken = std::move(*lease);
  lease.reset();
  auto done = us::complete_update_lease(std::move(taken), false);
  if (!done.ok()) return export_error(us::error_message_text(prefix, done.error()));
  return {};
}

// Lists the folder's entries; every one must be a plain file, at most 512.
Result<std::vector<std::string>> scratch_files(int dir) {
  // A separate descriptor, because closedir closes the one it was given and the caller still needs
  // dir for deleting.
  const int listing_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return export_error(os_text(errno));
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    // close may change errno, so the cause is saved first.
    const int e = errno;
    ::close(listing_fd);
    return export_error(os_text(e));
  }
  std::vector<std::string> files;
  Status failure;
  for (;;) {
    // readdir returns null both at the end and on error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      if (errno != 0) failure = export_error(os_text(errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      failure = export_error(os_text(errno));
      break;
    }
    // Tested before the name is added, so exactly kScratchEntryLimit files pass and one more is
    // refused. Links are not followed above, so a symbolic link is refused too.
    if (files.size() >= kScratchEntryLimit || !S_ISREG(st.st_mode)) {
      failure = export_error("Unexpected export scratch contents; recovery required");
      break;
    }
    files.push_back(name);
  }
  ::closedir(listing);
  VX_TRY(failure);
  return files;
}

}  // namespace

// Deletes the folder and the plain files in it, never descending into a subfolder. Work goes
// through open descriptors, so renaming a parent folder midway does not redirect the deletion.
Status remove_export_scratch_folder(const std::filesystem::path& folder) {
  const std::string parent = folder.parent_path().string();
  fs::UniqueFd parent_fd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return export_error("Inspect export scratch: " + os_text(errno));
  const std::string name = folder.filename().string();
  struct stat st {};
  if (::fstatat(parent_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return export_error("Inspect export scratch: " + os_text(errno));
  if (!S_ISDIR(st.st_mode)) return export_error("Export scratch identity changed");
  fs::UniqueFd dir(::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return export_error(os_text(errno));
  struct stat opened {};
  // Device and inode must match the entry inspected above, which shows that the folder opened is
  // the same one and was not swapped in between.
  if (::fstat(dir.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
    return export_error("Export scratch identity changed");
  // The whole listing is checked before the first deletion, so one unexpected entry leaves every
  // file in place.
  VX_ASSIGN_OR_RETURN(std::vector<std::string> files, scratch_files(dir.get()));
  for (const std::string& file : files)
    if (::unlinkat(dir.get(), file.c_str(), 0) != 0 && errno != ENOENT)
      return export_error("Remove export scratch file: " + os_text(errno));
  // Succeeds only on an empty folder, so a file that arrived after the listing makes this fail
  // instead of being lost.
  if (::unlinkat(parent_fd.get(), name.c_str(), AT_REMOVEDIR) != 0)
    return export_error("Remove export scratch folder: " + os_text(errno));
  return {};
}

Error export_error(std::string text) { return make_error(kExportErrorCode, std::move(text)); }

Result<ExportDispatch> admit_export_operation(const us::UpdateSafety& safety) {
  auto lease = safety.begin_update_lease(us::TaskKind::Export, kExportOperationLabel);
  if (!lease.ok()) return export_error(us::error_message_text("NLE export admission", lease.error()));
  us::UpdateLease held = std::move(lease).value();
  // A lease that was granted but cannot be put to running is released before the error is
  // returned.
  if (auto ran = us::run_under_update_lease(held); !ran.ok()) {
    (void)us::release_update_lease(std::move(held));
    return export_error(us::error_message_text("NLE export admission", ran.error()));
  }
  return ExportDispatch(safety, std::move(held));
}

Result<std::filesystem::path> create_export_scratch_dir(ExportDispatchSlot& slot,
                                                        const std::filesystem::path& destination,
                                                        std::string_view extension) {
  if (!slot) return export_error(std::string(kExportAlreadyDispatched));
  if (slot->scratch_folder) return export_error("Export scratch already created");
  const std::filesystem::path parent = destination.parent_path();
  // A bare name such as "clip.mp4" has no parent and is refused.
  if (parent.empty()) return export_error("Export destination has no parent");
  for (int attempt = 0; attempt < kScratchNameAttempts; ++attempt) {
    // With process id 4321 and counter 7 the name is the prefix followed by "4321-7".
    const std::string name = std::string(kScratchPrefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(g_scratch_counter.fetch_add(1));
    const std::filesystem::path folder = parent / name;
    // mkdir both tests and reserves the name in one step. EEXIST moves on to the next number; any
    // other error ends the attempts.
    if (::mkdir(folder.c_str(), 0700) == 0) {
      // Recorded only once the folder has been made here, so cleanup never removes one that
      // already existed. The file path returned below is not created yet.
      slot->scratch_folder = folder;
      return folder / ("render.partial." + std::string(extension));
    }
    if (errno != EEXIST) {
      // A folder that takes no file or a full disk is the person's to mend
      // by choosing another place: the page tells it by the cause.
      const int failed = errno;
      Error error = export_error("Create export scratch: " + os_text(failed));
      if (std::string_view cause = cause_of_errno(failed); !cause.empty())
        error.detail = ErrorDetail::of(NamedCause{std::string(cause)});
      return error;
    }
  }
  return export_error("Unable to reserve export scratch");
}

Status clean_export_scratch(ExportDispatch dispatch) {
  // With no owner bound there are no children to wait for, and cleaning goes ahead.
  if (dispatch.cleanup_owner && !dispatch.cleanup_owner->children_confirmed())
    return export_error("Export child cleanup is unconfirmed");
  if (dispatch.scratch_folder) {
    const std::filesystem::path folder = *std::exchange(dispatch.scratch_folder, std::nullopt);
    VX_TRY(remove_export_scratch_folder(folder));
  }
  VX_TRY(complete_lease(dispatch.destination_lease, "Export writer completion"));
  VX_TRY(complete_lease(dispatch.operation_lease, "Export task completion"));
  return {};
}

Status bind_export_cleanup_owner(ExportDispatchSlot& slot, std::shared_ptr<BackgroundJob> job) {
  if (!slot) return export_error(std::string(kExportAlreadyDispatched));
  if (slot->cleanup_owner) return export_error("Export cleanup owner already bound");
  slot->cleanup_owner = std::move(job);
  return {};
}

// Replaces what follows the last dot: "render.partial.mp4" with suffix "d3d11-concat.txt" gives
// "render.partial.d3d11-concat.txt". A name without a dot gets one before the suffix.
std::filesystem::path with_work_suffix(const std::filesystem::path& path, std::string_view suffix) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name + "." : name.substr(0, dot + 1);
  return path.parent_path() / (stem + std::string(suffix));
}

// Returns the part files in order and then the list file, so two parts give three paths and zero
// parts only the list.
std::vector<std::filesystem::path> compositor_concat_list_path(const std::filesystem::path& path, std::uint32_t parts) {
  std::vector<std::filesystem::path> out;
  for (std::uint32_t i = 0; i < parts; ++i) out.push_back(with_work_suffix(path, "d3d11-part-" + std::to_string(i) + ".mp4"));
  out.push_back(with_work_suffix(path, "d3d11-concat.txt"));
  return out;
}

void set_scratch_counter_for_test(std::uint64_t next) { g_scratch_counter.store(next); }

}  // namespace vexlo::nle::export_run
