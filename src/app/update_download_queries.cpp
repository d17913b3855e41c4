// The developer's tools' questions about the update download, answered as
// the main window's page asks its download commands: the status on the main
// loop (where that command runs), a check or a cancel on the asking thread
// (the commands' blocking pool would do no more). Nothing here reaches what
// the commands cannot: a check is the start-up's own check asked again.
#include <charconv>
#include <chrono>

#include <nlohmann/json.hpp>

#include "shell_internal.h"
#include "vexlo/updater/update_runtime.h"

namespace vexlo::app {
namespace {

constexpr std::chrono::milliseconds kQueryCallLimit{1500};
constexpr std::string_view kCancelQuery = "update-download-cancel:";

std::string error_reply(const Error& e) { return nlohmann::json{{"error", e.code}}.dump(); }

std::string download_status(commands::App& app) {
  auto answered = app.main_loop().call(
      [&app]() -> Result<std::string> {
        auto runtime = app.states().get<updater::OfficialUpdateRuntime>();
        if (!runtime) return make_error(updater::kDownloadNotConfigured, "");
        return updater::official_update_download_status(*runtime);
      },
      kQueryCallLimit);
  // A loop that did not run the job in time answers with its own code.
  if (!answered.ok()) return error_reply(answered.error());
  return std::move(*answered);
}

std::string download_check(commands::App& app) {
  auto runtime = app.states().get<updater::OfficialUpdateRuntime>();
  if (!runtime) return error_reply(make_error(updater::kDownloadNotConfigured, ""));
  auto generation = updater::start_update_download_worker(*runtime, false);
  if (!generation.ok()) return error_reply(generation.error());
  return nlohmann::json(*generation).dump();
}

std::string download_cancel(commands::App& app, std::string_view text) {
  std::uint64_t generation = 0;
  const auto [end, read] = std::from_chars(text.data(), text.data() + text.size(), generation);
  if (text.empty() || read != std::errc() || end != text.data() + text.size())
    return nlohmann::json{{"error", "UPDATE_DOWNLOAD_QUERY_INVALID"}}.dump();
  auto runtime = app.states().get<updater::OfficialUpdateRuntime>();
  if (!runtime) return error_reply(make_error(updater::kDownloadNotConfigured, ""));
  if (auto cancelled = updater::cancel_update_download(*runtime, generation); !cancelled.ok())
    return error_reply(cancelled.error());
  return "null";
}

}  // namespace

// "update-download-status": the status JSON; "update-download-check": the
// new run's generation; "update-download-cancel:<generation>": null. A
// refusal is {"error": code}, the code the command would answer.
std::optional<std::string> answer_update_download_query(commands::App& app, std::string_view name) {
  if (name == "update-download-status") return download_status(app);
  if (name == "update-download-check") return download_check(app);
  if (name.starts_with(kCancelQuery)) return download_cancel(app, name.substr(kCancelQuery.size()));
  return std::nullopt;
}

}  // namespace vexlo::app
