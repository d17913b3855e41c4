#pragma once
// The replies of the document protocols' commands: a refusal's text is the
// code the pages read; success is null, a JSON text, or a JSON string. A
// failed file call the person can act on (a full disk, say) is sent as a
// record whose message is that same text and whose cause names it.

#include <string>
#include <utility>

#include "vexlo/commands/failure_texts.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/json.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::saving {

// The cause of a failed file call's refusal: by its error number, or by the
// kind a fault of our own names, or by the io family's code; empty for any
// other refusal.
inline std::string_view refusal_cause_of(const Error& error) {
  const IoFault* fault = detail_of<IoFault>(error);
  if (fault == nullptr) return cause_of_error(error);
  if (fault->os_code != 0) return cause_of_errno(fault->os_code);
  if (fault->kind == "StorageFull" || fault->kind == "QuotaExceeded") return kCauseDiskFull;
  if (fault->kind == "NotFound") return kCauseMissing;
  if (fault->kind == "PermissionDenied") return kCausePermission;
  return {};
}

inline Result<commands::Reply> refused(const Error& error) {
  const std::string_view cause = refusal_cause_of(error);
  if (cause.empty()) return commands::rejection(error.code);
  return commands::rejection_reply(Error{error.code, {}}, cause);
}

inline Result<commands::Reply> null_reply(const Status& status) {
  if (!status.ok()) return refused(status.error());
  return commands::Reply::null();
}

inline Result<commands::Reply> json_reply(Result<std::string> text) {
  if (!text.ok()) return refused(text.error());
  return commands::Reply::json_text(std::move(text).value());
}

inline Result<commands::Reply> text_reply(Result<std::string> text) {
  if (!text.ok()) return refused(text.error());
  return commands::Reply::json_text(json::quote(*text));
}

}  // namespace vexlo::nle::saving
