#pragma once
// The user's own font and arrow image for the annotation tools. A chosen
// file is copied into the roaming folder's "editor-assets" under a new name,
// the copy admitted to the media registry for the calling window and granted
// in the grant store; the capture overlay later reads it back as a data URL,
// but only while it is still the granted file in that very folder.
//
// The copy is guarded against a source that changes while it is copied,
// against an "editor-assets" that is a link leading elsewhere and against a
// copy replaced between its write and its admission.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::image_editor {

inline constexpr std::uint64_t kCustomFontLimit = 20'000'000;
inline constexpr std::uint64_t kCustomArrowLimit = 5'000'000;
inline constexpr std::string_view kEditorAssetsOwnerKey = "settings-editor-assets";
inline constexpr std::string_view kEditorAssetLeaseLabel = "Native editor asset chooser/import";
inline constexpr std::string_view kSettingsWindowLabel = "main";
inline constexpr std::string_view kEmptyOrTooLargeText = "The selected file is empty or too large";

struct EditorAssetImport {
  std::string url;           // the media URL of the admitted copy
  std::string display_name;  // the chosen name without its extension
  std::string stored_path;
};

// "editor-assets" under the application data folder.
std::filesystem::path editor_assets_dir(const std::filesystem::path& base);

// The outer lease of a chooser, started; "EDITOR_ASSET_" + the refusal.
Result<update_safety::UpdateLease> begin_editor_asset_lease(const update_safety::UpdateSafety& safety);

// Checks, copies, admits and grants the chosen file. Error texts are the
// three messages above or an "EDITOR_ASSET_"/"MEDIA_" code.
Result<EditorAssetImport> import_editor_asset_file(const update_safety::UpdateSafety& safety,
                                                   media::LocalMediaRegistry& registry,
                                                   const media::MediaOwnerToken& token,
                                                   const std::filesystem::path& base, media::MediaKind kind,
                                                   const std::filesystem::path& chosen,
                                                   const std::vector<std::string>& allowed, std::uint64_t maximum);

// The granted asset's bytes for the overlay of monitor `monitor`, or a code.
Result<std::string> read_granted_editor_asset(std::string_view label, std::uint32_t monitor,
                                              const std::filesystem::path& assets,
                                              const std::filesystem::path& stored, media::MediaKind kind,
                                              std::uint64_t maximum);

// The asset as a data URL, or none whatever went wrong (the overlay then
// asks for the asset to be imported again).
std::optional<std::string> read_editor_asset_data_url(std::string_view label, std::uint32_t monitor,
                                                      std::string_view stored, media::MediaKind kind,
                                                      std::uint64_t maximum);

// The same for the settings window's image editor, which draws with the
// user's own font and arrow too: only the window "main" reads them.
std::optional<std::string> read_settings_editor_asset_data_url(std::string_view label, std::string_view stored,
                                                               media::MediaKind kind, std::uint64_t maximum);

}  // namespace vexlo::image_editor
