#pragma once
// The sound of one audio clip in the export graph: trimmed to its source
// length, retimed to its speed, made 48 kHz stereo, panned, gained, faded by
// its audio crossfades and delayed to its place on the timeline.

#include <cstdint>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/plan/plan_values.h"

namespace vexlo::nle::export_plan {

// atempo filters for a speed (clamped to 0.05 .. 16): factors of 2 while the
// rest is above 2, 0.5 while below 0.5, then the rest; six decimals each.
std::string atempo_chain(double speed);
// The start rounded to the nearest 48 kHz sample, halves up, never overflowing.
std::uint64_t audio_delay_samples(std::uint64_t timeline_start_us);
// The constant gain filter: the clip gain clamped to -96 .. 24 dB.
std::string constant_volume_filter(double gain_db);

// The clip's whole audio chain; `audio_number` is the count of audio chains
// before it (its label is "a" + that number).
Result<std::string> clip_audio_chain_text(const ClipValues& clip, std::uint64_t audio_number);

}  // namespace vexlo::nle::export_plan
