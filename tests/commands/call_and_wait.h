#pragma once
// Calls a command through a dispatcher as a page would and waits for its
// reply: "" + data when it succeeded, "ERR " + data when it was refused.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/json.h"

namespace vexlo::commands::testing {

// Sends the call and waits for its reply.
inline std::string dispatch_and_wait(const Dispatcher& dispatcher, const std::string& name, Payload payload,
                                     const std::string& window) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Reply> got;
  const bool found = dispatcher.handle_command_call(Call{name, std::move(payload), Window{window}, ReplyChannel([&](Reply r) {
                                                           std::lock_guard l(m);
                                                           got = std::move(r);
                                                           cv.notify_all();
                                                         })});
  EXPECT_TRUE(found) << name;
  std::unique_lock l(m);
  cv.wait_for(l, std::chrono::seconds(60), [&] { return got.has_value(); });
  const Reply r = got.value_or(Reply::reject("no reply"));
  return (r.ok() ? "" : "ERR ") + r.data;
}

inline std::string call_and_wait(const Dispatcher& dispatcher, const std::string& name, const std::string& json_args,
                                 const std::string& window) {
  auto parsed = json::parse_value(json_args);
  EXPECT_TRUE(parsed.ok()) << json_args;
  if (!parsed.ok()) return "ERR arguments are not JSON";
  return dispatch_and_wait(dispatcher, name, Payload(*parsed), window);
}

// A raw body with its headers, as the pages' byte uploads send it.
inline std::string call_raw_and_wait(const Dispatcher& dispatcher, const std::string& name, const std::string& bytes,
                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                     const std::string& window) {
  return dispatch_and_wait(dispatcher, name, Payload(RawBody{bytes, headers}), window);
}

}  // namespace vexlo::commands::testing
