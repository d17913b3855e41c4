// The limit a render wait names when it runs out: "{label}: no answer
// within {timeout}" writes the timeout in the short duration notation.
#include <gtest/gtest.h>

#include "../../src/nle/motion/src/duration_notation.h"

namespace vexlo::nle::motion {
namespace {

using namespace std::chrono_literals;

TEST(DurationNotation, WritesTheTimeoutAsLogsRead) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* text;
  };
  for (const Case& c : {Case{10s, "10s"}, Case{30s, "30s"}, Case{120s, "120s"}, Case{1500ms, "1.5s"},
                        Case{1s, "1s"}, Case{2050ms, "2.05s"}, Case{999ms, "999ms"}, Case{250ms, "250ms"},
                        Case{1500us, "1.5ms"}, Case{5us, "5µs"}, Case{1500ns, "1.5µs"}, Case{40ns, "40ns"},
                        Case{0ns, "0ns"}, Case{1000000001ns, "1.000000001s"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(duration_notation(c.d), c.text);
  }
}

}  // namespace
}  // namespace vexlo::nle::motion
