#include <optional>
#include <string>

#include "commands_internal.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/json.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/image_editor/user_library.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/runtime/stderr_line.h"
#include "vexlo/image_editor/image_editor_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

Result<Reply> load_library(commands::App&, ImageEditorStates& editor_states) {
  auto owner = editor_states.editor_library;
  if (!owner) return rejection(std::string(kLibraryNeedsRecoveryText));
  auto text = owner->read();
  if (!text.ok()) return rejection(text.error().message);
  return *text ? Reply::json_text(json::quote(**text)) : Reply::null();
}

Result<Reply> save_library(commands::App& app, ImageEditorStates& editor_states, const std::string& project_json) {
  if (auto refused = validate_editor_user_library(project_json)) return rejection(std::move(*refused));
  auto owner = editor_states.editor_library;
  if (!owner) return rejection(std::string(kLibraryNeedsRecoveryText));
  if (auto saved = owner->save(project_json); !saved.ok()) return rejection(saved.error().message);
  app.emit(kLibraryChangedEvent, nullptr);
  return Reply::null();
}

Status open_library_owner(commands::App&, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states) {
  auto safety = safety_states.update_safety;
  if (!safety) return make_error("EDITOR_LIBRARY", "Editor update safety state is unavailable");
  VX_ASSIGN_OR_RETURN(fs::path base, roaming_app_data_dir());
  const fs::path file = editor_user_library_path(base);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return make_error("EDITOR_LIBRARY", ec.message());
  VX_ASSIGN_OR_RETURN(auto owner, EditorUserLibraryOwner::create(*safety, file));
  if (editor_states.editor_library) return make_error("EDITOR_LIBRARY", "Library update owner already registered");
  editor_states.editor_library = std::move(owner);
  return {};
}

}  // namespace

void load_editor_user_library(commands::App& app, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states) {
  // The editor works without its library: the library commands then answer
  // that the owner needs recovery until the next start.
  if (auto opened = open_library_owner(app, safety_states, editor_states); !opened.ok()) {
    // A start-up failure that does not stop the start-up: logged as the
    // other such steps are, as a line of the program's standard error.
    const std::string text = "Shared library update owner unavailable: " + opened.error().message;
    runtime::record_native_stderr_line(text);
    runtime::write_stderr_line(text);
  }
}

void register_library_commands(commands::CommandTable& table, ImageEditorStates& editor_states) {
  auto rows = table.with(editor_states);
  // The library file is read and written off the main loop, on one queue:
  // saves land in the order sent and a load sees the last of them.
  constexpr const char* kLibraryQueue = "image-editor-library";
  rows.add("load_editor_v2_user_library", Mode::Blocking, args(), &load_library).in_order(kLibraryQueue);
  rows.add("save_editor_v2_user_library", Mode::Blocking, args("projectJson"), &save_library).in_order(kLibraryQueue);
}

}  // namespace vexlo::image_editor
