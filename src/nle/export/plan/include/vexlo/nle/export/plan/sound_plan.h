#pragma once
// The compatible export's sound alone, from a time of the sequence on: the
// same clip chains (speed, pan, gain, automation, crossfades, mutes and
// solo) and the same mix and limiter, for the editor's preview to play
// what the export will write. Text work over the document value, as the
// export plan.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::export_plan {

struct SoundPlan {
  std::vector<std::string> input_args;
  std::string filter_graph;
  // The graph's output: 48 kHz stereo from `from_us` to the sequence's end.
  std::string label = "sound";
  std::uint64_t duration_us = 0;  // the sequence's whole length
};

// Clips that end before `from_us` are left out and those that run across it
// are cut at it (unless keyed automation, a looped source or a fade in
// across it counts time from their start: the whole timeline is then mixed
// and the window taken from it); the pictures' inputs are read as an empty
// stand-in, so only the sound heard is decoded. Refused with the export
// plan's own refusals.
Result<SoundPlan> build_sound_plan(const json::Value& document, std::string_view sequence_id, std::uint64_t from_us);

}  // namespace vexlo::nle::export_plan
