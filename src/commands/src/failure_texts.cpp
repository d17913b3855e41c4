/*
 * Turns the ways a command call can fail into the text or record the caller gets back. The text
 * functions each join their arguments into one line and keep no state. The rejection_reply pair
 * works from an Error instead: it rejects with a bare string when there is only the text to tell,
 * and with a JSON record when there are named reasons or a cause to add.
 */
#include "vexlo/commands/failure_texts.h"

#include "vexlo/core/error_text.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/core/refusal_reasons.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/text.h"

namespace vexlo::commands {
std::string invalid_args_text(std::string_view name, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + std::string(reason);
}

std::string missing_key_text(std::string_view name, std::string_view key) {
  return "command " + std::string(name) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view name, std::string_view key) {
  return "command " + std::string(name) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string no_window_text(std::string_view name) {
  return "command " + std::string(name) + " was not called from the page of a window";
}

std::string state_not_managed_text(std::string_view name, std::string_view key) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(name) + "`";
}

std::string task_panicked_text(std::uint64_t task_id, const std::string* message) {
  // A null message leaves the suffix out, so task 7 gives "task 7 panicked"; an empty but non-null
  // message still adds the suffix.
  std::string text = "task " + std::to_string(task_id) + " panicked";
  if (message) text += " with message " + debug_quoted(*message);
  return text;
}

std::string task_cancelled_text(std::uint64_t task_id) { return "task " + std::to_string(task_id) + " was cancelled"; }

std::string body_panicked_text(std::string_view name, const std::string* message) {
  std::string text = "command " + std::string(name) + " panicked";
  if (message) text += " with message " + debug_quoted(*message);
  return text;
}

std::string rejection_text(const Error& error) { return text_of_error(error); }

Reply rejection_reply(const Error& error) { return rejection_reply(error, cause_of_error(error)); }

Reply rejection_reply(const Error& error, std::string_view cause) {
  const RefusalReasons* named = detail_of<RefusalReasons>(error);
  // Only reasons or a cause bring the record form. An asset id alone does not, so such an error is
  // rejected with its text.
  if (named == nullptr && cause.empty()) return Reply::reject(rejection_text(error));
  json::Value record{{"code", error.code}, {"message", rejection_text(error)}};
  // The fields from here on are left out rather than set to null, so a reader has to test for
  // their presence.
  if (named != nullptr) {
    json::Value reasons = json::Value::array();
    for (const RefusalReason& r : named->reasons) reasons.push_back(json::Value{{"code", r.code}, {"text", r.text}});
    record["reasons"] = std::move(reasons);
  }
  if (!cause.empty()) record["cause"] = std::string(cause);
  if (std::string_view asset = missing_asset_of(error); !asset.empty()) record["assetId"] = std::string(asset);
  return Reply::reject_record(record);
}

}  // namespace vexlo::commands
