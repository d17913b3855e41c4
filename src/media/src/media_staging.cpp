/*
 * Copies a held video source into the package's cache/media-inputs folder and hands back a
 * finished, verified copy. Both public entry points run stage_copy, which confirms source and
 * owner, keeps the folder inside the package, reserves disk space, copies, and compares the source
 * with its recorded size and time again before finishing the output. The reservation total is
 * shared by the whole process under one mutex and shrinks again when a call ends. Other functions
 * here check output paths, recheck or discard a staged copy, and measure free space.
 */
#include "vexlo/media/media_staging.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>
#include <vector>

#include "vexlo/core/file_at.h"
#include "vexlo/media/media_paths.h"

namespace vexlo::media {
namespace {

// Sticks at the largest 64-bit value instead of wrapping, so a huge request fails the space test
// rather than looking small.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::mutex reservation_mutex;
// Bytes promised to copies in progress; read and written under reservation_mutex.
std::uint64_t reservation = 0;

// Gives the reservation back when the staging call returns, however it does.
class ReservationGuard {
 public:
  explicit ReservationGuard(std::uint64_t bytes) : bytes_(bytes) {}
  // A copied guard would give the same bytes back twice.
  ReservationGuard(const ReservationGuard&) = delete;
  ReservationGuard& operator=(const ReservationGuard&) = delete;
  ~ReservationGuard() { release_stage_reservation(bytes_); }

