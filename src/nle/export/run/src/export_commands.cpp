#include "vexlo/nle/export/run/export_commands.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/export/run/export_orchestration.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/media_states.h"
#include "vexlo/nle/export/run/document_reads.h"
#include "vexlo/nle/export/run/page_destination.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/core/error_text.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/nle/export/run/export_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::JobStates;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;

// The folder of the last export the user chose, for the next chooser: read
// once from the program's data folder, written there after each choice.
struct ExportChooserMemory {
  std::mutex mutex;
  bool loaded = false;
  std::optional<std::filesystem::path> last_destination;
};

namespace {

std::optional<std::filesystem::path> chooser_memory_file() {
  auto data = local_app_data_dir();
  if (!data.ok()) return std::nullopt;
  return *data / "export-chooser.json";
}

// The chosen file, and the same name with the other format's extension:
// the dialog renames the destination when the person switches between MP4
// and GIF after choosing.
void give_chosen_destination(media::ExportDestinations& destinations, std::string_view label, const std::string& chosen) {
  destinations.give(label, {chosen, false, media::ExportReplace::WhenAgreed});
  const std::size_t dot = chosen.rfind('.');
  if (dot == std::string::npos || chosen.find('/', dot) != std::string::npos) return;
  const std::string ext = ascii_lower(std::string_view(chosen).substr(dot + 1));
  if (ext != "mp4" && ext != "gif") return;
  destinations.give(label, {chosen.substr(0, dot + 1) + (ext == "mp4" ? "gif" : "mp4"), false,
                            media::ExportReplace::WhenAgreed});
}

// A page exports only to a destination its window was given and only what
// its window was given to read; both are settled before anything is made.
// `replace_existing`: the person agreed, in the page's question, to replace
// the file that stands at the destination they chose.
Result<commands::Reply> start_export(commands::App& app, const commands::Window& window, media::MediaStates& media_states,
                                     JobStates& job_states, ExportStates& export_states, JobRegistry& state,
                                     update_safety::UpdateSafety& safety, NleExportRequest request,
                                     const std::optional<bool>& replace_existing) {
  if (Status destination = check_page_export_destination(media_states, window.label, request,
                                                         replace_existing.value_or(false));
      !destination.ok())
    return commands::rejection(text_of_error(destination.error()));
  if (Status reads = check_document_reads(media_states, window.label, request.document); !reads.ok())
    return commands::rejection(text_of_error(reads.error()));
  auto started = start_nle_export(app, job_states, export_states, state, safety, std::move(request));
  // A refusal of the fast route names its reasons: it reaches the page as
  // a record; any other as its text.
  if (!started.ok()) return commands::rejection_reply(started.error());
  return commands::Reply::json_text(serialize_job_progress(*started));
}

// The chosen file is given to the window as its export destination; a file
// standing there is replaced only when the person agrees in the page's
// question.
Result<commands::Reply> choose_export_path(commands::App& app, const commands::Window& window,
                                           media::MediaStates& media_states, ExportChooserMemory& memory,
                                           const std::string& file_name, const std::string& extension) {
  auto ext = export_dialog_extension(extension);
  if (!ext.ok()) return commands::rejection(ext.error().message);
  const std::string filter = export_dialog_filter_name(*ext);
  std::optional<std::filesystem::path> last;
  const auto file = chooser_memory_file();
  {
    std::lock_guard lock(memory.mutex);
    if (!memory.loaded && file) memory.last_destination = read_last_export_destination(*file);
    memory.loaded = true;
    last = memory.last_destination;
  }
  const auto folder = export_chooser_folder(last, settings::videos_dir());
  auto chosen = platform::choose_save_file_and_wait(app.main_loop(), filter, *ext,
                                                    suggested_export_file_name(file_name, *ext),
                                                    folder ? std::optional(folder->string()) : std::nullopt);
  if (!chosen) return commands::Reply::null();
  // The toolkit hands back the name as typed; the file the dialog then asks
  // about (replace it?) and exports to is the one with the format's
  // extension.
  chosen = chosen_export_path(*chosen, *ext);
  if (auto destinations = media_states.export_destinations) give_chosen_destination(*destinations, window.label, *chosen);
  {
    std::lock_guard lock(memory.mutex);
    memory.last_destination = std::filesystem::path(*chosen);
  }
  // Forgetting the folder only costs the next chooser its start; the
  // choice itself stands.
  if (file) (void)write_last_export_destination(*file, *chosen);
  return commands::Reply::json(json::Value(*chosen));
}

// Whether a file stands at a destination the window was given (the person's
// choice in the export chooser), so the dialog can ask before replacing it.
// Any other path is refused: the window learns nothing of files it was not
// given.
Result<commands::Reply> export_destination_exists(const commands::Window& window, media::MediaStates& media_states,
                                                  const std::string& path) {
  const auto destinations = media_states.export_destinations;
  if (!destinations || !destinations->find(window.label, path)) return commands::rejection(kDestinationNotChosen);
  struct stat entry {};
  return commands::Reply::json(json::Value(::lstat(media::rebuilt_path(path).c_str(), &entry) == 0));
}

}  // namespace

Result<std::string> export_dialog_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower != "mp4" && lower != "gif") return commands::rejection("NLE export supports MP4 and GIF");
  return lower;
}

std::string export_dialog_filter_name(std::string_view extension) {
  std::string name(extension);
  // Letters only: the digit of "mp4" stays a digit.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

std::optional<std::filesystem::path> export_chooser_folder(const std::optional<std::filesystem::path>& last_destination,
                                                           const std::optional<std::filesystem::path>& videos) {
  std::error_code ec;
  if (last_destination && std::filesystem::is_directory(last_destination->parent_path(), ec))
    return last_destination->parent_path();
  if (videos && std::filesystem::is_directory(*videos, ec)) return *videos;
  return std::nullopt;
}

std::string suggested_export_file_name(std::string_view file_name, std::string_view extension) {
  std::string name(file_name);
  for (char& c : name)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  const auto first = name.find_first_not_of(" \t\r\n\f\v");
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t\r\n\f\v") - first + 1);
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name + "." + std::string(extension);
}

std::string chosen_export_path(std::string_view chosen, std::string_view extension) {
  const std::size_t slash = chosen.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? chosen : chosen.substr(slash + 1);
  const std::size_t dot = leaf.rfind('.');
  std::string out(chosen);
  if (leaf.empty()) return out;
  // ".clip" is a hidden file's whole name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return out + "." + std::string(extension);
  if (dot + 1 == leaf.size()) return out + std::string(extension);
  return out;
}

std::shared_ptr<ExportChooserMemory> new_export_chooser_memory() { return std::make_shared<ExportChooserMemory>(); }

void register_nle_export_run_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states,
                                      JobStates& job_states, ExportStates& export_states, media::MediaStates& media_states) {
  auto rows = table.with(safety_states, job_states, export_states, media_states);
  rows.add("nle_start_export", commands::Mode::Blocking, commands::args("request", "replaceExisting"), &start_export);
  rows.add("nle_choose_export_path", commands::Mode::Blocking, commands::args("fileName", "extension"),
            &choose_export_path);
  rows.add("nle_export_destination_exists", commands::Mode::Blocking, commands::args("path"),
            &export_destination_exists);
}

}  // namespace vexlo::nle::export_run
