/*
 * Appends lines to one open file under a mutex, which the helpers ending in _locked expect their
 * caller to hold. An append checks the size limit, rotates if needed and then writes. The first
 * error leaves fd_ at -1, which turns later appends into no-ops, so only the call that met the
 * error returns it.
 */
#include "vexlo/runtime/event_log.h"

#include "vexlo/core/io_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexlo::runtime {
namespace {

Error io_error(const std::string& what, int err) { return io::from_errno(err, what); }

// The file is always new: an existing one is never appended to or replaced.
int open_new_events_file(const std::string& path) {
  // O_EXCL makes an existing name an error, and O_CLOEXEC keeps the descriptor out of programs
  // started later by exec.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
}

}  // namespace

EventLog::EventLog(std::string folder, int fd, std::uint64_t size_limit)
    : folder_(std::move(folder)), size_limit_(size_limit), fd_(fd) {}

EventLog::~EventLog() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<EventLog>> EventLog::create(std::string folder, std::uint64_t size_limit) {
  const std::string path = folder + "/" + kEventsFileName;
  int fd = open_new_events_file(path);
  if (fd < 0) return io_error("cannot create " + path, errno);
  return std::unique_ptr<EventLog>(new EventLog(std::move(folder), fd, size_limit));
}

std::optional<Error> EventLog::append(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0 || closed_) return std::nullopt;
  // With a limit of 100 and 90 bytes written, a 10-byte line still fits and an 11-byte line
  // rotates. An empty file takes a line of any size, since rotating could not make more room.
  if (bytes_written_ != 0 && bytes_written_ + line.size() > size_limit_) {
    if (auto err = rotate_locked()) return err;
  }
  return write_locked(line);
}

std::optional<Error> EventLog::append_last(std::string_view line) {
  std::optional<Error> err;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || closed_) return std::nullopt;
    if (bytes_written_ != 0 && bytes_written_ + line.size() > size_limit_) err = rotate_locked();
    if (!err) err = write_locked(line);
    // Set even when the write failed; the descriptor is left alone so that a later flush can still
    // reach the file.
    closed_ = true;
  }
  return err;
}

std::optional<Error> EventLog::rotate_locked() {
  ::close(fd_);
  // Cleared before the steps that can fail, so each early return leaves the log stopped instead of
  // holding a closed descriptor.
  fd_ = -1;
  const std::string current = folder_ + "/" + kEventsFileName;
  const std::string previous = folder_ + "/" + kPreviousEventsFileName;
  // ENOENT is normal on the first rotation. Only one earlier file is kept, so the events of the
  // one before it are lost here.
  if (::unlink(previous.c_str()) != 0 && errno != ENOENT) return io_error("cannot delete " + previous, errno);
  if (::rename(current.c_str(), previous.c_str()) != 0) return io_error("cannot rename " + current, errno);
  int fd = open_new_events_file(current);
  if (fd < 0) return io_error("cannot create " + current, errno);
  fd_ = fd;
  bytes_written_ = 0;
  return std::nullopt;
}

std::optional<Error> EventLog::write_locked(std::string_view line) {
  std::size_t done = 0;
  // A write may take only part of the line; the loop continues from `done`, and the mutex keeps
  // other lines out of the gap.
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built before stopping because close may change errno.
      Error err = io_error("cannot write " + folder_ + "/" + kEventsFileName, errno);
      stop_locked();
      return err;
    }
    if (n == 0) {
      stop_locked();
      return io::other("failed to write whole buffer");
    }
    done += static_cast<std::size_t>(n);
  }
  bytes_written_ += line.size();
  return std::nullopt;
}

void EventLog::stop_locked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void EventLog::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) ::fsync(fd_);
}

bool EventLog::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ < 0;
}

std::uint64_t EventLog::bytes_written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_written_;
}

}  // namespace vexlo::runtime
