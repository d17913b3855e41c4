#pragma once
// nle_preview_sound_play and nle_preview_sound_stop: the preview's sound
// prepared at the paused playhead, started there as the page starts
// playing (or jumps while it plays), and stopped as it stops.

#include "vexlo/commands/table.h"
#include "vexlo/nle/export/run/preview_sound.h"

namespace vexlo::media {
struct MediaStates;
}

namespace vexlo::nle::export_run {

// The request, as bytes: the document, its `sequenceId`, the playhead
// `fromUs`, and `prepare` true to only prepare the sound from there. A play
// answers `heardAtMs`: the wall-clock time (milliseconds since 1970, which
// the page shares) at which the sound at `fromUs` is heard, the moment the
// picture's clock runs from.
// The sound plays only from files the window `label` was given
// (document_reads.h): anything else is refused before a decoder starts.
Result<commands::Reply> play_preview_sound(PreviewSound& sound, const commands::Request& request,
                                           const media::MediaStates& media_states, std::string_view label);
Result<commands::Reply> stop_preview_sound(PreviewSound& sound);

}  // namespace vexlo::nle::export_run
