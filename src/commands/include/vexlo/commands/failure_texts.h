#pragma once
// The texts with which the dispatch refuses a call before its body runs.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/commands/call.h"
#include "vexlo/core/result.h"

namespace vexlo::commands {

std::string invalid_args_text(std::string_view name, std::string_view key, std::string_view reason);
std::string missing_key_text(std::string_view name, std::string_view key);
std::string bytes_payload_text(std::string_view name, std::string_view key);
std::string no_window_text(std::string_view name);
std::string state_not_managed_text(std::string_view name, std::string_view key);

// A job of the blocking pool that threw or never ran; `message` is empty when
// the exception carried no text.
std::string task_panicked_text(std::uint64_t task_id, const std::string* message);
std::string task_cancelled_text(std::uint64_t task_id);
// A main or async body that threw.
std::string body_panicked_text(std::string_view name, const std::string* message);

// A refusal the person can act on (a missing file, no permission, a full
// disk, no network) reaches the page as a record {code, message, cause}
// whose message is the text it always was, so that the page decides from the
// cause instead of the system's words. `rejection_reply(error)` takes the
// cause from the io family's code; a layer that knows it better passes it.
// A refusal on a document asset whose file is gone names it as `assetId`.
Reply rejection_reply(const Error& error, std::string_view cause);

}  // namespace vexlo::commands
