#pragma once
// An error as the one text a caller logs, shows or replies with: its message,
// or its code when the message is empty. A refusal that is only a code
// ("UPDATE_PREPARATION_NOTIFY_FAILED") is built with `code_only`, so both
// kinds keep the single text they always had.

#include <string>
#include <utility>

#include "vexlo/core/result.h"

namespace vexlo {

inline const std::string& text_of_error(const Error& error) { return error.message.empty() ? error.code : error.message; }

inline Error code_only(std::string code) { return Error{std::move(code), {}}; }

}  // namespace vexlo
