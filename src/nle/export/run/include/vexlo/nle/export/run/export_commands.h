#pragma once
// nle_start_export, nle_choose_export_path and nle_export_destination_exists.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/commands/table.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_run {
struct ExportStates;
}
namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::update_safety {
struct UpdateSafetyStates;
}
namespace vexlo::media {
struct MediaStates;
}

namespace vexlo::nle::export_run {

using vexlo::jobs::JobStates;

struct ExportChooserMemory;

// The export chooser's memory of the last destination, kept by the program
// as its `export_chooser_memory`.
std::shared_ptr<ExportChooserMemory> new_export_chooser_memory();
void register_nle_export_run_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states,
                                      JobStates& job_states, ExportStates& export_states, media::MediaStates& media_states);

// The save chooser's suggestion: the name with `" * / : < > ? \ |` made "_",
// trimmed, trailing dots removed, then "." and the lower-case extension.
std::string suggested_export_file_name(std::string_view file_name, std::string_view extension);
// The chooser's answer as the export takes it: a file name typed without an
// extension ("clip", or one that ends in a dot) gets "." and `extension`, so
// that it is written as the format it was chosen for; a name with any
// extension of its own stays as it was typed.
std::string chosen_export_path(std::string_view chosen, std::string_view extension);
// The chooser's filter label: the extension with its ASCII letters in upper
// case ("MP4", "GIF").
std::string export_dialog_filter_name(std::string_view extension);
// Where the save chooser opens: the folder of the last destination chosen
// while it still exists, else the user's videos folder when it exists, else
// none (the toolkit's choice).
std::optional<std::filesystem::path> export_chooser_folder(const std::optional<std::filesystem::path>& last_destination,
                                                           const std::optional<std::filesystem::path>& videos);
// The last destination the user chose, kept across runs of the program in
// `file` ({"version":1,"lastDestination":"…"}): none when the file is
// missing, unreadable, over its limit, of another version or not a path.
std::optional<std::filesystem::path> read_last_export_destination(const std::filesystem::path& file);
// Writes it there durably (temporary file and atomic rename).
Status write_last_export_destination(const std::filesystem::path& file, const std::filesystem::path& destination);

// "mp4" or "gif" in lower case; "NLE export supports MP4 and GIF" else.
Result<std::string> export_dialog_extension(std::string_view extension);

}  // namespace vexlo::nle::export_run
