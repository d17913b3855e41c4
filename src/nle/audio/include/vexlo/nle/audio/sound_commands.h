#pragma once
// The sound library and sound-effect commands of the editor window.

#include <functional>
#include <optional>
#include <string>

#include "vexlo/commands/table.h"
#include "vexlo/core/localized.h"

namespace vexlo::nle::audio {
struct AudioStates;
}
namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::nle::audio {

// The title of the library's folder chooser in the interface language.
inline constexpr LocalizedText kSoundLibraryPickerTitle{"Папка со звуками", "Тека зі звуками", "Sound library folder"};

// A stand-in for the system's folder chooser (tests manage one in the app):
// the chosen folder, or none when the user cancels.
class SoundLibraryFolderChooser {
 public:
  virtual ~SoundLibraryFolderChooser() = default;
  virtual std::optional<std::string> choose(const std::string& title) = 0;
};

void register_sound_library_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, AudioStates& audio_states);

}  // namespace vexlo::nle::audio
