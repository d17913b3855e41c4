#pragma once
// The process-wide start of the vector engine, and its version text.

#include <string>

#include "vexlo/lottie/error.h"

namespace vexlo::lottie {

// Starts the engine once per process (later calls return the first outcome).
// Every operation that makes an engine object calls it first.
Status ensure_lottie_engine();

// Recorded with every render: the engine release joined with the version of
// our own text and timeline layer, since a change of either changes pixels.
std::string lottie_engine_version();

}  // namespace vexlo::lottie
