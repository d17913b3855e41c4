#pragma once
// The shared web data folder before an update: every window must run its
// pages in the one web environment whose data folder is the program's, and
// the installer may replace the program only once that environment's
// processes (the network process and the web content processes) have ended.
// This module proves the first and names the second: it checks the
// environment from the interface thread, keeps a hold on it there, and hands
// out the identity (id and start time) of each of its processes.
//
// Work on the interface thread goes through its main loop with a bounded
// wait. A job runs only while its caller still waits, so a hold is stored
// only when its caller receives it: no hold is ever left behind by a caller
// that gave up.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/platform/process.h"

namespace vexlo::update_safety {

struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::uint64_t created = 0;  // start time: with the id it names one process for good
  bool operator==(const ProcessIdentity&) const = default;
};

// Window label to native window handle.
using UdfScope = std::map<std::string, std::uint64_t>;

// One window's environment as the interface thread reports it.
struct WindowEnvironment {
  std::string data_folder;  // canonical
  std::uintptr_t environment = 0;
  std::uint32_t browser_pid = 0;  // the environment's network process
};

// What the desktop answers; the program wires it over its web view host.
class UdfDesktop {
 public:
  virtual ~UdfDesktop() = default;
  virtual platform::MainLoop& interface_loop() = 0;
  // The bound of every wait on the interface thread.
  virtual std::chrono::milliseconds reply_limit() { return std::chrono::seconds(10); }
  virtual std::string application_id() = 0;
  // Any thread: the labels and native handles of every web view window.
  virtual Result<UdfScope> live_window_handles() = 0;
  // Interface thread.
  virtual Result<WindowEnvironment> window_environment(std::string_view label) = 0;
  // Interface thread: the ids of the environment's processes as listed
  // (unsorted, possibly repeating), or the text of the failure.
  virtual Result<std::vector<std::int64_t>> environment_processes(std::uintptr_t environment) = 0;
};

struct SharedUdfEnvironment {
  std::string identifier;
  std::string folder;  // canonical
  std::map<std::string, std::uintptr_t> environments;
  UdfScope scope;
  std::uint32_t browser_pid = 0;
  bool operator==(const SharedUdfEnvironment&) const = default;
};

// "UPDATE_UDF_SCOPE_CHANGED", "UPDATE_UDF_EXPECTED_PATH_MISSING",
// "UPDATE_UDF_WINDOW_MISSING", "UPDATE_UDF_WINDOW_REPLACED",
// "UPDATE_UDF_UI_CALLBACK_MISSING", "UPDATE_UDF_ENVIRONMENT_MISMATCH",
// "UPDATE_UDF_ENVIRONMENT_MISSING", or the probe's own text.
Result<SharedUdfEnvironment> check_shared_udf_environment(UdfDesktop& desktop, std::string_view identifier,
                                                          const std::string& expected_folder, const UdfScope& scope);

// A hold taken for one update operation: the environment kept on the
// interface thread under the hold id, and a handle on each of its processes
// (closed when this is dropped; the hold itself stays until released).
class HeldSharedUdf {
 public:
  HeldSharedUdf(UdfDesktop& desktop, SharedUdfEnvironment environment,
                std::vector<std::pair<std::uint32_t, platform::ProcessHandle>> processes, std::uint64_t thread,
                std::uint64_t operation, std::uint64_t hold_id);
  HeldSharedUdf(const HeldSharedUdf&) = delete;
  HeldSharedUdf& operator=(const HeldSharedUdf&) = delete;

  std::uint64_t hold_id() const { return hold_id_; }
  std::uint64_t operation() const { return operation_; }
  const SharedUdfEnvironment& environment() const { return environment_; }

  // "UPDATE_UDF_HOLD_CHECK_MISSING", "UPDATE_UDF_HOLD_LOST".
  Result<void> check_hold() const;
  // check_hold, then "UPDATE_UDF_HOLD_STALE" for another operation or a
  // changed environment.
  Result<void> verify_current(std::uint64_t operation) const;
  // The identities of the held processes in ascending id order, once the
  // environment still lists exactly them and every one still runs.
  Result<std::vector<ProcessIdentity>> guardian_process_identities(std::uint64_t operation) const;
  // Removes the hold from the interface thread's table.
  Result<void> release() const;
  // Closes the process handles (the hold stays).
  void close_processes() { processes_.clear(); }

 private:
  UdfDesktop& desktop_;
  SharedUdfEnvironment environment_;
  std::vector<std::pair<std::uint32_t, platform::ProcessHandle>> processes_;
  std::uint64_t thread_;
  std::uint64_t operation_;
  std::uint64_t hold_id_;
};

// Observes the environment three times around taking the hold on "main"
// and opening every process of it.
Result<std::unique_ptr<HeldSharedUdf>> take_shared_udf_hold(UdfDesktop& desktop, std::uint64_t operation,
                                                            std::string_view identifier,
                                                            const std::string& expected_folder, const UdfScope& scope);

// Releases hold `hold_id` taken on interface thread `thread`:
// "UPDATE_UDF_HOLD_RELEASE_MISSING", "UPDATE_UDF_HOLD_RELEASE_FAILED".
Result<void> release_shared_udf_hold(UdfDesktop& desktop, std::uint64_t hold_id, std::uint64_t thread);

}  // namespace vexlo::update_safety