 private:
  std::uint64_t bytes_;
};

bool exists_following_links(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// An existing cache folder must resolve inside the package.
Status check_inside_root(const std::string& folder, const std::string& root) {
  // A missing folder passes because stage_copy creates it afterwards and then tests the resolved
  // result again.
  if (!exists_following_links(folder)) return {};
  auto canonical = canonical_path(folder);
  if (!canonical.ok()) return media_error("MEDIA_STAGE_DIRECTORY");
  if (!media_path_within(*canonical, root)) return media_error("MEDIA_STAGE_ESCAPE");
  return {};
}

// End means the source ran out while the owner was still current; Limit means the allowed byte
// count was reached without seeing that end.
enum class CopyStop { End, Limit, Cancelled, Failed };

// Copies from `source` (from offset 0, its own position untouched) into
// `writer`, at most `limit` bytes, asking `current` every interval.
CopyStop copy_bytes(int source, int writer, std::uint64_t limit, std::uint64_t& copied,
                    const std::function<bool()>& current, const StagingProbes* probes) {
  std::vector<char> buffer;  // only when the kernel cannot copy by itself
  bool kernel_copy = true;
  std::uint64_t since_check = 0;
  while (copied < limit) {
    // The kernel copies without a buffer of ours, in larger steps, but never
    // past the next owner check.
    const std::uint64_t step = kernel_copy ? kStageCancelInterval - since_check : kStageCopyBuffer;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(step, limit - copied));
    ssize_t n = -1;
    if (kernel_copy) {
      loff_t in = static_cast<loff_t>(copied);
      n = ::copy_file_range(source, &in, writer, nullptr, want, 0);
      // After one of these errors the loop changes to reading and writing for good. It retries at
      // the same offset, since copied has not moved.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EBADF || errno == EPERM)) {
        kernel_copy = false;
        buffer.assign(kStageCopyBuffer, 0);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return CopyStop::Failed;
    } else {
      n = ::pread(source, buffer.data(), want, static_cast<off_t>(copied));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return CopyStop::Failed;
      if (n > 0 && !fs::write_all(writer, buffer.data(), static_cast<std::size_t>(n)).ok()) return CopyStop::Failed;
    }
    // The owner is asked once more at the end, because the last stretch can be shorter than the
    // check interval and would otherwise go unchecked.
    if (n == 0) return current() ? CopyStop::End : CopyStop::Cancelled;
    copied += static_cast<std::uint64_t>(n);
    since_check += static_cast<std::uint64_t>(n);
    if (probes) probes->after_write(copied);
    if (since_check >= kStageCancelInterval) {
      since_check = 0;
      if (!current()) return CopyStop::Cancelled;
    }
  }
  return CopyStop::Limit;
}

Result<StagedInputCopy> stage_copy(std::string_view package_root, HeldMediaSource source,
                                   const std::function<bool()>& current, const StagingProbes* probes) {
  VX_TRY(check_staged_source_unchanged(source));
  if (!current()) return media_error("MEDIA_STAGE_CANCELLED");
  auto root = canonical_path(package_root);
  if (!root.ok()) return media_error("MEDIA_STAGE_ROOT");
  const std::string cache = join_media_path(*root, "cache");
  // Tested before anything is created, so that create_directories does not build folders through
  // an existing link that leads out of the package.
  VX_TRY(check_inside_root(cache, *root));
  const std::string inputs = join_media_path(cache, "media-inputs");
  VX_TRY(check_inside_root(inputs, *root));
  std::error_code ec;
  std::filesystem::create_directories(inputs, ec);
  if (ec) return media_error("MEDIA_STAGE_DIRECTORY");
  // Resolved again because the folder may have been missing during the checks above; the output
  // path is built from this resolved form.
  auto folder = canonical_path(inputs);
  if (!folder.ok()) return media_error("MEDIA_STAGE_DIRECTORY");
  if (!media_path_within(*folder, *root)) return media_error("MEDIA_STAGE_ESCAPE");

  auto facts = read_file_facts(source.handle.get());
  if (!facts.ok()) return media_error("MEDIA_STAGE_READ");
  const std::uint64_t size = facts->size;
  if (size > kLargestStageableSource) return media_error("MEDIA_STAGE_QUOTA");
  {
    // Measuring and reserving share one lock, or two calls could count the same free bytes. With
    // 30 reserved, a size of 20 and a margin of 10, at least 60 must be free.
    std::lock_guard lock(reservation_mutex);
    auto free_bytes = probes ? probes->free_space(*folder) : volume_free_bytes(*folder);
    if (!free_bytes.ok() || *free_bytes < saturating_add(saturating_add(reservation, size), kStageFreeSpaceMargin))
      return media_error("MEDIA_STAGE_SPACE");
    reservation = saturating_add(reservation, size);
  }
  // Lives outside the locked block because its destructor takes the same non-recursive mutex. No
  // return lies between the reservation and this line, so the bytes cannot stay reserved.
  ReservationGuard reserved(size);

  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return media_error("MEDIA_STAGE_CLOCK");
  const UnixNanos nanos = static_cast<UnixNanos>(now.tv_sec) * 1000000000u + static_cast<UnixNanos>(now.tv_nsec);
  const std::string name = "native-" + std::to_string(::getpid()) + "-" + nanos_text(nanos) + ".mp4";
  const std::string path = join_media_path(*folder, name);

  VX_ASSIGN_OR_RETURN(StagedOutput staged, create_staged_output(path));
  // Every failure from here removes the copy; the copy's removal failing is
  // reported in place of the failure that caused it.
  auto discard = [](StagedOutput& unfinished, std::string_view code) -> Error {
    Status removed = discard_unfinished_staged_output(std::move(unfinished));
    return media_error(removed.ok() ? code : "MEDIA_STAGE_CLEANUP_UNCONFIRMED");
  };
  std::uint64_t copied = 0;
  CopyStop stop;
  {
    auto writer = open_staged_output_for_writing(staged, "MEDIA_STAGE_CREATE");
    if (!writer.ok()) return discard(staged, writer.error().code);
    // The limit is one byte above the recorded size so that growth shows: with 100 recorded, a
    // longer source yields 101 and fails the size test below. A shorter one ends early and fails
    // it too.
    stop = copy_bytes(source.handle.get(), writer->get(), saturating_add(source.size, 1), copied, current, probes);
    // close is called directly because it can report a late write error. release gives up
    // ownership first, so the descriptor is not closed a second time.
    if (stop == CopyStop::End && ::close(writer->release()) != 0) stop = CopyStop::Failed;
  }
  if (stop == CopyStop::Failed) return discard(staged, "MEDIA_STAGE_WRITE");
  if (stop == CopyStop::Cancelled) return discard(staged, "MEDIA_STAGE_CANCELLED");
  if (copied != source.size) return discard(staged, "MEDIA_STAGE_SOURCE_CHANGED");
  // An equal length does not rule out a rewrite during the copy, so size and modification time are
  // both compared again.
  auto after = read_file_facts(source.handle.get());
  if (!after.ok() || after->before_1970) return discard(staged, "MEDIA_STAGE_READ");
  if (after->size != source.size || after->modified != source.modified)
    return discard(staged, "MEDIA_STAGE_SOURCE_CHANGED");

  VX_ASSIGN_OR_RETURN(auto finished,
                      finish_staged_output(std::move(staged)));  // an empty copy is removed by the finish
  auto verified = check_staged_output_identity(finished, path, MediaKind::Video);
  if (!verified.ok()) {
    Status removed = discard_staged_output(std::move(finished), path);
    if (!removed.ok()) return media_error("MEDIA_STAGE_CLEANUP_UNCONFIRMED");
    return std::move(verified).error();
  }
  return StagedInputCopy{path, std::move(finished)};
}

}  // namespace

// The output may not exist yet, so its parent must resolve inside root. An existing output is
// resolved as well, because it could be a link whose target lies elsewhere.
Status media_output_path_under_root(std::string_view root, std::string_view output) {
  auto canonical_root = canonical_path(root);
  if (!canonical_root.ok()) return media_error("MEDIA_OUTPUT_ROOT");
  std::string_view parent = path_parent(output);
  if (parent.empty()) return media_error("MEDIA_OUTPUT_PARENT");
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("MEDIA_OUTPUT_PARENT");
  if (!media_path_within(*canonical_parent, *canonical_root)) return media_error("MEDIA_OUTPUT_ESCAPE");
  if (!exists_following_links(std::string(output))) return {};
  auto canonical_output = canonical_path(output);
  if (!canonical_output.ok()) return media_error("MEDIA_OUTPUT_PATH");
  if (!media_path_within(*canonical_output, *canonical_root)) return media_error("MEDIA_OUTPUT_ESCAPE");
  return {};
}

Result<UnixNanos> modified_time_nanos(const FileFacts& facts) {
  if (facts.before_1970) return media_error("MEDIA_STAGE_READ");
  return facts.modified;
}

// The facts come from the open handle, not from a path, so renaming the source does not matter
// here.
Status check_staged_source_unchanged(const HeldMediaSource& source) {
  auto facts = read_file_facts(source.handle.get());
  if (!facts.ok()) return media_error("MEDIA_STAGE_READ");
  if (facts->size != source.size) return media_error("MEDIA_STAGE_SOURCE_CHANGED");
  VX_ASSIGN_OR_RETURN(UnixNanos modified, modified_time_nanos(*facts));
  if (modified != source.modified) return media_error("MEDIA_STAGE_SOURCE_CHANGED");
  return {};
}

Status stage_cleanup_error(StagedInputCopy& copy) {
  if (!copy.output) return media_error("MEDIA_STAGE_CLEANUP");
  FinishedOutput output = std::move(*copy.output);
  // A moved-from optional still counts as holding a value. The reset makes a second call return
  // MEDIA_STAGE_CLEANUP instead of discarding an emptied output.
  copy.output.reset();
  return discard_staged_output(std::move(output), copy.path);
}

// Removes nothing: it checks the output's identity against its path and returns the reader from
// that check, leaving copy as it was.
Result<fs::UniqueFd> stage_identity_cleanup_error(const StagedInputCopy& copy) {
  if (!copy.output) return media_error("MEDIA_STAGE_CLEANUP");
  VX_ASSIGN_OR_RETURN(VerifiedOutput verified, check_staged_output_identity(*copy.output, copy.path, MediaKind::Video));
  return std::move(verified.reader);
}

Result<std::uint64_t> volume_free_bytes(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return media_error("MEDIA_STAGE_SPACE");
  // f_bavail counts the blocks open to unprivileged users. The product is formed in 128 bits
  // because two 64-bit factors can exceed 64 bits, and is then capped.
  unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
  return bytes > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                            : static_cast<std::uint64_t>(bytes);
}

Result<StagedInputCopy> stage_media_input_copy(std::string_view package_root, HeldMediaSource source,
                                               const LocalMediaRegistry& registry, const MediaOwnerToken& token,
                                               const StagingProbes* probes) {
  return stage_copy(
      package_root, std::move(source), [&] { return registry.with_current_media_owner(token).ok(); }, probes);
}

Result<StagedInputCopy> stage_media_input_copy_for_audio_sync(std::string_view package_root, HeldMediaSource source,
                                                              const std::function<bool()>& owner_is_current,
                                                              const StagingProbes* probes) {
  return stage_copy(package_root, std::move(source), owner_is_current, probes);
}

std::uint64_t stage_reservation() {
  std::lock_guard lock(reservation_mutex);
  return reservation;
}

void release_stage_reservation(std::uint64_t bytes) {
  std::lock_guard lock(reservation_mutex);
  // Giving back more than is reserved ends at 0; 30 minus 50 would otherwise wrap to a huge total
  // and make later copies fail for lack of space.
  reservation = bytes > reservation ? 0 : reservation - bytes;
}

}  // namespace vexlo::media
