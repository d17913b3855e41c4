#pragma once
// A system call's refusal as the program's own Error: the io family's code
// and text for its error number (core/io_error.h), with the number itself as
// the detail, for the callers that decide on it (EEXIST, ENOENT, EBUSY) or
// record it.

#include "vexlo/core/io_error.h"
#include "vexlo/core/result.h"

namespace vexlo::platform {

struct SystemErrorNumber {
  int value = 0;
  bool operator==(const SystemErrorNumber&) const = default;
};

inline Error system_error(int errnum) {
  Error error = io::from_errno(errnum);
  error.detail = ErrorDetail::of(SystemErrorNumber{errnum});
  return error;
}

// The number of a system_error; 0 for another error.
inline int system_error_number(const Error& error) {
  const SystemErrorNumber* number = detail_of<SystemErrorNumber>(error);
  return number ? number->value : 0;
}

}  // namespace vexlo::platform
