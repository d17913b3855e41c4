// The interface thread's table of holds and the hold's process identities.
#include <algorithm>
#include <atomic>
#include <set>

#include "vexlo/platform/process_info.h"
#include "vexlo/platform/web_processes.h"
#include "vexlo/update_safety/shared_udf.h"

namespace vexlo::update_safety {
namespace {

// Touched only by jobs that run on the interface thread.
std::map<std::uint64_t, std::uintptr_t>& hold_table() {
  static std::map<std::uint64_t, std::uintptr_t> table;
  return table;
}

std::atomic<std::uint64_t> next_hold_nonce{1};

struct HoldReply {
  std::uint64_t thread = 0;
  std::set<std::uint32_t> processes;
  std::optional<Error> error;
};

struct PresenceReply {
  std::uint64_t thread = 0;
  bool present = false;
};

struct InventoryReply {
  std::uint64_t thread = 0;
  std::set<std::uint32_t> processes;
  std::optional<Error> error;
};

// The hold step on the interface thread, with the window's environment.
HoldReply hold_shared_environment(UdfDesktop& desktop, std::uintptr_t expected, std::uint64_t hold_id,
                                  std::uint32_t browser_pid) {
  auto current = desktop.window_environment("main");
  if (!current) return {0, {}, std::move(current).error()};
  if (current->environment != expected) return {0, {}, code_only("UPDATE_UDF_HOLD_ENVIRONMENT_REPLACED")};
  auto listed = desktop.environment_processes(expected);
  if (!listed) return {0, {}, std::move(listed).error()};
  HoldReply reply;
  for (std::int64_t pid : *listed) {
    if (pid < 1 || pid > 0x7fffffff) return {0, {}, code_only("UPDATE_UDF_HOLD_INVALID_PROCESS")};
    reply.processes.insert(static_cast<std::uint32_t>(pid));  // a repeat is not an error here
  }
  if (!reply.processes.contains(browser_pid)) return {0, {}, code_only("UPDATE_UDF_HOLD_BROWSER_MISSING")};
  hold_table()[hold_id] = expected;
  reply.thread = platform::current_os_thread_id();
  return reply;
}

InventoryReply hold_inventory(UdfDesktop& desktop, std::uint64_t hold_id) {
  InventoryReply reply;
  reply.thread = platform::current_os_thread_id();
  auto held = hold_table().find(hold_id);
  if (held == hold_table().end()) {
    reply.error = code_only("UPDATE_UDF_HOLD_LOST");
    return reply;
  }
  auto listed = desktop.environment_processes(held->second);
  if (!listed) {
    reply.error = code_only("UPDATE_UDF_PROCESS_INVENTORY_UNAVAILABLE");
    return reply;
  }
  for (std::int64_t pid : *listed) {
    if (pid < 1 || pid > 0x7fffffff || !reply.processes.insert(static_cast<std::uint32_t>(pid)).second) {
      reply.processes.clear();
      reply.error = code_only("UPDATE_UDF_PROCESS_INVENTORY_INVALID");
      return reply;
    }
  }
  return reply;
}

}  // namespace

HeldSharedUdf::HeldSharedUdf(UdfDesktop& desktop, SharedUdfEnvironment environment,
                             std::vector<std::pair<std::uint32_t, platform::ProcessHandle>> processes,
                             std::uint64_t thread, std::uint64_t operation, std::uint64_t hold_id)
    : desktop_(desktop),
      environment_(std::move(environment)),
      processes_(std::move(processes)),
      thread_(thread),
      operation_(operation),
      hold_id_(hold_id) {}

Result<void> HeldSharedUdf::check_hold() const {
  const std::uint64_t id = hold_id_;
  auto reply = desktop_.interface_loop().call(
      [id] { return PresenceReply{platform::current_os_thread_id(), hold_table().contains(id)}; },
      desktop_.reply_limit());
  if (!reply.ok()) return code_only("UPDATE_UDF_HOLD_CHECK_MISSING");
  if (reply->thread != thread_ || !reply->present) return code_only("UPDATE_UDF_HOLD_LOST");
  return {};
}

Result<void> HeldSharedUdf::verify_current(std::uint64_t operation) const {
  VX_TRY(check_hold());
  if (operation != operation_) return code_only("UPDATE_UDF_HOLD_STALE");
  VX_ASSIGN_OR_RETURN(auto again, check_shared_udf_environment(desktop_, environment_.identifier, environment_.folder,
                                                               environment_.scope));
  if (again != environment_) return code_only("UPDATE_UDF_HOLD_STALE");
  return {};
}

Result<std::vector<ProcessIdentity>> HeldSharedUdf::guardian_process_identities(std::uint64_t operation) const {
  VX_TRY(verify_current(operation));
  UdfDesktop& desktop = desktop_;
  const std::uint64_t id = hold_id_;
  auto reply =
      desktop.interface_loop().call([&desktop, id] { return hold_inventory(desktop, id); }, desktop.reply_limit());
  if (!reply.ok()) return code_only("UPDATE_UDF_PROCESS_INVENTORY_TIMEOUT");
  if (reply->thread != thread_) return code_only("UPDATE_UDF_PROCESS_SCOPE_CHANGED");
  if (reply->error) return std::move(*reply->error);
  std::set<std::uint32_t> held;
  for (const auto& [pid, handle] : processes_) held.insert(pid);
  if (held != reply->processes) return code_only("UPDATE_UDF_PROCESS_SCOPE_CHANGED");
  std::vector<ProcessIdentity> identities;
  bool browser = false;
  for (const auto& [pid, handle] : processes_) {
    auto exited = handle.has_exited();
    if (!exited.ok() || *exited) return code_only("UPDATE_UDF_PROCESS_ALREADY_EXITED");
    // The handle still names a running process, so its /proc entry is that
    // process and not a later one with the same id.
    auto started = platform::process_start_ticks(static_cast<int>(pid));
    if (!started.ok()) return code_only("UPDATE_UDF_PROCESS_IDENTITY_UNAVAILABLE");
    identities.push_back({pid, *started});
    browser = browser || pid == environment_.browser_pid;
  }
  if (identities.empty() || !browser) return code_only("UPDATE_UDF_PROCESS_SCOPE_MISSING");
  return identities;
}

Result<void> HeldSharedUdf::release() const { return release_shared_udf_hold(desktop_, hold_id_, thread_); }

Result<void> release_shared_udf_hold(UdfDesktop& desktop, std::uint64_t hold_id, std::uint64_t thread) {
  auto reply = desktop.interface_loop().call(
      [hold_id] { return PresenceReply{platform::current_os_thread_id(), hold_table().erase(hold_id) > 0}; },
      desktop.reply_limit());
  if (!reply.ok()) return code_only("UPDATE_UDF_HOLD_RELEASE_MISSING");
  if (!reply->present || reply->thread != thread) return code_only("UPDATE_UDF_HOLD_RELEASE_FAILED");
  return {};
}

Result<std::unique_ptr<HeldSharedUdf>> take_shared_udf_hold(UdfDesktop& desktop, std::uint64_t operation,
                                                            std::string_view identifier,
                                                            const std::string& expected_folder, const UdfScope& scope) {
  VX_ASSIGN_OR_RETURN(auto first, check_shared_udf_environment(desktop, identifier, expected_folder, scope));
  if (operation == 0) return code_only("UPDATE_UDF_HOLD_STALE_OBSERVATION");
  {
    auto second = check_shared_udf_environment(desktop, first.identifier, first.folder, scope);
    if (!second || *second != first) return code_only("UPDATE_UDF_HOLD_STALE_OBSERVATION");
  }
  const std::uint64_t hold_id = next_hold_nonce.fetch_add(1);
  if (hold_id == 0) return code_only("UPDATE_UDF_HOLD_NONCE_EXHAUSTED");
  {
    VX_ASSIGN_OR_RETURN(auto live, desktop.live_window_handles());
    if (!live.contains("main")) return code_only("UPDATE_UDF_HOLD_MAIN_MISSING");
  }
  auto main = first.environments.find("main");
  if (main == first.environments.end()) return code_only("UPDATE_UDF_HOLD_MAIN_IDENTITY_MISSING");
  const std::uintptr_t expected = main->second;
  const std::uint32_t browser = first.browser_pid;
  auto held = desktop.interface_loop().call(
      [&desktop, expected, hold_id, browser] { return hold_shared_environment(desktop, expected, hold_id, browser); },
      desktop.reply_limit());
  if (!held.ok()) return code_only("UPDATE_UDF_HOLD_CALLBACK_MISSING");
  if (held->error) return std::move(*held->error);
  const std::uint64_t thread = held->thread;

  std::vector<std::pair<std::uint32_t, platform::ProcessHandle>> processes;
  for (std::uint32_t pid : held->processes) {
    auto opened = platform::ProcessHandle::open(static_cast<int>(pid));
    if (!opened.ok() || !*opened) {
      processes.clear();
      VX_TRY(release_shared_udf_hold(desktop, hold_id, thread));
      const std::string why = !opened.ok() ? opened.error().message : std::string("No such process (os error 3)");
      return make_error("UPDATE_UDF_HOLD_PROCESS_HANDLE_MISSING",
                        "UPDATE_UDF_HOLD_PROCESS_HANDLE_MISSING_" + std::to_string(pid) + ": " + why);
    }
    processes.emplace_back(pid, std::move(**opened));
  }
  VX_ASSIGN_OR_RETURN(auto third, check_shared_udf_environment(desktop, first.identifier, first.folder, scope));
  if (third != first) {
    processes.clear();
    VX_TRY(release_shared_udf_hold(desktop, hold_id, thread));
    return code_only("UPDATE_UDF_HOLD_SCOPE_CHANGED");
  }
  return std::make_unique<HeldSharedUdf>(desktop, std::move(first), std::move(processes), thread, operation, hold_id);
}

}  // namespace vexlo::update_safety
