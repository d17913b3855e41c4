/*
 * Finds raw-body headers, delivers a call's single reply and builds the answer for an unknown
 * command.
 */
#include "vexlo/commands/call.h"

#include "vexlo/core/text.h"

namespace vexlo::commands {

// The result points into `headers`; of duplicate names the first wins.
const std::string* RawBody::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_ascii_case_insensitive(key, name)) return &value;
  return nullptr;
}

ReplyChannel::ReplyChannel(std::function<void(Reply)> sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

bool ReplyChannel::send(Reply reply) const {
  // Marking before the sink runs lets only one of two racing senders deliver; the other gets
  // false.
  if (!state_ || state_->sent.exchange(true)) return false;
  state_->sink(std::move(reply));
  return true;
}

bool ReplyChannel::sent() const { return state_ && state_->sent.load(); }

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Reply command_not_found_reply(std::string_view name) {
  return Reply::reject_record(json::Value{{"code", kCommandNotFoundCode}, {"message", command_not_found_text(name)}});
}

}  // namespace vexlo::commands
