// The files of a package family's root: removal of stale entries, the repair
// of interrupted updates, the manifest and the deletion of a model.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/io_error.h"
#include "vexlo/models/model_lease.h"
#include "vexlo/models/model_package.h"

namespace vexlo::models {
namespace fs = std::filesystem;

namespace {

Error needs_recovery(const Error& error) { return package_needs_recovery(text_of_error(error)); }

// Every name is read before any is acted on.
Result<std::vector<std::string>> folder_names(DIR* dir) {
  // Takes over the open folder and closes it on success and on failure. Collecting first matters
  // because renaming or removing entries during a readdir walk can make it skip or repeat names.
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      // Saved at once, since closedir may change errno.
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return io::from_errno(err, "Read model directory entry");
      return names;
    }
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
}

// A set-aside model goes back when its new one never arrived, else it goes.
Status settle_previous(const fs::path& root, const std::string& name, std::string_view prefix) {
  // The rest of the name after the prefix is the model's own: with a prefix "old-", the entry
  // "old-abc" belongs to "abc".
  const fs::path model = root / name.substr(prefix.size());
  const fs::path entry = root / name;
  struct stat st {};
  if (::stat(model.c_str(), &st) != 0) {
    if (::rename(entry.c_str(), model.c_str()) != 0) return io::from_errno(errno, "Restore interrupted model update");
    return {};
  }
  // The model stands, so the swap got through and the set-aside copy is only a leftover.
  return remove_stale_model_path(entry);
}

Status write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take less than asked: if 60 of 100 bytes go out, the next round starts at 60
    // with 40 left. An interrupted call is repeated, and a result of 0 becomes EIO so the loop
    // cannot spin.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return io::from_errno(n == 0 ? EIO : errno, "Write model manifest");
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the caller renames the file, so the final name does not point at unwritten
  // text.
  if (::fsync(fd) != 0) return io::from_errno(errno, "Write model manifest");
  return {};
}

}  // namespace

// Makes renames and removals in the folder last through a crash. It is best effort: a failure to
// open or sync is not reported.
void sync_model_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

Status remove_stale_model_path(const fs::path& path) {
  struct stat own {};
  // lstat looks at the entry itself, so a link is not mistaken for the folder it points to. A
  // missing path counts as removed, which lets callers repeat a clean-up.
  if (::lstat(path.c_str(), &own) != 0) {
    if (errno == ENOENT) return {};
    return io::from_errno(errno, "Inspect stale model path before cleanup");
  }
  // A link goes as one entry; its target stays.
  if (!S_ISDIR(own.st_mode)) return remove_model_file(path, "Remove stale model file");
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return io::from_errno(ec.value(), "Remove stale model directory");
  return {};
}

Status restore_interrupted_packages(const fs::path& root, const ModelPackageFamily& family) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return needs_recovery(io::from_errno(ec.value(), "Create model directory"));
  DIR* dir = ::opendir(root.c_str());
  if (!dir) {
    // The folder may vanish between its creation and this call; then there is nothing to repair.
    if (errno == ENOENT) return {};
    return needs_recovery(io::from_errno(errno, "Read model directory"));
  }
  auto names = folder_names(dir);
  if (!names) return needs_recovery(names.error());
  for (const std::string& name : *names) {
    // Set-aside models are settled before any staging folder goes. An error ends the repair early,
    // and a later run picks up what is left, as each step depends only on the names still present.
    if (!name.starts_with(family.previous_prefix)) continue;
    if (auto settled = settle_previous(root, name, family.previous_prefix); !settled)
      return needs_recovery(settled.error());
  }
  for (const std::string& name : *names) {
    if (!name.starts_with(family.staging_prefix)) continue;
    if (auto removed = remove_stale_model_path(root / name); !removed) return needs_recovery(removed.error());
  }
  sync_model_folder(root);
  return {};
}

Status write_package_manifest(const fs::path& dir, const ModelPackageFamily& family, std::string_view text) {
  // Written beside the final file, because a rename replaces the old manifest in one step only
  // within the same file system. A leftover from a failed attempt is truncated on the next one.
  const fs::path partial = dir / (std::string(family.manifest_file) + ".partial");
  const fs::path final_path = dir / family.manifest_file;
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return io::from_errno(errno, "Create model manifest");
  Status written = write_all(fd, text);
  ::close(fd);
  // Checked after the close, so a failed write does not leak the descriptor.
  VX_TRY(written);
  if (::rename(partial.c_str(), final_path.c_str()) != 0) return io::from_errno(errno, "Publish model manifest");
  return {};
}

Status delete_model_package(const fs::path& root, std::string_view id, const ModelPackageFamily& family) {
  struct stat st {};
  // Returning here keeps a delete from creating the root, which the repair below would do.
  if (::stat(root.c_str(), &st) != 0) return {};
  // The repair has to come first. A set-aside copy left beside a deleted model would be renamed
  // back by the next repair, and the model would return.
  VX_TRY(restore_interrupted_packages(root, family));
  for (const std::string& name : {std::string(family.staging_prefix) + std::string(id), std::string(id)}) {
    if (auto removed = remove_stale_model_path(root / name); !removed) return needs_recovery(removed.error());
  }
  return {};
}

}  // namespace vexlo::models
