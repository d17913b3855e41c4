#pragma once
// What stands in the way of a refused call when the person can do something
// about it: a file that is missing, one the program may not use, a full disk,
// a network that cannot be reached, a chosen file that cannot be read, a
// file another task is writing. A page picks its sentence from this word
// instead of reading the system's text; the text stays the refusal's message.

#include <cerrno>
#include <string>
#include <string_view>

#include "vexlo/core/io_error.h"
#include "vexlo/core/result.h"

namespace vexlo {

inline constexpr std::string_view kCauseMissing = "missing";
inline constexpr std::string_view kCausePermission = "permission";
inline constexpr std::string_view kCauseDiskFull = "diskFull";
inline constexpr std::string_view kCauseNetwork = "network";
// A file the person chose that cannot be read as what it was chosen for.
inline constexpr std::string_view kCauseUnreadable = "unreadable";
// A file another task of the program is writing (another export to it).
inline constexpr std::string_view kCauseBusy = "busy";

// The cause of a failed system call by its error number; empty for one the
// person cannot act on.
inline std::string_view cause_of_errno(int errnum) {
  switch (errnum) {
    case ENOENT: case ENOTDIR: return kCauseMissing;
    case EACCES: case EPERM: case EROFS: return kCausePermission;
    case ENOSPC: case EDQUOT: return kCauseDiskFull;
    case ENETDOWN: case ENETUNREACH: case EHOSTUNREACH: case ECONNREFUSED: case ETIMEDOUT: return kCauseNetwork;
    default: return {};
  }
}

// The cause a refuser names for an error of its own family's code (the
// detail of that error).
struct NamedCause {
  std::string cause;
  bool operator==(const NamedCause&) const = default;
};

// The document's asset a refusal stopped on because its file is gone: the
// page names it as the media list does, by the asset's own record, so the
// asset's key is never read back out of the message.
struct MissingAsset {
  std::string asset_id;
  bool operator==(const MissingAsset&) const = default;
};

// The asset a refusal names as missing; empty when it names none.
inline std::string_view missing_asset_of(const Error& error) {
  const MissingAsset* missing = detail_of<MissingAsset>(error);
  return missing != nullptr ? std::string_view(missing->asset_id) : std::string_view();
}

// The cause its refuser named, else the one the error's code names (the io
// family's kinds); empty otherwise. A missing asset is a missing file.
inline std::string_view cause_of_error(const Error& error) {
  if (const NamedCause* named = detail_of<NamedCause>(error)) return named->cause;
  if (detail_of<MissingAsset>(error) != nullptr) return kCauseMissing;
  if (error.code == io::kNotFound || error.code == io::kNotADirectory) return kCauseMissing;
  if (error.code == io::kPermissionDenied) return kCausePermission;
  if (error.code == io::kNoSpace) return kCauseDiskFull;
  return {};
}

// `error` with the cause `source` names kept, for a layer that words a
// lower failure in its own terms: the page still tells a missing file or a
// full disk by it.
inline Error keeping_cause_of(const Error& source, Error error) {
  if (std::string_view cause = cause_of_error(source); !cause.empty()) error.detail = ErrorDetail::of(NamedCause{std::string(cause)});
  return error;
}

}  // namespace vexlo
