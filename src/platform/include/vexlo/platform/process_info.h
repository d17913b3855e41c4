#pragma once
// Facts about the running process and the calling thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {

std::uint32_t current_process_id() noexcept;
// The kernel's id of the calling thread (not a pthread handle).
std::uint64_t current_os_thread_id() noexcept;
// True on the thread that started the process.
bool is_main_thread() noexcept;

// The name the calling thread was given, or nothing when it was never named.
// A new thread inherits its creator's name, so a name equal to the program's
// own counts as no name.
std::optional<std::string> current_thread_name();
// The same without allocating, for the crash handler: copies the name with
// its terminating NUL into `out` and returns true, or returns false when the
// thread was never named. `current_thread_name` must have run once before
// (it remembers the program's own name).
bool copy_current_thread_name(char (&out)[17]) noexcept;
// Names the calling thread (the system keeps at most 15 bytes of it).
void set_current_thread_name(std::string_view name);
// A write on the calling thread to a pipe whose reader has gone then fails
// with a broken-pipe error instead of a signal that would end the program.
void block_broken_pipe_signal();

// The same for as long as it lives: then the thread's signal mask is given
// back, and a broken-pipe signal the writes raised meanwhile is taken off
// first, so it is not delivered late (unless the mask held it blocked
// already, when a signal waiting may be someone else's).
class BrokenPipeSignalBlock {
 public:
  BrokenPipeSignalBlock();
  ~BrokenPipeSignalBlock();
  BrokenPipeSignalBlock(const BrokenPipeSignalBlock&) = delete;
  BrokenPipeSignalBlock& operator=(const BrokenPipeSignalBlock&) = delete;

 private:
  // The thread's mask before, kept as the system's signal set.
  alignas(8) unsigned char before_[128];
  bool was_blocked_ = false;
};

// Full path of the running executable, or nothing when it cannot be read.
std::optional<std::string> executable_path();

// The arguments the process was started with, its program first, from the
// first `byte_limit` bytes or a little more of them; an argument the limit
// cuts off is left out. Empty when they cannot be read.
std::vector<std::string> command_line_arguments(std::size_t byte_limit);

// The path of every file mapped into the process (its program and libraries
// among them), once per mapping in the system's order; the path of a file
// deleted since ends in " (deleted)".
std::vector<std::string> mapped_file_paths();

// The user's temporary folder: $TMPDIR when set to an absolute path, else /tmp.
std::string temp_directory();

}  // namespace vexlo::platform
