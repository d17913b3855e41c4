#pragma once
// The reels commands of the editor window.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/nle/reels/reels_services.h"

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::saving {
struct NleSavingStates;
}  // namespace vexlo::nle::saving
namespace vexlo::nle::reels {
struct ReelsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::commands {
class App;
class CommandTable;
}

namespace vexlo::nle::reels {

// Stands in for the desktop's folder chooser (a run that shows no dialogs,
// a test), as a managed state; without it the chooser is the desktop's.
class ReelsFolderChooser {
 public:
  virtual ~ReelsFolderChooser() = default;
  // None when the user cancels.
  virtual std::optional<std::string> choose() = 0;
};

// Stands in for the windows' native handles (a host without X11 windows);
// without it the handles are the toolkit's.
class ReelsWindowHandles {
 public:
  virtual ~ReelsWindowHandles() = default;
  virtual std::optional<std::uint64_t> handle(std::string_view label) = 0;
};

// A destroyed window's reels sessions go: their window keys and document
// lists. Claims stay with the write handles that hold them, which then meet
// "REELS_SESSION_CLOSED".
void forget_window_reels_sessions(commands::App& app, ReelsStates& reels_states, std::string_view label);
ReelsServices reels_services(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states);
void register_reels_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, nle::saving::NleSavingStates& saving_states, ReelsStates& reels_states);

}  // namespace vexlo::nle::reels
