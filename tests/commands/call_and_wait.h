#pragma once
// Calls a command through a dispatcher as a page would and waits for its
// reply: "" + data when it succeeded, "ERR " + data when it was refused.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/json.h"

namespace vexlo::commands::testing {

inline std::string call_and_wait(const Dispatcher& dispatcher, const std::string& name, const std::string& json_args,
                                 const std::string& window) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Reply> got;
  auto parsed = json::parse_value(json_args);
  EXPECT_TRUE(parsed.ok()) << json_args;
  if (!parsed.ok()) return "ERR arguments are not JSON";
  const bool found = dispatcher.handle_command_call(Call{name, Payload(*parsed), Window{window}, ReplyChannel([&](Reply r) {
                                                           std::lock_guard l(m);
                                                           got = std::move(r);
                                                           cv.notify_all();
                                                         })});
  EXPECT_TRUE(found) << name;
  std::unique_lock l(m);
  cv.wait_for(l, std::chrono::seconds(30), [&] { return got.has_value(); });
  const Reply r = got.value_or(Reply::reject("no reply"));
  return (r.ok() ? "" : "ERR ") + r.data;
}

}  // namespace vexlo::commands::testing
