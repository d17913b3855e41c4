#include "vexlo/platform/folder_dialog.h"
#include "vexlo/platform/main_loop.h"

#include "vexlo/presentation/caption_generation.h"
#include "vexlo/presentation/export_sessions.h"
#include "vexlo/presentation/project_commands.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_states.h"
#include "vexlo/media/window_reads.h"
#include "vexlo/presentation/presentation_states.h"
#include "vexlo/update_safety/update_safety_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::presentation {
namespace {

using commands::App;
using commands::args;
using commands::Mode;
using commands::Reply;
using commands::Request;
using commands::Window;

Reply reply_of(Result<std::string> r) {
  return r.ok() ? Reply::json_text(std::move(*r)) : Reply::reject(commands::rejection_text(r.error()));
}
Reply reply_of(Status s) { return s.ok() ? Reply::null() : Reply::reject(commands::rejection_text(s.error())); }

Reply begin_body(const Window& w, PresentationExportSessions& s, std::string suggested, std::string extension) {
  return reply_of(s.begin(w.label, suggested, extension));
}
Reply write_body(const Window& w, PresentationExportSessions& s, const Request& r) { return reply_of(s.write(w.label, r)); }
Reply finish_body(const Window& w, PresentationExportSessions& s, std::uint64_t id) { return reply_of(s.finish(w.label, id)); }
Reply commit_body(const Window& w, PresentationExportSessions& s, std::uint64_t id) { return reply_of(s.commit(w.label, id)); }
Reply abort_body(const Window& w, PresentationExportSessions& s, std::uint64_t id) { return reply_of(s.abort(w.label, id)); }

// Minutes of work on the blocking pool; the tools are found beside the
// running program.
// The video, its sound and the model the page names are read only when the
// window was given them (a model may also be one of the program's own
// downloaded caption models), with one refusal whether or not they exist.
Result<std::string> captions_body(media::MediaStates& media_states, const Window& window, const std::string& video,
                                  const std::optional<std::string>& audio, const std::string& model,
                                  const std::string& language) {
  const auto registry = media_states.media_registry;
  if (!registry) return media::media_error("MEDIA_REGISTRY_UNAVAILABLE");
  std::vector<std::string> reads{video, model};
  if (audio) reads.push_back(*audio);
  std::vector<std::string> own;
  if (auto data = local_app_data_dir(); data.ok()) own.push_back((*data / "models" / "whisper").string());
  VX_TRY(media::check_window_may_read(*registry, window.label, reads, own));
  return generate_presentation_captions_blocking_step(default_caption_tool_places(), video, audio, model, language);
}

// The save dialog runs on the main loop; begin waits for it on its worker.
ExportDestinationChooser dialog_chooser(App& app) {
  App* handle = &app;
  return [handle](const std::string& filter, const std::string& extension,
                  const std::string& initial) -> std::optional<std::string> {
    return platform::choose_save_file_and_wait(handle->main_loop(), filter, extension, initial);
  };
}

}  // namespace

void install_presentation_exports(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, PresentationStates& presentation_states) {
  auto safety = safety_states.update_safety;
  presentation_states.presentation_exports = std::make_shared<PresentationExportSessions>(
      media_states.media_registry,
      safety ? std::optional<update_safety::UpdateSafety>(*safety) : std::nullopt, dialog_chooser(app));
  App* handle = &app;
  presentation_states.presentation_asset_chooser = std::make_shared<PresentationAssetChooser>(
      [handle](const std::string& title, const std::string& filter,
               const std::vector<std::string>& extensions) -> std::optional<std::string> {
        auto chosen = platform::choose_open_files_and_wait(handle->main_loop(), title, filter, extensions, false);
        if (chosen.empty()) return std::nullopt;
        return chosen.front();
      });
}

void register_presentation_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, PresentationStates& presentation_states) {
  auto rows = table.with(settings_states, media_states, safety_states, presentation_states);
  // Begin waits for the save dialog on the main loop, so it runs off it.
  rows.add("begin_presentation_export_file", Mode::Blocking, args("suggestedName", "extension"), &begin_body);
  // The parts, the flush and the commit or abort wait on the disk off the
  // main loop, on one queue: in the order the page sent them, so the flush
  // follows the last part and the commit the flush.
  constexpr const char* kExportQueue = "presentation-export";
  rows.add("write_presentation_export_file", Mode::Blocking, args(), &write_body).in_order(kExportQueue);
  rows.add("finish_presentation_export_file", Mode::Blocking, args("sessionId"), &finish_body).in_order(kExportQueue);
  rows.add("commit_presentation_export_file", Mode::Blocking, args("sessionId"), &commit_body).in_order(kExportQueue);
  rows.add("abort_presentation_export_file", Mode::Blocking, args("sessionId"), &abort_body).in_order(kExportQueue);
  rows.add("generate_presentation_captions", Mode::Blocking, args("videoPath", "audioPath", "modelPath", "language"),
            &captions_body);
  register_presentation_project_commands(table, settings_states, media_states, safety_states, presentation_states);
}

}  // namespace vexlo::presentation
