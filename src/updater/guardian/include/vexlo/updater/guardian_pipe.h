#pragma once
// The lines between the program and its update guardian, over the
// guardian's standard input and output: UTF-8 text ended by one line feed,
// each read bounded by its limit (the line feed included).

#include <cstddef>
#include <string>
#include <string_view>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"

namespace vexlo::updater {

inline constexpr const char* kGuardianPipeRead = "UPDATE_GUARDIAN_PIPE_READ";
inline constexpr const char* kGuardianPipeUtf8 = "UPDATE_GUARDIAN_PIPE_UTF8";
inline constexpr std::size_t kGuardianRequestLineLimit = 8192;
inline constexpr std::size_t kGuardianShortLineLimit = 128;

struct GuardianLine {
  std::string text;  // with its "\n"
};
using LineResult = Result<GuardianLine>;  // a line, or a code

// Reads lines from one descriptor; bytes after a line stay for the next.
// With a stop (platform::StopPipe::fd) its owner can end a blocked read and
// join the reading thread.
class GuardianLineReader {
 public:
  explicit GuardianLineReader(int fd, int stop = -1) : fd_(fd), stop_(stop) {}
  // "UPDATE_GUARDIAN_PIPE_LIMIT" for an empty stream, a line over `limit`
  // or a stream ending inside a line; never keeps more than limit + 1 bytes.
  // "UPDATE_GUARDIAN_PIPE_READ" once the stop is given.
  LineResult next(std::size_t limit);

 private:
  int fd_;
  int stop_;
  std::string pending_;
};

// The whole text, retrying short and interrupted writes; no SIGPIPE.
bool write_guardian_line(int fd, std::string_view text);

}  // namespace vexlo::updater
