#pragma once
// The model store's codes. A family's failure keeps the family's own words
// as its message; the code says which step of the store refused, the same
// for every family, so a caller can tell a busy model or a cancelled
// download without reading the family's texts. A failed system call keeps
// the code of its kind (core/io_error.h), and an update-safety refusal is
// only its code, the family's prefix and the refusal's name.

#include <string>
#include <string_view>
#include <utility>

#include "vexlo/core/result.h"

namespace vexlo::models {

inline constexpr const char* kModelUnknown = "MODEL_UNKNOWN";            // an id the catalogue does not hold
inline constexpr const char* kModelCancelled = "MODEL_CANCELLED";        // "cancelled"
inline constexpr const char* kModelClientFailed = "MODEL_CLIENT_FAILED";  // the HTTP client could not start
inline constexpr const char* kModelDownloadFailed = "MODEL_DOWNLOAD_FAILED";  // the request, before the body
inline constexpr const char* kModelReadFailed = "MODEL_READ_FAILED";          // the body, once it began
inline constexpr const char* kModelSizeExceeded = "MODEL_SIZE_EXCEEDED";
inline constexpr const char* kModelSizeMismatch = "MODEL_SIZE_MISMATCH";
inline constexpr const char* kModelChecksumMismatch = "MODEL_CHECKSUM_MISMATCH";
inline constexpr const char* kModelPathInvalid = "MODEL_PATH_INVALID";  // no parent folder or no file name
inline constexpr const char* kModelNotRegularFile = "MODEL_NOT_REGULAR_FILE";
inline constexpr const char* kModelBusy = "MODEL_BUSY";
inline constexpr const char* kModelCleanupUnconfirmed = "MODEL_CLEANUP_UNCONFIRMED";
inline constexpr const char* kModelRootInvalid = "MODEL_ROOT_INVALID";  // not absolute, or no ancestor exists

// A lower failure told after a family's prefix ("Write caption model: " +
// its text), its code kept.
inline Error with_family_prefix(std::string_view prefix, Error error) {
  return Error{std::move(error.code), std::string(prefix) + error.message};
}

}  // namespace vexlo::models
