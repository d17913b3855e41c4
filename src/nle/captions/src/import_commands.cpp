// nle_import_captions and nle_store_captions.
#include "vexlo/commands/table.h"
#include "vexlo/nle/captions/caption_import.h"
#include "vexlo/nle/packages/media_chooser.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/core/error_text.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/packages/packages_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/core/localized.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::nle::captions {

using vexlo::nle::packages::NlePackagesStates;

namespace {

using commands::Reply;

const std::vector<std::string> kCaptionExtensions = {"srt", "vtt", "json"};

// The position tells the language: Russian, Ukrainian, English.
constexpr LocalizedText kCaptionsFilter{"Субтитры", "Субтитри", "Captions"};

// The desktop's open chooser with one "Captions" filter (in the interface's
// language), unless a managed stand-in answers (a run that shows no
// dialogs, a test).
std::optional<std::string> choose_caption_file(commands::App& app, NlePackagesStates& packages_states,
                                               settings::SettingsStates& settings_states) {
  std::vector<std::string> paths;
  if (auto stand_in = packages_states.nle_media_chooser) {
    paths = stand_in->choose(kCaptionExtensions, false);
  } else {
    auto state = settings_states.settings;
    // Without a settings object the language is resolved from "system", so the filter still gets a
    // name.
    const Language language = state ? state->language() : resolve_interface_language("system");
    paths = platform::choose_open_files_and_wait(app.main_loop(), std::string(kCaptionsFilter.in(language)),
                                                 kCaptionExtensions, false);
  }
  // No path means that nothing was chosen, which is passed on as nullopt and not as an error. Of
  // several paths the first is taken.
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

// Answers with a rejection carrying the error's text, with null when the import ended without
// captions and without an error, or with the adopted captions as JSON.
Result<Reply> import_captions(commands::App& app, NlePackagesStates& packages_states, settings::SettingsStates& settings_states,
                              const commands::Window& window,
                              media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry,
                              update_safety::UpdateSafety& safety, std::string project_path,
                              std::optional<std::string> source_path) {
  // The chooser goes in as a callback, so a dialog opens only if the import calls it. The lambda
  // holds references to this function's parameters, so the context must not be kept after the
  // call.
  CaptionImportContext context{approvals, registry, safety, window.label, [&app, &packages_states, &settings_states] { return choose_caption_file(app, packages_states, settings_states); }};
  auto imported = import_caption_file(context, project_path, source_path);
  if (!imported.ok()) return commands::rejection(text_of_error(imported.error()));
  // The result holds an optional, so success may still be empty. This test has to come before the
  // double dereference below.
  if (!*imported) return Reply::null();
  return Reply::json_text(serialize_adopted_captions(**imported));
}

Result<Reply> store_captions(commands::App&, const commands::Window& window, media::PackageMediaApprovals& approvals, media::LocalMediaRegistry& registry, update_safety::UpdateSafety& safety, std::string project_path, json::Value data) {
  // No chooser is passed, since the document itself arrives in data.
  CaptionImportContext context{approvals, registry, safety, window.label};
  auto stored = store_caption_document(context, project_path, data);
  if (!stored.ok()) return commands::rejection(text_of_error(stored.error()));
  return Reply::json_text(serialize_adopted_captions(*stored));
}

}  // namespace

void register_nle_caption_import_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, NlePackagesStates& packages_states, settings::SettingsStates& settings_states) {
  // One set of rows serves both commands, although store_captions takes neither the packages nor
  // the settings states.
  auto rows = table.with(media_states, safety_states, packages_states, settings_states);
  rows.add("nle_import_captions", commands::Mode::Blocking, commands::args("projectPath", "sourcePath"),
            &import_captions)
      .join_prefix("NLE_WORKER: ");
  // The editor's captions panel saves edited cues as a new document.
  rows.add("nle_store_captions", commands::Mode::Blocking, commands::args("projectPath", "data"), &store_captions)
      .join_prefix("NLE_WORKER: ");
}

}  // namespace vexlo::nle::captions
