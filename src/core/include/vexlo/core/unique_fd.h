#pragma once
// An owned file descriptor: closed when it goes out of scope, movable only.

#include <utility>

#include "vexlo/core/result.h"

namespace vexlo::fs {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes without reporting; use close() where a failed close matters (a
  // written file whose close fails may not hold what was written).
  void reset();
  // Closes and reports the close error. The descriptor is gone either way.
  Status close();

 private:
  int fd_ = -1;
};

}  // namespace vexlo::fs
