#pragma once
// A stop one thread gives and others see beside their own descriptor, so a
// thread blocked on a pipe or a process can be ended and joined: its
// descriptor becomes readable (hung up) once the stop is given.

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::platform {

class StopPipe {
 public:
  // Fails with the system's error when no pipe can be made.
  static Result<StopPipe> make();

  // Waited on for reading beside the thread's own descriptor.
  int fd() const { return read_.get(); }
  // Once and for good; safe while other threads wait on fd().
  void give() { write_.reset(); }

 private:
  StopPipe(fs::UniqueFd read, fs::UniqueFd write) : read_(std::move(read)), write_(std::move(write)) {}
  fs::UniqueFd read_;
  fs::UniqueFd write_;
};

// Waits until `fd` has something to read (or has ended) or the stop is
// given. True when `fd` is ready and the stop is not given.
bool wait_readable_unless_stopped(int fd, int stop);

}  // namespace vexlo::platform
