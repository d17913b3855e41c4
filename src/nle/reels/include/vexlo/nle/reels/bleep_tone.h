#pragma once
// The built-in bleep: half a second of a 1 kHz tone with 5 ms fades, as a
// complete 16-bit mono 48 kHz WAV file in memory. Synthesised on demand so no
// asset has to ship; the same bytes come back on every call.

#include <string>

namespace vexlo::nle::reels {

std::string synthesize_bleep_tone();

}  // namespace vexlo::nle::reels
