#pragma once
// The actions on one entry of the recent list, and the commands of the
// recent list and the output folders.

#include <filesystem>
#include <string_view>

#include "vexlo/capture/recent_media.h"
#include "vexlo/core/result.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::commands {
class App;
class CommandTable;
}

namespace vexlo::capture {

// The canonical path of an existing image or video inside the screenshot or
// the video folder, or the localized refusal.
Result<std::filesystem::path> resolve_recent_media_path(const settings::Settings& settings, std::string_view text);
// The same, for images only.
Result<std::filesystem::path> resolve_recent_image_path(const settings::Settings& settings, std::string_view text);

// The text when a drag's main-thread side ended without reporting.
inline constexpr const char* kDragStoppedText = "Vexlo file drag stopped unexpectedly";
// The window a file drag starts from.
inline constexpr const char* kDragSourceWindow = "main";

void register_recent_media_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, CaptureStates& capture_states);
// The thumbnail cache and, unless one is managed already, the capture
// records (the quick-access geometry among them).
void manage_quick_access_states(commands::App& app, CaptureStates& capture_states);

}  // namespace vexlo::capture
