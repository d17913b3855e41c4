/*
 * Turns errno values and other errors into the text codes of the update commands. An IoFault has
 * two forms, told apart by os_code: nonzero for a system error, zero for a custom kind and
 * message. Its structural form goes into the update codes and its plain message into the hold file
 * errors. io_fault_error keeps the fault as the error's detail, and io_fault_of gets it back from
 * there.
 */
#include "vexlo/nle/saving/update_codes.h"

#include <cerrno>
#include <cstring>

#include "vexlo/core/error_text.h"

namespace vexlo::nle::saving {
namespace {

// The system's text of an errno value, without the " (os error N)" tail.
std::string system_text(int errnum) {
  char buffer[256];
  // This form of strerror_r may return a fixed string and leave the buffer untouched, so only the
  // returned pointer is read.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  std::string out(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

std::string io_kind_name(int errnum) {
  switch (errnum) {
    case ENOENT: return "NotFound";
    case EACCES: case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EINVAL: return "InvalidInput";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EROFS: return "ReadOnlyFilesystem";
    case ELOOP: return "FilesystemLoop";
    case ENOSPC: return "StorageFull";
    case EDQUOT: return "QuotaExceeded";
    case EFBIG: return "FileTooLarge";
    case EBUSY: return "ResourceBusy";
    case ETXTBSY: return "ExecutableFileBusy";
    case EINTR: return "Interrupted";
    case ENAMETOOLONG: return "InvalidFilename";
    case EXDEV: return "CrossesDevices";
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so a case of its own would be a duplicate
    // label.
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case EIO: return "Other";
    default: return "Uncategorized";
  }
}

// The message stays empty because the text is looked up from the code when it is needed.
IoFault IoFault::os(int errnum) { return IoFault{errnum, io_kind_name(errnum), {}}; }

IoFault IoFault::custom(std::string kind, std::string message) {
  return IoFault{0, std::move(kind), std::move(message)};
}

// For errno 2 this begins "Os { code: 2, kind: NotFound, message: " and ends with the quoted
// system text.
std::string IoFault::structural() const {
  if (os_code != 0)
    return "Os { code: " + std::to_string(os_code) + ", kind: " + kind + ", message: " +
           update_safety::debug_quote(system_text(os_code)) + " }";
  return "Custom { kind: " + kind + ", error: " + update_safety::debug_quote(message) + " }";
}

// For errno 2 in the C locale this gives "No such file or directory (os error 2)".
std::string IoFault::message_text() const {
  if (os_code != 0) return system_text(os_code) + " (os error " + std::to_string(os_code) + ")";
  return message;
}

std::string nle_update_code(const Error& error) {
  return update_safety::error_code_text(kUpdatePrefix, error);
}

// Appended rather than concatenated: once it inlines the move out of the
// concatenation's temporary, GCC 12 takes it for a copy past the
// short-string buffer (-Warray-bounds).
std::string nle_update_lock_code() {
  std::string code(kUpdatePrefix);
  code += "PoisonError { .. }";
  return code;
}

std::string nle_update_io_code(const IoFault& fault) { return std::string(kUpdatePrefix) + fault.structural(); }

Error io_fault_error(IoFault fault) {
  // The code is built first, in a statement of its own, because the fault is moved into the error
  // on the next line.
  std::string code = nle_update_io_code(fault);
  return make_error(std::move(code), {}, std::move(fault));
}

// An error without a fault in its detail is wrapped as a custom "Other", so callers get an IoFault
// either way.
IoFault io_fault_of(const Error& error) {
  if (const IoFault* fault = detail_of<IoFault>(error)) return *fault;
  return IoFault::custom("Other", text_of_error(error));
}

std::string nle_hold_file_error(const IoFault& fault) { return "NLE_UPDATE_HOLD_FILE_" + fault.message_text(); }

}  // namespace vexlo::nle::saving
