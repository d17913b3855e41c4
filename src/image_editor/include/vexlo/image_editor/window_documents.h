#pragma once
// Ties each image-editor document to the document session of the window
// instance that edits it. A window's session ("editor:<label>:0x<handle>")
// holds two entries per document, its autosave and its project file; an
// entry records the file it was first opened from or saved to and keeps
// it, and a file is written through one open handle at a time across all
// sessions. So two windows opening and saving one project are told
// "REELS_DOCUMENT_BUSY", "REELS_DOCUMENT_PATH_MISMATCH" or
// "REELS_DOCUMENT_CONFLICT" instead of overwriting each other.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/document_sessions/document_sessions.h"

namespace vexlo::image_editor {

inline constexpr std::string_view kAutosaveKeyKind = "autosave";
inline constexpr std::string_view kProjectKeyKind = "project";

// The image editor's one registry of window document sessions (apart from
// the reels documents' registry, of the same kind).
struct EditorWindowSessions {
  std::shared_ptr<document_sessions::DocumentSessionRegistry> registry = std::make_shared<document_sessions::DocumentSessionRegistry>();
  // The window's native handle; none when it has none, as every window
  // has until the program's side is wired.
  std::function<std::optional<std::uint64_t>(std::string_view label)> native_handle =
      [](std::string_view) -> std::optional<std::uint64_t> { return std::nullopt; };
};

// Only the main window and the capture overlays ("overlay-…") hold editor
// documents.
bool is_editor_window(std::string_view label);

// "editor:" + label + ":0x" + the handle in lowercase hexadecimal.
std::string editor_window_session_key(std::string_view label, std::uint64_t handle);
// The key "<kind>:<document id>", the document id as its class.
document_sessions::DocumentIdentity editor_document_key(std::string_view kind, std::string_view document_id);

// "EDITOR_WINDOW_WRONG_CALLER" unless the label is "main" or begins with
// "overlay-"; "EDITOR_WINDOW_UNAVAILABLE" without a native handle.
Result<std::uint64_t> resolve_editor_window_session(const EditorWindowSessions& s, std::string_view label);
// The caller check: the window's session holds the document's autosave and
// then its project entry, registered without a file when new.
Status bind_editor_window_documents(const EditorWindowSessions& s, std::string_view label,
                                             std::string_view document_id);
// The write guard of the document's entry of `kind` for `target` (none for
// an entry with no file yet, which the destination is then reserved for).
Result<document_sessions::DocumentWriteGuard> guarded_editor_project_write(const EditorWindowSessions& s,
                                                                      std::string_view label,
                                                                      std::string_view document_id,
                                                                      std::string_view kind,
                                                                      const std::optional<std::filesystem::path>& target);
// Records the file a project was opened from in its project entry.
Status bind_editor_project_path(const EditorWindowSessions& s, std::string_view label,
                                         std::string_view document_id, const std::filesystem::path& path);
// Whether the window was given the project file `path`: one of its
// documents is tied to it, by the open chooser or by a save. Asks nothing
// of the file itself, so a path the window was not given answers alike
// whether or not it exists.
bool editor_window_given_project(const EditorWindowSessions& s, std::string_view label, const std::filesystem::path& path);
// The sessions of every instance of the window label: a destroyed window's
// documents are no longer bound to anything.
void forget_editor_window_sessions(const EditorWindowSessions& s, std::string_view label);

}  // namespace vexlo::image_editor
