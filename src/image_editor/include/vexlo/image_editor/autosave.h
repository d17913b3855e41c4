#pragma once
// The autosave place of editor documents: one file per document id,
// "<id>.vexlo" in the roaming folder's "editor-v2/autosave", and its
// clearing and recovery.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::image_editor {

inline constexpr std::string_view kInvalidDocumentIdText = "Invalid editor document id";

// A project file as the page receives it: `path` then `contents`.
struct EditorProjectFile {
  std::string path;
  std::string contents;
};
std::string editor_project_file_json(const EditorProjectFile& file);

// `base` is the application data folder.
std::filesystem::path editor_autosave_dir(const std::filesystem::path& base);
Result<std::filesystem::path> editor_autosave_path(const std::filesystem::path& base, std::string_view document_id);

// Replaces the document's autosave durably: a reader (or a crash) sees the
// old file or the new one, never part of one.
Status write_editor_autosave(const std::filesystem::path& base, std::string_view document_id,
                             std::string_view project_bytes);

// Deletes the document's autosave if there is one.
Status clear_editor_autosave(const std::filesystem::path& base, std::string_view document_id);

// The document's autosave text (size checked before reading), or none.
Result<std::optional<std::string>> recover_editor_autosave(const std::filesystem::path& base,
                                                           std::string_view document_id);

// The newest autosave that reads and passes the project check, or none when
// the folder holds no autosave. When every autosave fails, the newest one's
// failure is the error.
Result<std::optional<EditorProjectFile>> recover_latest_editor_autosave(const std::filesystem::path& base);

}  // namespace vexlo::image_editor
