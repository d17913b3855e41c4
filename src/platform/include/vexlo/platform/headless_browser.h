#pragma once
// An offscreen browser driven over its DevTools protocol: the program's
// renderer of web pages into pictures (motion templates). The browser runs
// headless in a process group of its own with a throwaway profile folder,
// no network, no extensions and no audio, and dies with the thread that
// started it. Messages are JSON texts; every wait has a deadline and asks a
// stop check.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::platform {

// The browser's executable is not there.
inline constexpr const char* kBrowserMissingCode = "BROWSER_MISSING";
// It could not be started, or did not answer its first call.
inline constexpr const char* kBrowserStartupCode = "BROWSER_STARTUP";
// It ended, or closed its end of the protocol.
inline constexpr const char* kBrowserGoneCode = "BROWSER_GONE";
// A call answered with the protocol's error; the message is that error
// object ({code, message}) as compact JSON.
inline constexpr const char* kBrowserCallCode = "BROWSER_CALL";
inline constexpr const char* kBrowserTimeoutCode = "BROWSER_TIMEOUT";
inline constexpr const char* kBrowserStoppedCode = "BROWSER_STOPPED";

struct HeadlessBrowserOptions {
  // Empty: the system's browser.
  std::string program;
  // Made empty by the caller; the browser keeps its profile here and
  // nothing of it is shared with another browser.
  std::filesystem::path profile_folder;
  // Switches after the fixed ones (one argument each).
  std::vector<std::string> switches;
};

// The system browser's executable (not a wrapper script: the process that
// starts must be the browser itself, so that its group is the browser's).
std::string default_headless_browser_program();

class HeadlessBrowser {
 public:
  using Clock = std::chrono::steady_clock;
  using StopCheck = std::function<bool()>;
  // Events ({method, params, sessionId}) that arrive while a call waits.
  using EventHandler = std::function<void(const json::Value& event)>;

  static Result<std::unique_ptr<HeadlessBrowser>> launch(const HeadlessBrowserOptions& options);

  virtual ~HeadlessBrowser() = default;

  // Sends one command and waits for its answer, passing every event that
  // comes meanwhile to the handler (which may itself send commands with
  // `send`, not `call`). The answer's "result" object.
  virtual Result<json::Value> call(std::string_view method, const json::Value& params, const std::string& session,
                                   Clock::time_point deadline, const StopCheck& stop) = 0;
  // Sends one command whose answer is not awaited (it is dropped).
  virtual Status send(std::string_view method, const json::Value& params, const std::string& session) = 0;
  // Waits up to `deadline` for events, passing them to the handler; ends
  // early when `until` says so after an event.
  virtual Status pump(Clock::time_point deadline, const StopCheck& stop, const std::function<bool()>& until) = 0;
  virtual void set_event_handler(EventHandler handler) = 0;

  // The browser's main process id (its group's id).
  virtual int pid() const = 0;
  // Kills the group and every process that still names the profile folder
  // (crash handlers leave the group), waiting up to `grace` for them.
  virtual void terminate(std::chrono::milliseconds grace) = 0;
};

// Ids of living processes whose command line names `profile_folder`.
std::vector<int> processes_naming_profile(const std::filesystem::path& profile_folder);

}  // namespace vexlo::platform
