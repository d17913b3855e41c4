/*
 * Collects the last part of a child's error output on a background thread, so the pipe keeps being
 * emptied. The reader runs until end of input, an error or a stop time; the accessors join it
 * first, so the buffer needs no lock.
 */
#include "vexlo/runtime/stderr_tail.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "vexlo/core/io_error.h"

namespace vexlo::runtime {

Status StderrTail::start() {
  // Without a descriptor, or with a reader already running, this does nothing and succeeds.
  if (!fd_.valid() || reader_.joinable()) return {};
  try {
    reader_ = std::thread([this] { drain(); });
  } catch (const std::system_error& e) {
    return make_error(io::kOther, e.what());
  }
  return {};
}

void StderrTail::join() {
  if (reader_.joinable()) reader_.join();
}

void StderrTail::finish(std::chrono::milliseconds grace) {
  const auto at = std::chrono::steady_clock::now() + grace;
  // Zero means no stop time, so the stored value is kept at 1 or more.
  stop_at_.store(std::max<std::int64_t>(1, at.time_since_epoch().count()));
  join();
}

const std::string& StderrTail::bytes() {
  join();
  // The reader may leave up to twice the limit, so the final trim happens here.
  if (tail_.size() > limit_) {
    tail_.erase(0, tail_.size() - limit_);
    cut_ = true;
  }
  return tail_;
}

bool StderrTail::cut() {
  (void)bytes();
  return cut_;
}

void StderrTail::drain() {
  // Looked at between reads, so a stop is seen even while nothing comes.
  constexpr int kStopCheckMs = 50;
  char buf[4096];
  for (;;) {
    const std::int64_t stop_at = stop_at_.load();
    if (stop_at != 0 && std::chrono::steady_clock::now().time_since_epoch().count() >= stop_at) return;
    pollfd ready{fd_.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, kStopCheckMs);
    if (polled < 0 && errno != EINTR) return;
    if (polled <= 0) continue;
    const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    tail_.append(buf, static_cast<std::size_t>(n));
    // Trimmed in steps so a chatty child does not cost a move per read.
    if (tail_.size() > 2 * limit_) {
      // With a limit of 100, nothing is dropped until 201 bytes are held; then the last 100 stay.
      tail_.erase(0, tail_.size() - limit_);
      cut_ = true;
    }
  }
}

}  // namespace vexlo::runtime
