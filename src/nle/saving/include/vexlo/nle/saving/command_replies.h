#pragma once
// The replies of the document protocols' commands: a refusal's text is the
// code the pages read; success is null, a JSON text, or a JSON string.

#include <string>
#include <utility>

#include "vexlo/commands/table.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::saving {

inline Result<commands::Reply> null_reply(const Status& status) {
  if (!status.ok()) return commands::rejection(status.error().code);
  return commands::Reply::null();
}

inline Result<commands::Reply> json_reply(Result<std::string> text) {
  if (!text.ok()) return commands::rejection(std::move(text).error().code);
  return commands::Reply::json_text(std::move(text).value());
}

inline Result<commands::Reply> text_reply(Result<std::string> text) {
  if (!text.ok()) return commands::rejection(std::move(text).error().code);
  return commands::Reply::json_text(json::quote(*text));
}

}  // namespace vexlo::nle::saving
