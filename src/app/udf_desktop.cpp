/*
 * Answers the update code's questions about windows, their web environment and the engine's
 * processes by asking the running Shell. Window handles are gathered in one job on the interface
 * loop, while the other two queries run their code on the calling thread. Nothing is cached, so
 * each call reflects the moment it is made.
 */
#include "udf_desktop.h"

#include <filesystem>
#include <system_error>

#include "shell_internal.h"
#include "vexlo/platform/web_processes.h"
#include "vexlo/platform/window_chrome.h"
#include "vexlo/webhost/app_context.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;

class ShellUdfDesktop final : public us::UdfDesktop {
 public:
  explicit ShellUdfDesktop(Shell& shell) : shell_(shell) {}

  platform::MainLoop& interface_loop() override { return shell_.app().main_loop(); }
  std::string application_id() override { return shell_.context().config.identifier; }

  // The wait is bounded by reply_limit(), so a stalled loop does not hold the caller indefinitely.
  Result<us::UdfScope> live_window_handles() override {
    VX_ASSIGN_OR_RETURN(auto handles, interface_loop().call(
                                          [this]() -> Result<us::UdfScope> {
                                            us::UdfScope scope;
                                            for (const std::string& label : shell_.app().host().window_labels()) {
                                              // A failed lookup ends the whole query with its
                                              // error; only a successful lookup without a handle
                                              // is skipped.
                                              VX_ASSIGN_OR_RETURN(auto handle, platform::window_native_handle(label));
                                              if (handle)
                                                scope[label] =
                                                    *handle;  // a window that has gone meanwhile is not in it
                                            }
                                            return scope;
                                          },
                                          reply_limit()));
    return handles;
  }

  // Each missing piece is an error, so a returned environment has a folder, an identity and a
  // process id.
  Result<us::WindowEnvironment> window_environment(std::string_view label) override {
    platform::WebviewHost* host = shell_.host();
    if (!host) return code_only("UPDATE_UDF_WINDOW_MISSING");
    auto environment = host->web_environment(label);
    if (!environment.ok()) return code_only(environment.error().code);
    std::error_code ec;
    // canonical resolves symbolic links and fails if the folder does not exist, so different
    // spellings of one folder compare equal. The error_code overload reports failure without
    // throwing.
    const std::filesystem::path folder = std::filesystem::canonical(environment->data_folder, ec);
    if (ec) return make_error("UPDATE_UDF_DATA_FOLDER_UNREADABLE", ec.message());
    auto engine = platform::list_web_engine_processes();
    if (!engine.ok()) return make_error(engine.error().code, engine.error().message);
    if (!engine->network) return code_only("UPDATE_UDF_ZERO_BROWSER_PID");
    return us::WindowEnvironment{folder.string(), environment->identity, *engine->network};
  }

  Result<std::vector<std::int64_t>> environment_processes(std::uintptr_t) override {
    // One environment serves every window of the host: its processes are
    // the engine's children of this program.
    auto engine = platform::list_web_engine_processes();
    if (!engine.ok()) return make_error(engine.error().code, engine.error().message);
    // No processes gives an empty list, which is a success and not an error.
    return std::vector<std::int64_t>(engine->pids.begin(), engine->pids.end());
  }

 private:
  // Not owned: the Shell must outlive the object that make_shell_udf_desktop returns.
  Shell& shell_;
};

}  // namespace

std::unique_ptr<us::UdfDesktop> make_shell_udf_desktop(Shell& shell) {
  return std::make_unique<ShellUdfDesktop>(shell);
}

}  // namespace vexlo::app
