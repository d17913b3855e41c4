#pragma once

// The open chooser the editor's package commands show: the media dialog
// (several files) and the relink's choice of a replacement (one file), each
// with one filter named "Media" in the interface's language. The desktop's chooser unless a managed
// `NleMediaChooser` stands in for it (a run that shows no dialogs, a test).

#include <functional>
#include <string>
#include <vector>

#include "vexlo/core/localized.h"

namespace vexlo::nle::packages {
struct NlePackagesStates;
}

namespace vexlo::commands {
class App;
}

namespace vexlo::nle::packages {

inline const std::vector<std::string> kMediaDialogExtensions = {"mp4", "mov", "mkv",  "webm", "avi", "m4a", "mp3",
                                                                "wav", "flac", "png", "jpg",  "jpeg", "webp"};
inline const std::vector<std::string> kRelinkDialogExtensions = {"mp4", "mov", "mkv", "webm", "m4a",
                                                                 "wav", "png", "jpg", "webp"};

class NleMediaChooser {
 public:
  virtual ~NleMediaChooser() = default;
  // The chosen paths in the chooser's order; empty on cancel.
  virtual std::vector<std::string> choose(const std::vector<std::string>& extensions, bool several) = 0;
};

// Blocks the calling thread (never the main loop's) until the user answers.
std::vector<std::string> choose_media_files(commands::App& app, NlePackagesStates& packages_states, Language language,
                                            const std::vector<std::string>& extensions, bool several);

}  // namespace vexlo::nle::packages
