/*
 * Collects short texts in a buffer and passes them to a descriptor in order, or appends them
 * straight to a string in memory. Buffered bytes reach the descriptor only through a drain, so a
 * caller must end with flush or close.
 */
#include "vexlo/nle/subtitles/ass_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vexlo/core/io_error.h"

namespace vexlo::nle::subtitles {

Result<AssWriter> AssWriter::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return io::from_errno(errno);
  AssWriter writer;
  writer.owned_ = fs::UniqueFd(fd);
  writer.fd_ = fd;
  writer.buffer_.reserve(kBufferBytes);
  return writer;
}

AssWriter AssWriter::to_memory(std::string& out) {
  AssWriter writer;
  writer.memory_ = &out;
  return writer;
}

AssWriter AssWriter::to_descriptor(int fd) {
  AssWriter writer;
  // owned_ stays empty, so close() flushes but leaves the caller's descriptor open.
  writer.fd_ = fd;
  writer.buffer_.reserve(kBufferBytes);
  return writer;
}

Status AssWriter::drain() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // Drops what was already written, so a later drain resumes at the first unwritten byte.
      buffer_.erase(0, done);
      return io::from_errno(err);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return {};
}

Status AssWriter::write(std::string_view text) {
  if (memory_ != nullptr) {
    memory_->append(text);
    return {};
  }
  // Older bytes go out first to keep the order: with 8000 buffered, a text of 300 drains before it
  // is stored.
  if (buffer_.size() + text.size() > kBufferBytes) VX_TRY(drain());
  if (text.size() >= kBufferBytes) {
    buffer_.assign(text);
    return drain();
  }
  buffer_.append(text);
  return {};
}

Status AssWriter::flush() {
  if (memory_ != nullptr || buffer_.empty()) return {};
  return drain();
}

Status AssWriter::close() {
  VX_TRY(flush());
  if (owned_.valid()) return owned_.close();
  return {};
}

}  // namespace vexlo::nle::subtitles
