#include "vexlo/app/program_entry.h"

#include <optional>

#include "vexlo/core/localized.h"
#include "vexlo/platform/toolkit_language.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/updater/guardian_launcher.h"

namespace vexlo::app {
namespace {

// The toolkit's own texts (the file chooser's places and buttons) in the
// interface's language. The locale may change only while the process has
// no other thread, so the setting is read here, before anything starts one;
// a language chosen later reaches those texts at the next start.
platform::ToolkitLanguage settle_toolkit_texts() {
  settings::SettingsStartupLoad load = settings::load_settings_with_legacy_fallback(
      settings::read_settings_file(settings::settings_path()), settings::legacy_settings_path());
  return platform::settle_toolkit_language(resolve_interface_language(load.settings.interfaceLanguage));
}

}  // namespace

int program_entry(const std::vector<std::string>& args) {
  // The guardian runs from a temporary copy while the program it replaces
  // ends; it keeps no diagnostics session of its own.
  if (GateOutcome guardian = run_update_guardian_mode(args); guardian.leave) return guardian.exit_code;

  // The export worker shows no window and keeps the "C" locale it starts in.
  const bool export_worker = args.size() >= 2 && args[1] == kExportWorkerSwitch;
  const std::optional<platform::ToolkitLanguage> toolkit =
      export_worker ? std::nullopt : std::optional(settle_toolkit_texts());
  runtime::init_runtime_diagnostics();
  // Without that language's locale on this system the toolkit keeps the
  // system's; the log says so.
  if (toolkit)
    runtime::record_diagnostic_event("app", "toolkit-language",
                                     {{"messagesLocale", toolkit->messages_locale}, {"settled", toolkit->settled}});

  if (GateOutcome worker = compositor_export_worker_gate(args); worker.leave) {
    runtime::end_runtime_diagnostics_session(worker.exit_code);
    return worker.exit_code;
  }

  app_run();
  runtime::end_runtime_diagnostics_session(kExitSuccess);
  // After a committed update hand-off: the guardian, which cannot read the
  // exit code of a process that is not its child, reads this receipt.
  updater::write_armed_exit_receipt();
  return kExitSuccess;
}

}  // namespace vexlo::app
