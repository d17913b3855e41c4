#pragma once
// What a person gives a window in the program, given by the developer's
// tool instead: files admitted to the window as if chosen in its media
// chooser (`--admit <file>`, repeatable), and an export destination as if
// chosen in its export chooser (`--export-to <path>`). Without them a call
// is a page that was given nothing.

#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::media {
struct MediaStates;
}

namespace vexlo::devtool {

struct GivenFiles {
  std::vector<std::string> admit;
  std::optional<std::string> export_to;
};

// Reads `--admit <file>` and `--export-to <path>` at argv[i]; true when it
// took one (and moved `i` past its value).
bool read_given_option(int argc, char** argv, int& i, GivenFiles& given);

// Admits the files (kind by extension) and gives the destination to the
// window `label`; the first file that cannot be admitted is the error.
Status give_window_files(media::MediaStates& media_states, const std::string& label, const GivenFiles& given);

}  // namespace vexlo::devtool
