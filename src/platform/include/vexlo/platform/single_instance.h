#pragma once
// One running copy of the program per user: the first copy holds a lock file
// for its whole life and listens on a Unix-domain socket beside it (both in
// the user's private runtime folder); a later copy finds the lock taken,
// hands its command line and working directory over the socket and ends.
// The same socket answers the developer's tools' questions.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::platform {

struct InstanceMessage {
  std::vector<std::string> args;  // the program path first
  std::string working_directory;
};

// Held by the first copy: while it lives, later copies reach `on_second_instance`.
// Destroying it stops the listener and removes the socket.
class SingleInstanceGuard {
 public:
  virtual ~SingleInstanceGuard() = default;
};

struct SingleInstanceOutcome {
  std::unique_ptr<SingleInstanceGuard> guard;  // set when this process is the first copy
  bool handed_over = false;                    // a running copy took our command line
  bool answered = false;                       // ... and confirmed it
};

// A first copy that does nothing with a later start (which is still
// answered), and one that knows no question.
inline void ignore_second_instance(InstanceMessage) {}
inline std::optional<std::string> no_instance_answer(std::string_view) { return std::nullopt; }

// `folder` is created (0700) when missing. `on_second_instance` runs on the
// guard's own thread, once per later start, before that start is answered.
// A running copy that takes the connection but never answers within about
// two seconds still counts as running (handed_over, with `answered` false).
//
// `answer` serves the developer's tools: a question by name (such as
// "update-windows") gets its reply text, computed on the guard's thread;
// nothing for a question it does not know, which then goes unanswered.
using InstanceQueryHandler = std::function<std::optional<std::string>(std::string_view name)>;
Result<SingleInstanceOutcome> acquire_single_instance(const std::filesystem::path& folder, const InstanceMessage& mine,
                                                      std::function<void(InstanceMessage)> on_second_instance,
                                                      InstanceQueryHandler answer = no_instance_answer);

// Asks the copy running for this user (its socket in `folder`) the question
// `name`; its reply, or "SINGLE_INSTANCE" when no copy answers in time.
Result<std::string> query_running_instance(const std::filesystem::path& folder, std::string_view name);

// The parts of the exchange, for tests: one message as bytes and back.
std::string encode_instance_message(const InstanceMessage& message);
Result<InstanceMessage> decode_instance_message(std::string_view bytes);
inline constexpr std::size_t kMaxInstanceMessage = 256 * 1024;

}  // namespace vexlo::platform
