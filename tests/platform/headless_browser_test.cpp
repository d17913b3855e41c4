// The offscreen browser with the real Chromium: a page evaluated over the
// DevTools pipe, its processes gone after terminate and after a kill -9 of
// the process that started it, and a missing executable told apart.
#include "vexlo/platform/headless_browser.h"
#include "vexlo/platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace vexlo::platform {
namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

// Follows a real browser from launch until its last process is gone. scratch gives each launch an
// empty profile folder with this process's id in its name, and processes_naming_profile finds the
// browser's processes by that path. Calls into a page need an order: create a target, attach to
// it, then pass the session id it returned. The other tests cover launches that fail and an owner
// that is killed.
stdfs::path scratch(const char* name) {
  const stdfs::path dir = stdfs::temp_directory_path() / ("vexlo-browser-" + std::to_string(::getpid()) + "-" + name);
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

// The stop check for calls that should run until their answer or the deadline.
auto never = [] { return false; };

TEST(HeadlessBrowser, EvaluatesInAPageAndLeavesNoProcess) {
  const stdfs::path profile = scratch("eval");
  auto browser = HeadlessBrowser::launch({"", profile, {}});
  ASSERT_TRUE(browser.ok()) << browser.error().message;
  // One point in time shared by all the calls below, not thirty seconds for each.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto target = (*browser)->call("Target.createTarget", {{"url", "about:blank"}}, "", deadline, never);
  ASSERT_TRUE(target.ok()) << target.error().message;
  // With flatten, the page's messages travel over the same connection and are told apart by
  // session id, which the later calls therefore pass.
  auto attached = (*browser)->call("Target.attachToTarget", {{"targetId", (*target)["targetId"]}, {"flatten", true}}, "",
                                   deadline, never);
  ASSERT_TRUE(attached.ok()) << attached.error().message;
  const std::string session = (*attached)["sessionId"].get<std::string>();
  auto value = (*browser)->call("Runtime.evaluate", {{"expression", "6 * 7"}, {"returnByValue", true}}, session,
                                deadline, never);
  ASSERT_TRUE(value.ok()) << value.error().message;
  // returnByValue makes the browser send the number itself, one level down inside result, instead
  // of a handle to it.
  EXPECT_EQ((*value)["result"]["value"], 42);
  auto bad = (*browser)->call("No.suchMethod", json::Value::object(), session, deadline, never);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, kBrowserCallCode);
  // A stop check ends a wait at once.
  auto stopped = (*browser)->call("Runtime.evaluate", {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}},
                                  session, deadline, [] { return true; });
  ASSERT_FALSE(stopped.ok());
  // The promise never settles, so without the stop check the call could end only at the deadline.
  EXPECT_EQ(stopped.error().code, kBrowserStoppedCode);
  // Shows that the search does find a running browser, without which the empty result after
  // terminate would prove nothing.
  EXPECT_FALSE(processes_naming_profile(profile).empty());
  (*browser)->terminate(std::chrono::seconds(8));
  EXPECT_TRUE(processes_naming_profile(profile).empty());
  stdfs::remove_all(profile);
}

TEST(HeadlessBrowser, MissingExecutableIsToldApart) {
  auto browser = HeadlessBrowser::launch({"/nonexistent/chromium", scratch("missing"), {}});
  ASSERT_FALSE(browser.ok());
  EXPECT_EQ(browser.error().code, kBrowserMissingCode);
  // An executable that is not a browser never answers its first call.
  auto not_browser = HeadlessBrowser::launch({"/bin/true", scratch("true"), {}});
  // /bin/true exists and can be started, so the failure carries the startup code and not the one
  // for a missing executable.
  ASSERT_FALSE(not_browser.ok());
  EXPECT_EQ(not_browser.error().code, kBrowserStartupCode);
}

TEST(HeadlessBrowser, DiesWithTheProcessThatStartedIt) {
  const stdfs::path profile = scratch("kill");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    ::close(ready[0]);
    auto browser = HeadlessBrowser::launch({"", profile, {}});
    // A failed launch is reported as -1, so the parent stops at its check instead of waiting for a
    // pid.
    const int pid = browser.ok() ? (*browser)->pid() : -1;
    (void)::write(ready[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  int group = -1;
  // The parent has closed its own write end, so if the child dies early this read returns 0 and
  // does not block.
  ASSERT_EQ(::read(ready[0], &group, sizeof group), static_cast<ssize_t>(sizeof group));
  ::close(ready[0]);
  ASSERT_GT(group, 0);
  EXPECT_FALSE(processes_naming_profile(profile).empty());
  // SIGKILL lets the owner run no destructor and no terminate, so the browser has to go without
  // its help.
  const auto killed = Clock::now();
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  // Reported, not asserted beyond a generous bound: how long the browser's
  // processes took to go.
  auto any_left = [&] {
    // Looks both by profile path and by process group, so a helper without the path on its command
    // line still counts. A group that cannot be listed counts as still there, so an error cannot
    // pass for success.
    auto members = list_process_group(group);
    return !processes_naming_profile(profile).empty() || !members.ok() || !members->empty();
  };
  while (any_left() && Clock::now() - killed < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
  std::printf("browser processes gone %lld ms after the kill\n", static_cast<long long>(took));
  EXPECT_FALSE(any_left());
  std::error_code ec;
  stdfs::remove_all(profile, ec);
}

}  // namespace
}  // namespace vexlo::platform
