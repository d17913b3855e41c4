#pragma once
// The sound of one audio clip in the export graph: trimmed to its source
// length, retimed to its speed, made 48 kHz stereo, panned, gained, faded by
// its audio crossfades and delayed to its place on the timeline.

#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/plan/plan_values.h"

namespace vexlo::nle::export_plan {

// How far before its in point a clip's sound is read. FFmpeg decoding AAC
// from a seek gives its first frame wrong (a seek to the file's start even
// drops the first ten milliseconds), so the read starts this much early,
// or at the file's own start without a seek, and the chain cuts the sound
// at the in point itself, to the sample.
inline constexpr std::uint64_t kSoundLeadInUs = 1'000'000;

// The input arguments of a clip's sound, before its "-i": the read from
// the lead-in on (looped when the clip loops its media), as long as the
// lead-in and the source time the clip takes. Sets the clip's
// `sound_lead_in_us`.
std::vector<std::string> sound_input_arguments(ClipValues& clip);
// The chain's first filter: the source time the clip takes, from its in
// point (the lead-in's end).
std::string sound_trim_filter(const ClipValues& clip);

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
