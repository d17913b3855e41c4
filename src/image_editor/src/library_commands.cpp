#include <iostream>
#include <optional>
#include <string>

#include "commands_internal.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/json.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/image_editor/user_library.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

Result<Reply> load_library(commands::App& app) {
  auto owner = app.states().editor_library;
  if (!owner) return rejection(std::string(kLibraryNeedsRecoveryText));
  auto text = owner->read();
  if (!text.ok()) return rejection(text.error().message);
  return *text ? Reply::json_text(json::quote(**text)) : Reply::null();
}

Result<Reply> save_library(commands::App& app, const std::string& project_json) {
  if (auto refused = validate_editor_user_library(project_json)) return rejection(std::move(*refused));
  auto owner = app.states().editor_library;
  if (!owner) return rejection(std::string(kLibraryNeedsRecoveryText));
  if (auto saved = owner->save(project_json); !saved.ok()) return rejection(saved.error().message);
  app.emit(kLibraryChangedEvent, nullptr);
  return Reply::null();
}

Status open_library_owner(commands::App& app) {
  auto safety = app.states().update_safety;
  if (!safety) return make_error("EDITOR_LIBRARY", "Editor update safety state is unavailable");
  VX_ASSIGN_OR_RETURN(fs::path base, roaming_app_data_dir());
  const fs::path file = editor_user_library_path(base);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return make_error("EDITOR_LIBRARY", ec.message());
  VX_ASSIGN_OR_RETURN(auto owner, EditorUserLibraryOwner::create(*safety, file));
  if (app.states().editor_library) return make_error("EDITOR_LIBRARY", "Library update owner already registered");
  app.states().editor_library = std::move(owner);
  return {};
}

}  // namespace

void load_editor_user_library(commands::App& app) {
  // The editor works without its library: the library commands then answer
  // that the owner needs recovery until the next start.
  if (auto opened = open_library_owner(app); !opened.ok()) {
    const std::string text = "Shared library update owner unavailable: " + opened.error().message;
    runtime::record_diagnostic_event("image_editor", "library_owner_unavailable", {{"error", text}});
    std::cerr << text << '\n';
  }
}

void register_library_commands(commands::CommandTable& table) {
  table.add("load_editor_v2_user_library", Mode::Main, args(), &load_library);
  table.add("save_editor_v2_user_library", Mode::Main, args("projectJson"), &save_library);
}

}  // namespace vexlo::image_editor
