#include "vexlo/nle/export/run/export_commands.h"

#include <memory>
#include <mutex>

#include "vexlo/core/app_paths.h"
#include "vexlo/nle/export/run/export_orchestration.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/core/error_text.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/nle/export/run/export_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::JobStates;
using vexlo::jobs::NleState;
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

Result<commands::Reply> start_export(commands::App& app, JobStates& job_states, ExportStates& export_states, NleState& state, update_safety::UpdateSafety& safety,
                                     NleExportRequest request) {
  auto started = start_nle_export(app, job_states, export_states, state, safety, std::move(request));
  // A refusal of the fast route names its reasons: it reaches the page as
  // a record; any other as its text.
  if (!started.ok()) return commands::rejection_reply(started.error());
  return commands::Reply::json_text(serialize_job_progress(*started));
}

Result<commands::Reply> choose_export_path(commands::App& app, ExportChooserMemory& memory,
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
  {
    std::lock_guard lock(memory.mutex);
    memory.last_destination = std::filesystem::path(*chosen);
  }
  // Forgetting the folder only costs the next chooser its start; the
  // choice itself stands.
  if (file) (void)write_last_export_destination(*file, *chosen);
  return commands::Reply::json(json::Value(*chosen));
}

// Whether a file stands at the destination the person chose in the export
// chooser, so the dialog can ask before replacing it. Any other path is
// refused: the window learns nothing of files it was not given.
Result<commands::Reply> export_destination_exists(ExportChooserMemory& memory, const std::string& path) {
  std::optional<std::filesystem::path> chosen;
  {
    std::lock_guard lock(memory.mutex);
    const auto file = chooser_memory_file();
    if (!memory.loaded && file) memory.last_destination = read_last_export_destination(*file);
    memory.loaded = true;
    chosen = memory.last_destination;
  }
  if (!chosen || std::filesystem::path(path) != *chosen) return commands::rejection("EXPORT_DESTINATION_NOT_CHOSEN");
  std::error_code ec;
  return commands::Reply::json(json::Value(std::filesystem::exists(*chosen, ec)));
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

std::shared_ptr<ExportChooserMemory> new_export_chooser_memory() { return std::make_shared<ExportChooserMemory>(); }

void register_nle_export_run_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, JobStates& job_states, ExportStates& export_states) {
  auto rows = table.with(safety_states, job_states, export_states);
  rows.add("nle_start_export", commands::Mode::Main, commands::args("request"), &start_export);
  rows.add("nle_choose_export_path", commands::Mode::Blocking, commands::args("fileName", "extension"),
            &choose_export_path);
  rows.add("nle_export_destination_exists", commands::Mode::Blocking, commands::args("path"),
            &export_destination_exists);
}

}  // namespace vexlo::nle::export_run
