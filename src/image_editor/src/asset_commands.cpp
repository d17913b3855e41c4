#include <string>
#include <vector>

#include "commands_internal.h"
#include "vexlo/commands/table.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/image_editor/editor_assets.h"
#include "vexlo/image_editor/editor_desktop.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/image_editor/image_editor_states.h"
#include "vexlo/media/media_states.h"
#include "vexlo/settings/settings_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;
using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

struct Chooser {
  LocalizedText title;
  const char* filter;
  std::vector<std::string> extensions;
  std::uint64_t maximum;
  media::MediaKind kind;
};

const Chooser kFontChooser{{"Пользовательский шрифт", "Користувацький шрифт", "Custom font"},
                           "Fonts",
                           {"ttf", "otf", "woff", "woff2"},
                           kCustomFontLimit,
                           media::MediaKind::Font};
const Chooser kArrowChooser{{"Свой элемент редактора", "Власний елемент редактора", "Custom editor element"},
                            "Arrow images",
                            {"png", "webp", "svg"},
                            kCustomArrowLimit,
                            media::MediaKind::Image};

Language interface_language(commands::App&, settings::SettingsStates& settings_states) {
  auto settings = settings_states.settings;
  return settings ? settings->language() : resolve_interface_language("");
}

std::string selection_json(const EditorAssetImport& import, const std::string& chosen) {
  json::Writer w;
  w.begin_object()
      .member("resourceUrl", import.url)
      .member("name", std::string(std::filesystem::path(chosen).filename().string()))
      .member("path", import.stored_path)
      .end_object();
  return w.take();
}

// The lease is held from before the chooser opens until the import ends, so
// an update never starts under a half-made copy. The window's previous
// choice keeps working until a new file is actually chosen.
Result<Reply> choose(const Chooser& chooser, commands::App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states, const commands::Window& window) {
  auto safety = safety_states.update_safety;
  auto registry = media_states.media_registry;
  auto desktop = editor_states.editor_desktop;
  if (!safety || !registry) return rejection("EDITOR_ASSET_NotConfigured");
  const std::string title(chooser.title.in(interface_language(app, settings_states)));
  VX_ASSIGN_OR_RETURN(us::UpdateLease lease, begin_editor_asset_lease(*safety));
  std::optional<std::string> chosen;
  if (desktop) chosen = desktop->choose_open_file(title, chooser.filter, chooser.extensions);
  Result<std::optional<EditorAssetImport>> outcome = std::optional<EditorAssetImport>();
  if (chosen) {
    outcome = [&]() -> Result<std::optional<EditorAssetImport>> {
      auto base = roaming_app_data_dir();
      if (!base.ok()) return rejection(base.error().message);
      VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token,
                          registry->begin_media_owner_epoch(window.label, kEditorAssetsOwnerKey));
      VX_ASSIGN_OR_RETURN(EditorAssetImport imported,
                          import_editor_asset_file(*safety, *registry, token, *base, chooser.kind, *chosen,
                                                   chooser.extensions, chooser.maximum));
      return std::optional<EditorAssetImport>(std::move(imported));
    }();
  }
  // A copy whose clean-up is unconfirmed keeps the lease registered.
  if (!outcome.ok() && outcome.error().message == "EDITOR_ASSET_CLEANUP_UNCONFIRMED") {
    { us::UpdateLease dropped = std::move(lease); }
    return rejection(outcome.error().message);
  }
  const bool no_output = !outcome.ok() || !*outcome;
  if (auto completed = us::complete_update_lease(std::move(lease), no_output); !completed.ok()) {
    // Replaces the choice even when the copy is granted and in place: a
    // lease left open counts as work in progress for an update.
    return rejection(us::error_code_text("EDITOR_ASSET_", completed.error()));
  }
  if (!outcome.ok()) return rejection(outcome.error().message);
  if (!*outcome) return Reply::null();
  return Reply::json_text(selection_json(**outcome, *chosen));
}

Result<Reply> choose_font(commands::App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states,
                          const commands::Window& window) {
  return choose(kFontChooser, app, settings_states, media_states, safety_states, editor_states, window);
}
Result<Reply> choose_arrow(commands::App& app, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states,
                           const commands::Window& window) {
  return choose(kArrowChooser, app, settings_states, media_states, safety_states, editor_states, window);
}

// The settings window's editor draws texts in the user's own font and arrows
// with the user's own picture, as the capture overlay does. The chooser's
// media URL lasts only while its window's owner epoch does; this reads the
// granted copies the settings name, for the settings window alone, with the
// overlay's checks (the genuine folder, the grant, the size, the type). A
// copy that cannot be read is null, and the page asks for a new import.
Result<Reply> custom_assets(commands::App&, settings::SettingsStates& settings_states, const commands::Window& window) {
  if (window.label != kSettingsWindowLabel) return rejection("EDITOR_ASSET_WINDOW_DENIED");
  auto settings = settings_states.settings;
  const settings::Settings current = settings ? settings->snapshot() : settings::Settings{};
  const auto font = read_settings_editor_asset_data_url(window.label, current.editor.customFontPath,
                                                        media::MediaKind::Font, kCustomFontLimit);
  const auto arrow = read_settings_editor_asset_data_url(window.label, current.editor.customArrowPath,
                                                         media::MediaKind::Image, kCustomArrowLimit);
  json::Writer w;
  w.begin_object().key("customFontDataUrl");
  if (font) w.string(*font);
  else w.null();
  w.key("customArrowDataUrl");
  if (arrow) w.string(*arrow);
  else w.null();
  w.end_object();
  return Reply::json_text(w.take());
}

}  // namespace

void register_asset_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, ImageEditorStates& editor_states) {
  auto rows = table.with(settings_states, media_states, safety_states, editor_states);
  // Off the main loop: the chooser is shown on it and waited for here.
  rows.add("choose_custom_font", Mode::Blocking, args(), &choose_font);
  rows.add("choose_custom_arrow", Mode::Blocking, args(), &choose_arrow);
  // Up to 25 MB read and encoded: off the main loop too.
  rows.add("get_editor_custom_assets", Mode::Blocking, args(), &custom_assets);
}

}  // namespace vexlo::image_editor
