#pragma once
// The texts of the editor document machinery's refusals. Every refusal that
// reaches the page is one text: a fixed code ("NLE_UPDATE_UNSAVED"), or the
// family prefix directly followed by a rendering of the error that caused
// it, kept in its own letter case ("NLE_UPDATE_ResourceBusy",
// "NLE_UPDATE_PoisonError { .. }", "NLE_UPDATE_Os { code: 2, kind: NotFound,
// message: \"No such file or directory\" }").

#include <string>
#include <string_view>
#include <utility>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/errors.h"

namespace vexlo::nle::saving {

// A refusal: an Error whose code is the whole text the page receives. Its
// message is empty, so the command replies and text_of_error give that text.
inline Error refuse(std::string text) { return make_error(std::move(text), {}); }

inline constexpr std::string_view kUpdatePrefix = "NLE_UPDATE_";

// A failed file call as the update codes render it: an operating-system
// error (errno), or one this program raises itself with a kind and a text
// ("missing filename", kind InvalidInput).
struct IoFault {
  int os_code = 0;           // errno; 0 for a fault of our own
  std::string kind;          // "NotFound", "InvalidInput", ...
  std::string message;       // for a fault of our own
  static IoFault os(int errnum);
  static IoFault custom(std::string kind, std::string message);
  // "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"
  // or "Custom { kind: InvalidInput, error: \"missing filename\" }".
  std::string structural() const;
  // "No such file or directory (os error 2)", or the fault's own text.
  std::string message_text() const;
  bool not_found() const { return os_code == 2; }
  bool operator==(const IoFault&) const = default;
};

// A failed file call as a refusal: its update code (nle_update_io_code) as
// the code, the fault itself as the detail.
Error io_fault_error(IoFault fault);
// The fault an io_fault_error carries; for another error, a fault of our
// own with its text.
IoFault io_fault_of(const Error& error);

// The kind name of an errno value ("NotFound", "PermissionDenied", ...).
std::string io_kind_name(int errnum);

std::string nle_update_code(const Error& error);
// A poisoned lock: "NLE_UPDATE_PoisonError { .. }".
std::string nle_update_lock_code();
std::string nle_update_io_code(const IoFault& fault);
// "NLE_UPDATE_HOLD_FILE_" + the fault's message text.
std::string nle_hold_file_error(const IoFault& fault);

// Fixed codes.
inline constexpr const char* kWrongWindow = "NLE_UPDATE_WRONG_WINDOW";
inline constexpr const char* kNotConfigured = "NLE_UPDATE_NOT_CONFIGURED";
inline constexpr const char* kNotMounted = "NLE_UPDATE_NOT_MOUNTED";
inline constexpr const char* kStaleOwner = "NLE_UPDATE_STALE_OWNER";
// The package the window mounted is no longer at its path (renamed, moved
// to the trash, deleted or replaced by another folder).
inline constexpr const char* kPackageGone = "NLE_UPDATE_PACKAGE_GONE";
inline constexpr const char* kReelsOwnerRequired = "NLE_UPDATE_REELS_OWNER_REQUIRED";
inline constexpr const char* kStalePreparation = "NLE_UPDATE_STALE_PREPARATION";
inline constexpr const char* kSnapshotNotAdmitted = "NLE_UPDATE_SNAPSHOT_NOT_ADMITTED";
inline constexpr const char* kUnexpectedResource = "NLE_UPDATE_UNEXPECTED_PREPARATION_RESOURCE";
inline constexpr const char* kUncommittedOrStale = "NLE_UPDATE_UNCOMMITTED_OR_STALE";
inline constexpr const char* kGenerationReused = "NLE_UPDATE_GENERATION_REUSED";
inline constexpr const char* kStaleDocument = "NLE_UPDATE_STALE_DOCUMENT";
inline constexpr const char* kGenerationInvalid = "NLE_UPDATE_GENERATION_INVALID";
inline constexpr const char* kFileTooLarge = "NLE_UPDATE_FILE_TOO_LARGE";
inline constexpr const char* kDocumentTooLarge = "NLE_UPDATE_DOCUMENT_TOO_LARGE";
inline constexpr const char* kDocumentId = "NLE_UPDATE_DOCUMENT_ID";
inline constexpr const char* kDocumentRevision = "NLE_UPDATE_DOCUMENT_REVISION";
inline constexpr const char* kWorkingId = "NLE_UPDATE_WORKING_ID";
inline constexpr const char* kNativeSaveChanged = "NLE_UPDATE_NATIVE_SAVE_CHANGED";
inline constexpr const char* kWindowRequired = "NLE_UPDATE_WINDOW_REQUIRED";
inline constexpr const char* kNativeSaveRequired = "NLE_UPDATE_NATIVE_SAVE_REQUIRED";
inline constexpr const char* kPreparationNotReady = "NLE_UPDATE_PREPARATION_NOT_READY";
inline constexpr const char* kRecoveryRequired = "NLE_UPDATE_RECOVERY_REQUIRED";
inline constexpr const char* kExternalChange = "NLE_UPDATE_EXTERNAL_CHANGE";
inline constexpr const char* kUnsaved = "NLE_UPDATE_UNSAVED";
inline constexpr const char* kCloseResourceMissing = "NLE_UPDATE_CLOSE_RESOURCE_MISSING";
inline constexpr const char* kHeldFileChanged = "NLE_UPDATE_HELD_FILE_CHANGED";

}  // namespace vexlo::nle::saving
