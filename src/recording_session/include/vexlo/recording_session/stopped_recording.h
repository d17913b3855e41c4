#pragma once
// What the user is told of a recording that stopped on its own: one
// sentence in the interface language for a cause they can act on (a full
// disk), instead of the worker's text, which goes to the log.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"

namespace vexlo::recording_session {

// The notice for the worker's failure, or none when the failure has no
// sentence of its own. `recorded_ms` is the recorded time when it stopped.
std::optional<std::string> stopped_recording_notice(Language language, const Error& failure,
                                                    std::uint64_t recorded_ms);

// "0:03", "12:40", "1:02:07".
std::string recorded_time_text(std::uint64_t recorded_ms);

}  // namespace vexlo::recording_session
