/*
 * Moves a finished export to its destination through open folder descriptors and confirms what
 * arrived there. If the replacing move fails without publishing, it tries to keep the export under
 * a numbered name beside the destination, and failing that leaves it at its source path. Both
 * fallbacks still return an error text, so the caller reports a failure that says where the file
 * is.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/export/run/export_publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::nle::export_run {

namespace {

constexpr int kSiblingAttempts = 9999;

// A bare file name has an empty parent, which stands for the current directory.
fs::UniqueFd open_folder(const std::filesystem::path& file) {
  const std::string parent = file.parent_path().string();
  return fs::UniqueFd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The published name must be a plain file of the verified size.
std::optional<std::string> check_published(const std::filesystem::path& destination, off_t size) {
  // lstat does not follow links, so a symbolic link at the destination fails the check even if its
  // target has the right size.
  struct stat st {};
  if (::lstat(destination.c_str(), &st) != 0) return "Verify published media: " + io::errno_text(errno);
  const off_t found = S_ISREG(st.st_mode) ? st.st_size : 0;
  if (!S_ISREG(st.st_mode) || st.st_size != size)
    return "Published media verification failed: expected " + std::to_string(size) + " bytes, found " +
           std::to_string(found);
  return std::nullopt;
}

}  // namespace

// For clip.mp4 this tries "clip (1).mp4", then "clip (2).mp4", up to 9999. Only ENOENT counts as
// free; any other lstat error skips the name. The answer can be outdated as soon as it is
// returned, so the caller must publish without replacing.
std::optional<std::filesystem::path> free_sibling_name(const std::filesystem::path& destination) {
  const std::string stem = destination.stem().string();
  const std::string ext = destination.extension().string();
  for (int n = 1; n <= kSiblingAttempts; ++n) {
    std::filesystem::path candidate = destination.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return std::nullopt;
}

PublicationOutcome publish_verified_media(const std::filesystem::path& source, const std::filesystem::path& destination) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0)
    return {"Read validated media before publication: " + io::errno_text(errno), false};
  fs::UniqueFd from_dir = open_folder(source);
  fs::UniqueFd to_dir = open_folder(destination);
  // Nothing has been moved yet, so the source is still the only copy and the caller is told to
  // keep it.
  if (!from_dir.valid() || !to_dir.valid()) return {"Publish media file: " + io::errno_text(errno), true};
  Status moved = fs::publish_replace_at(from_dir.get(), source.filename().string(), to_dir.get(),
                                        destination.filename().string());
  // A published failure means the file did reach its new name despite the error, so the check on
  // the destination decides the outcome.
  if (moved.ok() || fs::is_published_failure(moved.error())) return {check_published(destination, st.st_size), false};

  // The replacing move failed and changed nothing: keep the finished export.
  const std::string why = text_of_error(moved.error());
  // Another process can take the free name before the move. Only that collision is worth a new
  // name, at most three times; other errors end the loop.
  for (int tries = 0; tries < 3; ++tries) {
    const auto sibling = free_sibling_name(destination);
    if (!sibling) break;
    Status kept = fs::publish_no_replace_at(from_dir.get(), source.filename().string(), to_dir.get(),
                                            sibling->filename().string());
    if (kept.ok() || fs::is_published_failure(kept.error()))
      return {why + "; the finished export was kept as " + sibling->string(), false};
    if (!io::is_already_exists(kept.error())) break;
  }
  return {why + "; the finished export was kept as " + source.string(), true};
}

}  // namespace vexlo::nle::export_run
