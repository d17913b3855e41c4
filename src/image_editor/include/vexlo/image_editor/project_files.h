#pragma once
// Project files on disk: the bounded read of an opened project, the path
// rules of a save and the durable save under update leases.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::image_editor {

inline constexpr std::string_view kSaveAsLeaseLabel = "editor Save As";
inline constexpr const char* kEditorParentMissing = "EDITOR_PARENT_MISSING";
inline constexpr const char* kEditorFilenameMissing = "EDITOR_FILENAME_MISSING";

// Errors of this file carry their text as the message (the page receives it).
Error editor_text_error(std::string text);

// The size (links followed) is checked against the 300 MB limit before a
// byte is read; then the whole text, which must be UTF-8.
Result<std::string> read_editor_project_text(const std::filesystem::path& path);

// The canonical absolute form of an existing path; otherwise the canonical
// parent joined with the last component.
Result<std::filesystem::path> resolve_editor_project_path(const std::filesystem::path& path);

// The extension must be "vexlo" in any ASCII letter case.
Status check_editor_project_extension(const std::filesystem::path& path);

// "Editor update safety: " and the error's own text.
std::string editor_update_safety_error(const Error& error);

// Where a save goes: the destination, chosen while the save's lease is
// held (the user may take a while in the chooser), and the reservation of
// its resolved form for this document's writer (none to make for a save
// to a named path).
struct EditorSaveDestination {
  std::function<Result<std::filesystem::path>()> choose;
  std::function<Status(const std::filesystem::path&)> reserve = [](const std::filesystem::path&) -> Status {
    return {};
  };
};

// Writes `bytes` durably to `target` under a lease for the whole save and a
// lease on the destination file; both leases are completed whatever happens.
// A lease that cannot be completed is the reply even after the file is
// written (then no path is given back, so nothing is bound to it).
Result<std::filesystem::path> save_editor_project_as(const update_safety::UpdateSafety& safety,
                                                     std::string_view label, const std::filesystem::path& target,
                                                     std::string_view bytes);
Result<std::filesystem::path> save_editor_project_as(const update_safety::UpdateSafety& safety,
                                                     std::string_view label, const EditorSaveDestination& destination,
                                                     std::string_view bytes);

}  // namespace vexlo::image_editor
