#include "vexlo/runtime/stderr_tail.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "vexlo/core/io_error.h"

namespace vexlo::runtime {

Status StderrTail::start() {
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

const std::string& StderrTail::bytes() {
  join();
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
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    tail_.append(buf, static_cast<std::size_t>(n));
    // Trimmed in steps so a chatty child does not cost a move per read.
    if (tail_.size() > 2 * limit_) {
      tail_.erase(0, tail_.size() - limit_);
      cut_ = true;
    }
  }
}

}  // namespace vexlo::runtime
