/*
 * Connects the two export commands to the command table and prepares what the save chooser shows.
 * The path command checks the extension first, then derives the suggested name from it, so an
 * unsupported format is refused before a chooser opens. Starting an export passes the request on
 * and replies with the job's progress as JSON.
 */
#include "vexlo/nle/export_run/export_commands.h"

#include "vexlo/nle/export_run/export_orchestration.h"
#include "vexlo/nle/jobs/job_registry.h"
#include "vexlo/platform/folder_dialog.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle {

namespace {

Result<commands::Reply> start_export(commands::App& app, NleState& state, update_safety::UpdateSafety& safety,
                                     NleExportRequest request) {
  auto started = start_nle_export(app, state, safety, std::move(request));
  // An error without a message is reported by its code, so the caller does not get an empty text.
  if (!started.ok())
    return commands::rejection(started.error().message.empty() ? started.error().code : started.error().message);
  return commands::Reply::json_text(serialize_job_progress(*started));
}

Result<commands::Reply> choose_export_path(commands::App& app, const std::string& file_name,
                                                      const std::string& extension) {
  auto ext = export_dialog_extension(extension);
  if (!ext.ok()) return commands::rejection(ext.error().message);
  std::string filter = *ext;
  for (char& c : filter) c = static_cast<char>(c - 'a' + 'A');
  auto chosen = platform::choose_save_file_and_wait(app.main_loop(), filter, *ext,
                                                    suggested_export_file_name(file_name, *ext));
  // No chosen path is a null reply, not an error.
  if (!chosen) return commands::Reply::null();
  return commands::Reply::json(json::Value(*chosen));
}

}  // namespace

// Lowers ASCII letters only and compares the whole text: "GIF" becomes "gif", while ".gif" with
// its dot is refused.
Result<std::string> export_dialog_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower != "mp4" && lower != "gif") return commands::rejection("NLE export supports MP4 and GIF");
  return lower;
}

// Trimming comes before the dots are removed, so " a:b. " becomes "a_b." and then "a_b", giving
// "a_b.mp4". A name of nothing but spaces gives just ".mp4". The extension is appended as passed.
std::string suggested_export_file_name(std::string_view file_name, std::string_view extension) {
  std::string name(file_name);
  for (char& c : name)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  const auto first = name.find_first_not_of(" \t\r\n\f\v");
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t\r\n\f\v") - first + 1);
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name + "." + std::string(extension);
}

// The argument names stand in the order of the handler's own parameters. The chooser waits for the
// user, hence its Blocking mode.
void register_nle_export_run_commands(commands::CommandTable& table) {
  table.add("nle_start_export", commands::Mode::Main, commands::args("request"), &start_export);
  table.add("nle_choose_export_path", commands::Mode::Blocking, commands::args("fileName", "extension"),
            &choose_export_path);
}

}  // namespace vexlo::nle
