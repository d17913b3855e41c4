/*
 * Binds three page commands to the updater's runtime and builds that runtime from what the build
 * carries. Each handler first compares the window's label, then takes the runtime out of the
 * shared states, and only then calls the download functions, so a refused window learns nothing
 * about the runtime. At start-up the identity inputs are gathered first and handed to the runtime
 * together with a callback that opens the enrollment store.
 */
#include "vexlo/updater/register_commands.h"

#include "vexlo/core/app_paths.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/update_http.h"
#include "vexlo/updater/record_checks.h"
#include "vexlo/updater/release_policy.h"

namespace vexlo::updater {
namespace {

using commands::args;
using commands::Mode;
using commands::Reply;
using commands::Window;

constexpr std::string_view kMainWindow = "main";

Result<Reply> status(const Window& window, UpdaterStates& states) {
  if (window.label != kMainWindow) return make_error(kDownloadForbidden, "");
  // The local copy of the pointer is what the null check and the call below both use.
  auto runtime = states.official_update_runtime;
  if (!runtime) return make_error(kDownloadNotConfigured, "");
  VX_ASSIGN_OR_RETURN(auto text, official_update_download_status(*runtime));
  return Reply::json_text(std::move(text));
}

Result<std::uint64_t> check(const Window& window, UpdaterStates& states) {
  if (window.label != kMainWindow) return make_error(kDownloadForbidden, "");
  auto runtime = states.official_update_runtime;
  if (!runtime) return make_error(kDownloadNotConfigured, "");
  return start_update_download_worker(*runtime, false);
}

Status cancel(const Window& window, UpdaterStates& states, std::uint64_t generation) {
  if (window.label != kMainWindow) return make_error(kDownloadForbidden, "");
  auto runtime = states.official_update_runtime;
  if (!runtime) return make_error(kDownloadNotConfigured, "");
  return cancel_update_download(*runtime, generation);
}

}  // namespace

void register_updater_commands(commands::CommandTable& table, UpdaterStates& states) {
  auto rows = table.with(states);
  rows.add("official_update_download_status", Mode::Main, &status);
  // The work takes the updater's locks, so it runs on the blocking pool.
  rows.add("official_update_download_check", Mode::Blocking, args(), &check)
      .join_failure_code(kDownloadWorkerFailed);
  // The page's "generation" argument fills the third parameter of cancel.
  rows.add("official_update_download_cancel", Mode::Blocking, args("generation"), &cancel)
      .join_failure_code(kDownloadWorkerFailed);
}

// Both key texts must be present: with only one of them identity_text stays empty, while the
// version, state root and safety are still filled in. Without a local data folder state_root keeps
// its default.
IdentityInputs built_in_identity_inputs(const update_safety::UpdateSafety& safety) {
  IdentityInputs inputs;
  const PolicyInputs policy = built_in_policy_inputs();
  // A build without release keys trusts no release: it has no identity.
  if (!policy.envelope_key_text.empty() && !policy.artifact_key_text.empty())
    inputs.identity_text = std::string(built_in_build_manifest());
  inputs.version_text = std::string(built_in_version());
  if (auto root = local_app_data_dir()) inputs.state_root = *root;
  inputs.safety = safety;
  inputs.open_store = [](const std::filesystem::path& root, const Head& running) -> std::shared_ptr<CandidateStore> {
    std::error_code ec;
    // With an error code the call does not throw on a file system error; whether the store can be
    // used is decided by enroll alone.
    std::filesystem::create_directories(root, ec);
    auto store = EnrollmentStore::enroll(root, running, ReleaseChannel{built_in_policy_inputs(), built_in_http_settings()});
    // The reason for a failed enrollment ends here; the caller sees only a null store.
    if (!store) return nullptr;
    // The object must stay an EnrollmentStore behind the base pointer: the install-ready operation
    // casts it back and answers kDownloadNotConfigured when that cast fails.
    return std::move(*store);
  };
  return inputs;
}

std::shared_ptr<OfficialUpdateRuntime> built_in_update_runtime(const update_safety::UpdateSafety& safety) {
  return init_official_update_runtime(built_in_identity_inputs(safety));
}

}  // namespace vexlo::updater
