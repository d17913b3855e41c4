#pragma once
// What the user is told of a recording that stopped on its own: one
// sentence in the interface language for a cause they can act on (a full
// disk), instead of the worker's text, which goes to the log.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/recording_session/supervisor_gate.h"

namespace vexlo::recording_session {

// The notice for the worker's failure, or none when the failure has no
// sentence of its own. `recorded_ms` is the recorded time when it stopped.
// A full disk whose recording was kept (the worker's kept detail, or the
// publication prefix of an end it could not confirm) has one.
std::optional<std::string> stopped_recording_notice(Language language, const Error& failure,
                                                    std::uint64_t recorded_ms);

// "Recording cleanup was not confirmed. Restart Vexlo before starting
// another recording." in the interface language.
std::string unconfirmed_cleanup_text(Language language);

// That sentence as the refusal of every road to a new recording once a
// recording's or a window step's clean-up was not confirmed; none while the
// gate may still open.
std::optional<Error> unconfirmed_cleanup_refusal(RecordingSupervisorGate& gate, Language language);

// "0:03", "12:40", "1:02:07".
std::string recorded_time_text(std::uint64_t recorded_ms);

}  // namespace vexlo::recording_session
