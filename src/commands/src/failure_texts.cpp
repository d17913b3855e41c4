#include "vexlo/commands/failure_texts.h"

#include <cstdio>

#include "vexlo/commands/table.h"

namespace vexlo::commands {
namespace {

// A panic message as the join failure shows it: quoted, with quotes,
// backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[12];
          std::snprintf(buf, sizeof(buf), "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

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
  std::string text = "task " + std::to_string(task_id) + " panicked";
  if (message) text += " with message " + quoted(*message);
  return text;
}

std::string task_cancelled_text(std::uint64_t task_id) { return "task " + std::to_string(task_id) + " was cancelled"; }

std::string body_panicked_text(std::string_view name, const std::string* message) {
  std::string text = "command " + std::string(name) + " panicked";
  if (message) text += " with message " + quoted(*message);
  return text;
}

std::string rejection_text(const Error& error) { return error.message.empty() ? error.code : error.message; }

}  // namespace vexlo::commands
