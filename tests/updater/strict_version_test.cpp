// The embedded build identity's version: three plain decimal numbers only.
#include <gtest/gtest.h>

#include "vexlo/updater/semver.h"

namespace vexlo::updater {
namespace {

// Compares the verdict of is_strict_semver with the expected one for a table of version texts.
TEST(StrictSemver, Table) {
  struct Row {
    const char* text;
    bool strict;
  };
  // The largest accepted number is 18446744073709551615, which is 2^64 - 1; one more is refused.
  // Leading zeros, signs and a trailing space are refused as well.
  const Row rows[] = {
      {"0.5.104", true},  {"0.0.0", true},   {"18446744073709551615.0.0", true},
      {"01.2.3", false},  {"1.02.3", false}, {"1.2.3-beta", false},
      {"+1.2.3", false},  {"v1.2.3", false}, {"1.2.3 ", false},
      {"", false},        {"1.2", false},    {"1.2.3.4", false},
      {"1..2", false},    {"1.2.", false},   {"18446744073709551616.0.0", false},
      {"-1.2.3", false},  {"1.2.30", true},  {"0.0.18446744073709551615", true},
  };
  for (const Row& row : rows) EXPECT_EQ(is_strict_semver(row.text), row.strict) << '"' << row.text << '"';
}

}  // namespace
}  // namespace vexlo::updater
