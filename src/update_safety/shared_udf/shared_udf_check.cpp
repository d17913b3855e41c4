// Proving that every window runs its pages in the one expected environment.
#include <filesystem>
#include <system_error>

#include "vexlo/update_safety/shared_udf.h"

namespace vexlo::update_safety {
namespace {

struct EnvironmentReply {
  std::optional<WindowEnvironment> environment;
  std::optional<Error> error;
};

}  // namespace

Result<SharedUdfEnvironment> check_shared_udf_environment(UdfDesktop& desktop, std::string_view identifier,
                                                          const std::string& expected_folder, const UdfScope& scope) {
  if (identifier.empty() || identifier != desktop.application_id() || scope.empty() || !scope.contains("main"))
    return code_only("UPDATE_UDF_SCOPE_CHANGED");
  {
    VX_ASSIGN_OR_RETURN(auto live, desktop.live_window_handles());
    if (live != scope) return code_only("UPDATE_UDF_SCOPE_CHANGED");
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::canonical(expected_folder, ec);
  if (ec) return code_only("UPDATE_UDF_EXPECTED_PATH_MISSING");

  SharedUdfEnvironment checked;
  checked.identifier = std::string(identifier);
  checked.folder = folder.string();
  checked.scope = scope;
  for (const auto& [label, handle] : scope) {
    VX_ASSIGN_OR_RETURN(auto live, desktop.live_window_handles());
    auto found = live.find(label);
    if (found == live.end()) return code_only("UPDATE_UDF_WINDOW_MISSING");
    if (found->second != handle) return code_only("UPDATE_UDF_WINDOW_REPLACED");
    auto reply = desktop.interface_loop().call(
        [&desktop, &label]() -> EnvironmentReply {
          auto environment = desktop.window_environment(label);
          if (!environment) return {std::nullopt, std::move(environment).error()};
          return {std::move(*environment), std::nullopt};
        },
        desktop.reply_limit());
    if (!reply.ok()) return code_only("UPDATE_UDF_UI_CALLBACK_MISSING");
    if (!reply->environment) return std::move(*reply->error);
    const WindowEnvironment& environment = *reply->environment;
    if (std::filesystem::path(environment.data_folder) != folder) return code_only("UPDATE_UDF_ENVIRONMENT_MISMATCH");
    if (!checked.environments.empty() && environment.browser_pid != checked.browser_pid)
      return code_only("UPDATE_UDF_ENVIRONMENT_MISMATCH");
    checked.browser_pid = environment.browser_pid;
    checked.environments[label] = environment.environment;
  }
  {
    VX_ASSIGN_OR_RETURN(auto live, desktop.live_window_handles());
    if (live != scope) return code_only("UPDATE_UDF_SCOPE_CHANGED");
  }
  if (checked.environments.empty()) return code_only("UPDATE_UDF_ENVIRONMENT_MISSING");
  return checked;
}

}  // namespace vexlo::update_safety
