/*
 * Writes an export into a partial file and gives it its final name only once its content is proven
 * complete. Chunks may arrive at any position in the Writing state; finalize checks size and
 * coverage, swaps the writable handle for a frozen read-only one and moves to Validated, from
 * which publish renames to Committed. An export not yet committed can be aborted, which removes
 * the partial. The public operations on an export run through locked, which turns away overlapping
 * calls. File names are resolved against a held parent folder and compared with the held
 * descriptor, so a replaced file is noticed.
 */
#include "vexlo/presentation/transactional_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "vexlo/core/digest.h"
#include "vexlo/media/media_files.h"

namespace vexlo::presentation {
namespace {

Error export_error(std::string text) { return make_error(std::string(kExportErrorCode), std::move(text)); }

std::string os_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

Error io_error(std::string_view step, std::string_view text) {
  return export_error(std::string(step) + ": " + std::string(text));
}
Error io_errno(std::string_view step, int err) { return io_error(step, os_text(err)); }

// Inode numbers are unique only within one filesystem, so the device has to match too.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string_view parent_of(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

std::string_view leaf_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Collapses repeated and trailing slashes so that two spellings of one path compare equal.
std::string normalised(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool plain_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// pwrite may take fewer bytes than offered, so the loop continues from what has landed. An
// interrupted call is repeated, while a result of 0 is an error because the loop would otherwise
// make no progress.
Status pwrite_all(int fd, std::uint64_t position, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_errno("write transactional export", errno);
    }
    if (n == 0) return io_error("write transactional export", "failed to write whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// f_bavail counts the blocks open to unprivileged users, in units of f_frsize; blocks reserved for
// root are left out.
Result<std::uint64_t> free_bytes(int fd) {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return io_errno("inspect export space", errno);
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

}  // namespace

std::string_view export_state_name(ExportState state) {
  switch (state) {
    case ExportState::Writing: return "Writing";
    case ExportState::Validated: return "Validated";
    case ExportState::Failed: return "Failed";
    case ExportState::Committed: return "Committed";
    case ExportState::Aborted: return "Aborted";
  }
  // Reached only by a value outside the enumeration.
  return "Failed";
}

std::string export_busy_text() { return "presentation export session is busy; retry after the active operation"; }
std::string export_cleanup_unknown_text() { return "presentation export cleanup is unknown after a native panic"; }
std::string export_invalid_paths_text() {
  return "export partial and destination must be distinct absolute files in the same directory";
}
std::string export_position_text() { return "presentation export position exceeds the supported byte range"; }
std::string export_invalid_state_text(ExportState state) {
  return "presentation export operation is invalid in " + std::string(export_state_name(state)) + " state";
}
std::string export_incomplete_text(std::uint64_t size, std::uint64_t extent) {
  return "transactional export is incomplete (" + std::to_string(size) + "/" + std::to_string(extent) + " bytes)";
}

Result<std::unique_ptr<TransactionalExport>> TransactionalExport::create(const std::string& partial_path,
                                                                        const std::string& destination_path) {
  // The checks work on the text of the normalised paths: /out//a.part and /out/a.mp4 share the
  // parent /out and pass. Both names must lie in one folder because publish renames within a
  // single held directory.
  const std::string partial = normalised(partial_path), destination = normalised(destination_path);
  const std::string_view parent = parent_of(partial);
  if (partial.empty() || partial[0] != '/' || destination.empty() || destination[0] != '/' || partial == destination ||
      parent.empty() || parent != parent_of(destination) || !plain_name(leaf_of(partial)) ||
      !plain_name(leaf_of(destination)))
    return export_error(export_invalid_paths_text());
  auto canonical_parent = media::canonical_path(parent);
  if (!canonical_parent.ok()) return io_error("open export parent", canonical_parent.error().message);
  // The folder stays open for the life of the export, and later lookups go through this
  // descriptor. O_NOFOLLOW refuses a link put in place of the last component after the path was
  // resolved.
  int dir = ::open(canonical_parent->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return io_errno("hold export parent", errno);
  std::unique_ptr<TransactionalExport> out(new TransactionalExport());
  out->parent_ = fs::UniqueFd(dir);
  if (!media::verify_final_media_path(dir, *canonical_parent).ok()) return export_error(export_invalid_paths_text());
  // A nearly full volume would fail half way through a long render.
  auto space = free_bytes(dir);
  VX_TRY(space);
  if (*space < kMinExportFreeSpace)
    return export_error("not enough free space for the export: " + std::to_string(*space / (1024 * 1024)) +
                        " MB available, " + std::to_string(kMinExportFreeSpace / (1024 * 1024)) + " MB required");
  out->partial_path_ = partial;
  out->destination_path_ = destination;
  out->parent_path_ = *canonical_parent;
  out->partial_name_ = std::string(leaf_of(partial));
  out->destination_name_ = std::string(leaf_of(destination));
  // O_EXCL makes an existing partial an error, so an earlier file is neither truncated nor
  // adopted. Read access is needed as well because finalize hashes through this same descriptor.
  int fd = ::openat(dir, out->partial_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return io_errno("create transactional export", errno);
  out->partial_ = fs::UniqueFd(fd);
  return out;
}

// Runs body under the mutex without waiting: a call that overlaps another gets the busy error at
// once. An exception may leave the fields half changed, so it poisons the export and every later
// call is refused, abort included. The private helpers take no lock themselves and rely on their
// caller holding it.
template <class F>
auto TransactionalExport::locked(F&& body) -> decltype(body()) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return export_error(export_busy_text());
  if (poisoned_) return export_error(export_cleanup_unknown_text());
  try {
    return body();
  } catch (...) {
    poisoned_ = true;
    return export_error(export_cleanup_unknown_text());
  }
}

// Returns 0 when the name still leads to the file behind fd, kNotHeld when it leads to another,
// and otherwise the errno of the failed lookup. A symbolic link at the name is compared as itself,
// so it does not match even if it points to the held file.
int TransactionalExport::names_held(const std::string& name, int fd) const {
  struct stat named {}, held {};
  if (::fstatat(parent_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (::fstat(fd, &held) != 0) return errno;
  return same_file(named, held) ? 0 : kNotHeld;
}

std::string TransactionalExport::held_text(int outcome) {
  return outcome == kNotHeld ? "MEDIA_TARGET_CHANGED" : os_text(outcome);
}

// The partial's name and the folder's path must still be what we hold.
Status TransactionalExport::verify_partial() const {
  if (names_held(partial_name_, partial_.get()) != 0) return export_error(export_invalid_paths_text());
  struct stat named {}, held {};
  if (::stat(parent_path_.c_str(), &named) != 0 || ::fstat(parent_.get(), &held) != 0 || !same_file(named, held))
    return export_error(export_invalid_paths_text());
  return {};
}

// The written ranges are kept merged, so full coverage means the first one starts at 0 and reaches
// the extent. {0→100, 150→200} with an extent of 200 fails because of the gap.
bool TransactionalExport::covered() const {
  auto first = written_.begin();
  return extent_ == 0 || (first != written_.end() && first->first == 0 && first->second >= extent_);
}

Status TransactionalExport::write(std::uint64_t position, std::string_view bytes) {
  // Tested by subtraction because the sum itself could wrap around.
  if (bytes.size() > UINT64_MAX - position) return export_error(export_position_text());
  const std::uint64_t end = position + bytes.size();
  return locked([&]() -> Status {
    if (state_ != ExportState::Writing) return export_error(export_invalid_state_text(state_));
    if (partial_.get() < 0) return export_error(export_invalid_state_text(ExportState::Writing));
    // Refused before any byte lands; the export goes on.
    if (end > kMaxExportBytes)
      return export_error("presentation export exceeds the 64 GiB limit");
    // Only growth past the extent is counted as new space: with an extent of 1000, writing [900,
    // 1100) asks for 200 bytes. If the free space cannot be read, the write is still tried.
    if (end > extent_ && !bytes.empty()) {
      auto space = free_bytes(partial_.get());
      if (space.ok() && *space < end - extent_)
        return export_error("not enough free space for the export chunk");
    }
    // Some bytes may have landed before the error, so the export cannot go on from here. Extent
    // and ranges stay as they were.
    if (Status wrote = pwrite_all(partial_.get(), position, bytes); !wrote.ok()) {
      state_ = ExportState::Failed;
      return wrote;
    }
    if (end > extent_) extent_ = end;
    if (!bytes.empty()) {
      // Merge [position, end) into the written ranges.
      std::uint64_t lo = position, hi = end;
      // Steps back to a range that overlaps or touches the new one, then absorbs every range
      // starting at or before hi. With {0→100, 200→300}, writing [100, 200) steps back to 0→100,
      // grows to [0, 200), takes in 200→300 and leaves the single range {0→300}.
      auto it = written_.upper_bound(lo);
      if (it != written_.begin() && std::prev(it)->second >= lo) --it;
      while (it != written_.end() && it->first <= hi) {
        lo = std::min(lo, it->first);
        hi = std::max(hi, it->second);
        it = written_.erase(it);
      }
      written_[lo] = hi;
    }
    return {};
  });
}

Result<ExportSnapshot> TransactionalExport::finalize() {
  return locked([&]() -> Result<ExportSnapshot> {
    if (state_ != ExportState::Writing) return export_error(export_invalid_state_text(state_));
    // Set in advance so that each early return below leaves the export Failed; only the last step
    // raises it to Validated.
    state_ = ExportState::Failed;
    if (partial_.get() < 0) return export_error(export_invalid_state_text(ExportState::Failed));
    if (::fsync(partial_.get()) != 0) return io_errno("finalize transactional export", errno);
    struct stat st {};
    if (::fstat(partial_.get(), &st) != 0) return io_errno("inspect finalized export", errno);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The file must end exactly at the highest position written, and anything shorter than 32
    // bytes is refused.
    if (size < 32 || size != extent_) return export_error(export_incomplete_text(size, extent_));
    // Never-written ranges would read back as zeros: a broken file, not an export.
    if (!covered()) {
      std::uint64_t written = 0;
      for (const auto& [lo, hi] : written_) written += hi - lo;
      return export_error("transactional export has unwritten ranges (" + std::to_string(written) + "/" +
                          std::to_string(extent_) + " bytes written)");
    }
    // Freeze: the digest through the writer, a read-only reopen, the writer
    // closed, a read lease, and the digest again through the frozen handle.
    fs::UniqueFd writer = std::move(partial_);
    auto before = media::hash_fd_prefix(writer.get(), size);
    if (!before.ok()) return io_error("freeze original export", before.error().message);
    auto reader = media::reopen_for_reading(writer.get());
    if (!reader.ok()) return io_error("freeze original export", reader.error().message);
    // Linux grants a read lease only while no descriptor is open for writing, so the writer has to
    // be closed before the freeze.
    writer.reset();
    auto frozen = media::freeze_for_reading(reader->get());
    if (!frozen.ok()) return io_error("freeze original export", frozen.error().message);
    reader->reset();
    struct stat again {};
    if (::fstat(frozen->fd.get(), &again) != 0) return io_errno("freeze original export", errno);
    // The digest covers just the first size bytes, so appended data would escape it; the separate
    // size comparison catches that.
    auto after = media::hash_fd_prefix(frozen->fd.get(), size);
    if (!after.ok() || static_cast<std::uint64_t>(again.st_size) != size || *after != *before)
      return io_error("freeze original export", "export content changed while freezing");
    if (names_held(partial_name_, frozen->fd.get()) != 0) return export_error(export_invalid_paths_text());
    // From here partial_ is the frozen handle, held until publish or abort resets it.
    partial_ = std::move(frozen->fd);
    state_ = ExportState::Validated;
    return ExportSnapshot{partial_path_, destination_path_, extent_, state_};
  });
}

Result<std::string> TransactionalExport::publish() {
  return locked([&]() -> Result<std::string> {
    if (state_ != ExportState::Validated) return export_error(export_invalid_state_text(state_));
    if (partial_.get() < 0) return export_error(export_invalid_state_text(ExportState::Validated));
    VX_TRY(verify_partial());
    // The rename replaces an existing destination in one step, so readers see either the old file
    // or the finished one. If it fails, the state stays Validated, and publish may be repeated or
    // the export aborted.
    if (::renameat(parent_.get(), partial_name_.c_str(), parent_.get(), destination_name_.c_str()) != 0)
      return io_errno("publish transactional export", errno);
    // Checks that the file now under the final name is the validated one, since the partial's name
    // could have changed hands just before the rename.
    if (int landed = names_held(destination_name_, partial_.get()); landed != 0)
      return io_error("publish transactional export", held_text(landed));
    partial_.reset();
    state_ = ExportState::Committed;
    return destination_path_;
  });
}

Status TransactionalExport::abort() {
  return locked([&]() -> Status {
    if (state_ == ExportState::Committed || state_ == ExportState::Aborted)
      return export_error(export_invalid_state_text(state_));
    // Publishing is ruled out from here even if the removal fails. Failed is not refused above, so
    // abort can be called again.
    state_ = ExportState::Failed;
    if (partial_.get() < 0) return io_error("remove aborted export partial", "export cleanup original handle unavailable");
    // The name is unlinked only if it still leads to the held file; a different file there is left
    // alone and reported.
    const int held = names_held(partial_name_, partial_.get());
    if (held == ENOENT || held == ENOTDIR) {
      // A partial that is already gone counts as removed.
      partial_.reset();
      state_ = ExportState::Aborted;
      return {};
    }
    if (held != 0) return io_error("remove aborted export partial", held_text(held));
    if (::unlinkat(parent_.get(), partial_name_.c_str(), 0) != 0 && errno != ENOENT)
      return io_errno("remove aborted export partial", errno);
    partial_.reset();
    state_ = ExportState::Aborted;
    return {};
  });
}

// Allowed in every state, but still refused while another operation runs or after an exception.
Result<ExportSnapshot> TransactionalExport::snapshot() {
  return locked([&]() -> Result<ExportSnapshot> {
    return ExportSnapshot{partial_path_, destination_path_, extent_, state_};
  });
}

Result<media::FrozenMediaOutput> TransactionalExport::open_validated() {
  // The type is judged by the destination's name, since the partial may carry another extension.
  if (media::media_extension_lower(destination_path_) != "mp4") return export_error(export_invalid_paths_text());
  return locked([&]() -> Result<media::FrozenMediaOutput> {
    if (state_ != ExportState::Validated) return export_error(export_invalid_state_text(state_));
    if (partial_.get() < 0) return export_error(export_invalid_state_text(ExportState::Validated));
    if (names_held(partial_name_, partial_.get()) != 0) return export_error(export_invalid_paths_text());
    // The caller receives a descriptor of its own, and partial_ stays in place for publish. The
    // path returned is the one the file has now, before the rename.
    auto reader = media::reopen_for_reading(partial_.get());
    if (!reader.ok()) return io_error("read original export", reader.error().message);
    auto facts = media::read_file_facts(reader->get());
    if (!facts.ok()) return io_error("inspect original export", facts.error().message);
    if (facts->before_1970) return io_error("inspect export time", "export time is before 1970");
    auto canonical = media::final_path_of_fd(reader->get());
    if (!canonical.ok()) return export_error(export_invalid_paths_text());
    return media::FrozenMediaOutput{*canonical, facts->modified, facts->size, std::move(*reader),
                                    media::MediaKind::Video};
  });
}

}  // namespace vexlo::presentation
