// The limit a render wait names when it runs out, in the short notation
// people read in logs.
#pragma once

#include <chrono>
#include <string>

namespace vexlo::nle::motion {

// Whole seconds read "10s", fractions "1.5s"; below one second the unit is
// ms, µs or ns ("250ms", "1.5µs", "40ns"). A negative span reads "0ns".
std::string duration_notation(std::chrono::nanoseconds d);

}  // namespace vexlo::nle::motion
