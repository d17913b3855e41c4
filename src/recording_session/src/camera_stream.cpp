/*
 * Takes a webcam recording in chunks from the window that owns it, keeps them in a spool file and,
 * once the native recording has ended, passes that file to a commit callback for the project. The
 * order of calls is begin, writes at the confirmed end, then finalize, which seals, commits,
 * deletes the spool and frees the owner. All three work on one WebcamCapture under its lock,
 * moving its state to Streaming, Sealed and None. A failed read, write or sync marks the stream
 * uncertain, after which writes and finalisation are refused.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/recording_session/camera_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/io_error.h"
#include "vexlo/recording_session/camera_spool.h"

namespace vexlo::recording_session {

namespace {

Error stream_error(std::string text) { return make_error("CAMERA_STREAM", std::move(text)); }

// Both parts are needed: before the first begin the owner can be in a state other than None and
// still have no stream.
bool has_stream(const WebcamCapture& owner) {
  return (owner.state == CameraRecordingState::Streaming || owner.state == CameraRecordingState::Sealed) &&
         owner.stream.has_value();
}

// Writes all of `bytes` at `position` and makes them durable.
Status write_durably(int fd, std::uint64_t position, std::string_view bytes) {
  // One pwrite may take fewer bytes than asked. If 60 of 100 are written, the next round sends the
  // other 40 at position + 60.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
    if (n < 0) {
      // A signal interrupted the call before it wrote anything, so the same range is tried again.
      if (errno == EINTR) continue;
      return io::from_errno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The caller moves confirmed_bytes only after this has succeeded, so a confirmed byte is one
  // that has been synced, not merely written.
  if (::fdatasync(fd) != 0) return io::from_errno(errno);
  return {};
}

// The size of `out` sets how much is read. The caller asks for confirmed bytes alone, so a file
// that ends early is an error and not a short result.
Status read_exactly(int fd, std::uint64_t position, std::vector<char>& out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return io::from_errno(errno);
    }
    // Zero means end of file. Without this test `done` would stop growing and the loop would never
    // end.
    if (n == 0) return io::other("failed to fill whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Creates the new spool file of `generation`; none of it is undone here.
Result<std::pair<fs::UniqueFd, std::filesystem::path>> create_camera_spool_file(const std::filesystem::path& folder,
                                                                              std::uint64_t generation) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return stream_error(io::errno_text(ec.value()));
  // Asked before the file is opened, so a refusal leaves no spool file behind.
  VX_TRY(check_camera_spool_quota(folder, 0, 1));
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return stream_error("system clock is before 1970");
  const auto nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  const std::filesystem::path path =
      folder / camera_spool_file_name(static_cast<std::uint64_t>(::getpid()), generation, nanos);
  // O_EXCL makes a name that already exists an error instead of reusing another recording's file,
  // and O_NOFOLLOW refuses a symbolic link in its place. Reading is needed as well as writing,
  // because a repeated chunk is compared with what was stored.
  fs::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return stream_error(io::errno_text(errno));
  return std::make_pair(std::move(fd), path);
}

// The stream's last steps, the owner's lock held: its lease completed, the
// finalisation remembered with the folder it answers, the owner free.
Result<std::filesystem::path> end_camera_stream(WebcamCapture& owner, std::uint64_t caller, std::uint64_t session_id,
                                                std::uint64_t total_bytes, const std::filesystem::path& project) {
  // The caller must have checked that the stream exists; it is dereferenced without a test.
  CameraStream& stream = *owner.stream;
  if (stream.lease) {
    update_safety::UpdateLease lease = std::move(*stream.lease);
    // A moved-from optional still counts as filled, so it is emptied by hand. If completion fails,
    // the owner stays Sealed with an uncertain stream and is not freed.
    stream.lease.reset();
    if (auto completed = update_safety::complete_update_lease(std::move(lease), false); !completed.ok()) {
      stream.uncertain = true;
      return stream_error("Camera completion unconfirmed " + text_of_error(completed.error()));
    }
  }
  // Remembered before the stream goes, so that a window which missed the answer can repeat the
  // same finalize call and get the same folder.
  owner.last_finalization = CameraFinalization{caller, session_id, total_bytes, project};
  owner.state = CameraRecordingState::None;
  owner.stream.reset();
  return project;
}

}  // namespace

std::optional<std::uint64_t> parse_webcam_header(std::string_view value) { return parse_plus_decimal(value); }

Result<WebcamStreamProgress> begin_camera_stream(WebcamCapture& owner, std::uint64_t caller,
                                                 const update_safety::UpdateSafety& safety) {
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return stream_error("Camera owner poisoned");
  lift_settled_update_close(owner);
  if (owner.update_close) return stream_error("Camera cannot begin during update close preparation");
  if (owner.state == CameraRecordingState::None) return stream_error("No native recording for camera");
  if (caller != owner.owner_window) return stream_error("Wrong camera window");
  // A repeated begin is not an error: it returns the running session and its confirmed byte count,
  // from which the window can carry on. It stands before the test of native_active, so it still
  // answers after the native recording has ended.
  if (has_stream(owner)) return WebcamStreamProgress{owner.stream->session_id, owner.stream->confirmed_bytes};
  if (!owner.native_active) return stream_error("Native recording already ended");
  auto lease = safety.begin_update_lease(update_safety::TaskKind::Webcam, "native streamed webcam");
  if (!lease.ok()) return stream_error("Camera admission " + text_of_error(lease.error()));
  auto created = create_camera_spool_file(owner.spool_folder, owner.generation);
  // The lease was taken first, so a failure to create the file has to give it back. A failed
  // release is added to the text and does not hide the first error.
  if (!created.ok()) {
    std::string text = text_of_error(created.error());
    if (auto released = update_safety::release_update_lease(std::move(*lease)); !released.ok())
      text += "; camera admission cleanup " + text_of_error(released.error());
    return stream_error(std::move(text));
  }
  if (auto started = update_safety::run_under_update_lease(*lease); !started.ok())
    return stream_error("Camera admission " + text_of_error(started.error()));
  // The stream is filled in as a local and the state changed last, so no early return above leaves
  // the owner Streaming without a stream.
  CameraStream stream;
  stream.file = std::move(created->first);
  stream.spool_file = std::move(created->second);
  stream.lease.emplace(std::move(*lease));
  // The session id is the owner's generation, and finalize relies on the two being equal.
  stream.session_id = owner.generation;
  owner.stream.emplace(std::move(stream));
  owner.state = CameraRecordingState::Streaming;
  return WebcamStreamProgress{owner.generation, 0};
}

Result<WebcamStreamProgress> write_camera_chunk(WebcamCapture& owner, std::uint64_t caller, std::uint64_t session_id,
                                                std::uint64_t position, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kCameraChunkLimit) return stream_error("Invalid camera chunk size");
  std::lock_guard l(owner.lock);
  if (owner.poisoned) return stream_error("Camera owner poisoned");
  if (owner.update_close) return stream_error("Camera cannot write during update close preparation");
  if (owner.state == CameraRecordingState::None) return stream_error("Camera recording missing");
  if (caller != owner.owner_window) return stream_error("Wrong camera window");
  if (!has_stream(owner) || owner.stream->session_id != session_id) return stream_error("Camera session missing");
  CameraStream& stream = *owner.stream;
  if (stream.uncertain) return stream_error("Camera spool is uncertain; native recovery required");
  // A plain sum could wrap: position 2^64 - 1 with 2 bytes would give 1 and pass the limit.
  std::uint64_t end = 0;
  if (__builtin_add_overflow(position, bytes.size(), &end) || end > kCameraStreamLimit)
    return stream_error("Camera size limit");
  // Has to come before the replay branch, which reads through the descriptor that sealing has
  // closed.
  if (owner.state == CameraRecordingState::Sealed) return stream_error("Camera stream is sealed");
  // A chunk sent again is compared with the file and not written. With 1000 bytes confirmed, 400
  // bytes at 600 end at 1000 and are checked; 500 bytes at 600 would end at 1100 and are refused,
  // leaving the stream usable.
  if (position < stream.confirmed_bytes) {
    if (end > stream.confirmed_bytes) return stream_error("Camera retry overlaps unconfirmed bytes");
    std::vector<char> stored(bytes.size());
    if (Status read = read_exactly(stream.file.get(), position, stored); !read.ok()) {
      stream.uncertain = true;
      return stream_error("Camera replay read uncertain: " + text_of_error(read.error()));
    }
    // The sender and the file disagree about bytes already confirmed, so the session takes no more
    // chunks and cannot be finalised.
    if (std::memcmp(stored.data(), bytes.data(), bytes.size()) != 0) {
      stream.uncertain = true;
      return stream_error("Camera retry bytes differ; session retained");
    }
    return WebcamStreamProgress{stream.session_id, stream.confirmed_bytes};
  }
  // Past this line position equals confirmed_bytes, so the file grows without holes.
  if (position > stream.confirmed_bytes) return stream_error("Camera chunk out of order");
  // A refusal here comes before any byte is written, so the stream is not uncertain and the same
  // chunk may be sent again.
  VX_TRY(check_camera_spool_quota(owner.spool_folder, bytes.size(), 0));
  if (Status written = write_durably(stream.file.get(), position, bytes); !written.ok()) {
    // Part of the chunk may be in the file or may not have reached the disk, so the confirmed
    // count stays and further writes are blocked.
    stream.uncertain = true;
    return stream_error("Camera write durability uncertain: " + text_of_error(written.error()));
  }
  stream.confirmed_bytes = end;
  return WebcamStreamProgress{stream.session_id, end};
}

Result<std::filesystem::path> finalize_camera_stream(WebcamCapture& owner, std::uint64_t caller,
                                                     std::uint64_t session_id, std::uint64_t total_bytes,
                                                     const CameraCommit& commit) {
  std::unique_lock l(owner.lock);
  if (owner.poisoned) return stream_error("Camera owner poisoned");
  if (owner.update_close) return stream_error("Camera cannot finalize during update close preparation");
  // Must precede the state test: a finished stream has left the owner at None, and a repeated call
  // would otherwise be told that the recording is missing.
  if (const auto& last = owner.last_finalization;
      last && last->owner_window == caller && last->session_id == session_id && last->total_bytes == total_bytes)
    return last->project;
  if (owner.state == CameraRecordingState::None) return stream_error("Camera recording missing");
  if (caller != owner.owner_window || session_id != owner.generation) return stream_error("Wrong camera owner");
  if (owner.native_active) return stream_error("Native recording still active");
  if (!owner.outcome && !owner.keep_in_spool) return stream_error("Camera project is not finalized; spool retained");
  if (!has_stream(owner) || owner.stream->session_id != session_id) return stream_error("Camera session missing");
  // The lock is let go during the commit, so a second call can get this far while the first is
  // still copying.
  if (owner.stream->committing) return stream_error("Camera finalization is already running");
  if (owner.stream->uncertain) return stream_error("Camera spool is uncertain; native recovery required");
  if (total_bytes < 32 || total_bytes != owner.stream->confirmed_bytes)
    return stream_error("Camera final bytes are incomplete; spool retained");

  // A retry after a failed commit or cleanup finds the stream already Sealed and skips this. The
  // sync needs the open descriptor, so it comes before the reset.
  if (owner.state == CameraRecordingState::Streaming) {
    CameraStream& stream = *owner.stream;
    if (::fdatasync(stream.file.get()) != 0) {
      stream.uncertain = true;
      return stream_error("Camera final flush uncertain: " + io::errno_text(errno));
    }
    stream.file.reset();
    owner.state = CameraRecordingState::Sealed;
  }

  // A recording that keeps no project leaves its camera's recording sealed
  // in the spool, a recovery item like any other; the owner is free again.
  if (!owner.outcome) return end_camera_stream(owner, caller, session_id, total_bytes, {});
  // A copy, because the commit uses it while the lock is released and the owner could be changed.
  const std::filesystem::path project = *owner.outcome;
  // Remembered apart from the cleanup: if the unlink below fails, the next call goes straight to
  // it and does not attach the recording twice.
  if (!owner.stream->committed) {
    if (!commit) return stream_error("Webcam attachment is unavailable; spool retained");
    // The copy (up to 16 GiB) runs without the lock so that the control
    // bar's calls on the main thread are answered meanwhile; the stream is
    // sealed and marked, so nothing else changes it.
    owner.stream->committing = true;
    const std::filesystem::path spool = owner.stream->spool_file;
    l.unlock();
    Status committed = commit(project, spool);
    l.lock();
    // Cleared before the result is looked at, so that a failed commit can be tried again with the
    // spool file still in place.
    owner.stream->committing = false;
    VX_TRY(committed);
    owner.stream->committed = true;
  }
  CameraStream& stream = *owner.stream;
  if (!stream.spool_removed) {
    // A file that is already gone counts as removed, since its absence is the goal.
    if (::unlink(stream.spool_file.c_str()) != 0 && errno != ENOENT)
      return stream_error("Committed camera spool cleanup: " + io::errno_text(errno));
    stream.spool_removed = true;
  }
  return end_camera_stream(owner, caller, session_id, total_bytes, project);
}

}  // namespace vexlo::recording_session
