#pragma once
// One call of a command as the web host delivers it, and its one reply.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::commands {

// The body of a raw-body call: the request's bytes and headers. Header names
// are kept as sent; `header` compares them without regard to ASCII case.
struct RawBody {
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> headers;

  const std::string* header(std::string_view name) const;
};

// A JSON call carries an object of arguments; a raw-body call carries bytes.
using Payload = std::variant<json::Value, RawBody>;

// The window whose page made the call.
struct Window {
  std::string label;
};

// The one reply of a call: JSON text, raw bytes (the page receives binary
// data) or a rejection, which the page receives as a JSON string, or as the
// record a refusal with named reasons makes (`record` set, `data` its JSON).
struct Reply {
  enum class Kind : std::uint8_t { Json, Bytes, Rejection };
  Kind kind = Kind::Json;
  std::string data;  // JSON text, the bytes, or the rejection text
  bool record = false;

  static Reply json_text(std::string text) { return {Kind::Json, std::move(text)}; }
  static Reply json(const json::Value& value) { return json_text(json::to_compact(value)); }
  static Reply null() { return json_text("null"); }
  static Reply bytes(std::string raw) { return {Kind::Bytes, std::move(raw)}; }
  static Reply reject(std::string text) { return {Kind::Rejection, std::move(text)}; }
  static Reply reject_record(const json::Value& record) {
    return {Kind::Rejection, json::to_compact(record), true};
  }
  // The rejection as JSON text: the record itself, or the text quoted.
  std::string rejection_json() const { return record ? data : json::quote(data); }

  bool ok() const { return kind != Kind::Rejection; }
};

// Takes exactly one reply: the first `send` is delivered, later ones are
// dropped. Copies share the same call; any thread may send.
class ReplyChannel {
 public:
  ReplyChannel() = default;
  explicit ReplyChannel(std::function<void(Reply)> sink);

  // True when this send delivered the reply (it was the first).
  bool send(Reply reply) const;
  bool sent() const;

 private:
  struct State {
    std::function<void(Reply)> sink;
    std::atomic<bool> sent{false};
  };
  std::shared_ptr<State> state_;
};

struct Call {
  std::string name;  // compared byte by byte
  Payload payload = json::Value::object();
  // None when the calling page is not the page of a window.
  std::optional<Window> window;
  ReplyChannel reply;
};

// What the host answers for a name that is not in the table.
std::string command_not_found_text(std::string_view name);
inline constexpr const char* kCommandNotFoundCode = "COMMAND_NOT_FOUND";
// The same answer as a page's bridge gets it: a record whose code tells a
// page that the program has no such command, its message the text above.
Reply command_not_found_reply(std::string_view name);

}  // namespace vexlo::commands
