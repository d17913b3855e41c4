/*
 * Turns errno values into Error objects that carry a code to branch on and a text with the
 * original number.
 */
#include "vexlo/core/io_error.h"

#include <cerrno>
#include <cstring>

namespace vexlo::io {
namespace {

const char* code_of(int errnum) {
  switch (errnum) {
    case ENOENT: return kNotFound;
    // Renaming onto a folder that has entries may report either of these two.
    case EEXIST: case ENOTEMPTY: return kAlreadyExists;
    case EACCES: case EPERM: case EROFS: return kPermissionDenied;
    case EINTR: return kInterrupted;
    case EINVAL: case ENAMETOOLONG: return kInvalidInput;
    case ENOTDIR: return kNotADirectory;
    case EISDIR: return kIsADirectory;
    case ELOOP: return kSymlink;
    case ENOSPC: case EDQUOT: return kNoSpace;
    case ENOSYS: case EOPNOTSUPP: case EXDEV: return kUnsupported;
    // Errors not listed, such as EIO, share this code; the number in the message still tells them
    // apart.
    default: return kOther;
  }
}

}  // namespace

std::string errno_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  // ENOENT gives "No such file or directory (os error 2)" on Linux.
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

Error from_errno(int errnum) { return Error{code_of(errnum), errno_text(errnum)}; }

Error from_errno(int errnum, std::string_view context) {
  // The context leads the text, as in "random generator: " before the system's words.
  std::string message(context);
  message += ": ";
  message += errno_text(errnum);
  return Error{code_of(errnum), std::move(message)};
}

Error other(std::string message) { return Error{kOther, std::move(message)}; }

}  // namespace vexlo::io
