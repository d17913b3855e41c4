#pragma once
// Errors of operating-system file calls, as `vexlo::Error` values.
//
// The code says what kind of failure it was, so that callers can tell a
// missing file from one that already exists without parsing texts; the
// message is the system's description followed by " (os error N)", the form
// every user-visible text of a failed file call takes.

#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::io {

inline constexpr const char* kNotFound = "IO_NOT_FOUND";
inline constexpr const char* kAlreadyExists = "IO_ALREADY_EXISTS";
inline constexpr const char* kPermissionDenied = "IO_PERMISSION_DENIED";
inline constexpr const char* kInterrupted = "IO_INTERRUPTED";
inline constexpr const char* kInvalidInput = "IO_INVALID_INPUT";
inline constexpr const char* kNotADirectory = "IO_NOT_A_DIRECTORY";
inline constexpr const char* kIsADirectory = "IO_IS_A_DIRECTORY";
inline constexpr const char* kSymlink = "IO_SYMLINK";  // a link met where none may be followed
inline constexpr const char* kNoSpace = "IO_NO_SPACE";
inline constexpr const char* kUnsupported = "IO_UNSUPPORTED";
inline constexpr const char* kOther = "IO_OTHER";

// The error of a failed call, from its errno value.
Error from_errno(int errnum);
// Same, with a context put before the system text: "context: text (os error N)".
Error from_errno(int errnum, std::string_view context);
// An error this program makes itself (kind other, a fixed text).
Error other(std::string message);

// The system's text of an errno value followed by " (os error N)".
std::string errno_text(int errnum);

inline bool is_not_found(const Error& e) { return e.code == kNotFound; }
inline bool is_already_exists(const Error& e) { return e.code == kAlreadyExists; }

}  // namespace vexlo::io
