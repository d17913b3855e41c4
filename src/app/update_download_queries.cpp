// The developer's tools' questions about the update download, answered as
// the main window's page asks its download commands: the status on the main
// loop (where that command runs), a check or a cancel on the asking thread
// (the commands' blocking pool would do no more). Nothing here reaches what
// the commands cannot: a check is the start-up's own check asked again.
#include <charconv>
#include <chrono>

#include <nlohmann/json.hpp>

#include "shell_internal.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/update_safety/install_ready.h"
#include "vexlo/updater/update_http.h"
#include "vexlo/updater/update_runtime.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

constexpr std::string_view kCancelQuery = "update-download-cancel:";
constexpr std::string_view kInstallReadyQuery = "update-install-ready:";

std::string error_reply(const Error& e) { return nlohmann::json{{"error", e.code}}.dump(); }

std::string download_status(commands::App& app, ProgramStates& program_states) {
  auto answered = app.main_loop().call(
      [&app, &program_states]() -> Result<std::string> {
        auto runtime = program_states.official_update_runtime;
        if (!runtime) return make_error(updater::kDownloadNotConfigured, "");
        return updater::official_update_download_status(*runtime);
      },
      platform::MainLoopLimit::page_query);
  // A loop that did not run the job in time answers with its own code.
  if (!answered.ok()) return error_reply(answered.error());
  return std::move(*answered);
}

std::string download_check(commands::App&, ProgramStates& program_states) {
  auto runtime = program_states.official_update_runtime;
  if (!runtime) return error_reply(make_error(updater::kDownloadNotConfigured, ""));
  auto generation = updater::start_update_download_worker(*runtime, false);
  if (!generation.ok()) return error_reply(generation.error());
  return nlohmann::json(*generation).dump();
}

std::string download_cancel(commands::App&, ProgramStates& program_states, std::string_view text) {
  std::uint64_t generation = 0;
  const auto [end, read] = std::from_chars(text.data(), text.data() + text.size(), generation);
  if (text.empty() || read != std::errc() || end != text.data() + text.size())
    return nlohmann::json{{"error", "UPDATE_DOWNLOAD_QUERY_INVALID"}}.dump();
  auto runtime = program_states.official_update_runtime;
  if (!runtime) return error_reply(make_error(updater::kDownloadNotConfigured, ""));
  if (auto cancelled = updater::cancel_update_download(*runtime, generation); !cancelled.ok())
    return error_reply(cancelled.error());
  return "null";
}

// The main window's "install now" for a saved preparation, only in a test
// build (one that trusts a test CA for its update service): anywhere else a
// question on the socket must never make the program hand itself over. The
// program may end before the tool reads the answer, so it is logged too.
std::string install_ready(commands::App& app, ProgramStates& program_states, std::string_view operation_id) {
  const auto answer = [](nlohmann::json reply) {
    runtime::record_diagnostic_event("updater", "update-install-ready-asked", reply);
    return reply.dump();
  };
  if (!updater::built_in_http_settings().ca_bundle) return answer({{"error", "UPDATE_INSTALL_QUERY_FORBIDDEN"}});
  auto installed = update_safety::official_update_install_ready(app, program_states, "main", operation_id);
  if (!installed.ok()) return answer({{"error", text_of_error(installed.error())}});
  return answer({{"installed", true}});
}

}  // namespace

// "update-download-status": the status JSON; "update-download-check": the
// new run's generation; "update-download-cancel:<generation>": null. A
// refusal is {"error": code}, the code the command would answer.
// "update-install-ready:<operationId>" (test builds only): {"installed": true}.
std::optional<std::string> answer_update_download_query(commands::App& app, ProgramStates& program_states, std::string_view name) {
  if (name.starts_with(kInstallReadyQuery)) return install_ready(app, program_states, name.substr(kInstallReadyQuery.size()));
  if (name == "update-download-status") return download_status(app, program_states);
  if (name == "update-download-check") return download_check(app, program_states);
  if (name.starts_with(kCancelQuery)) return download_cancel(app, program_states, name.substr(kCancelQuery.size()));
  return std::nullopt;
}

}  // namespace vexlo::app
