/*
 * Feeds log lines to the parser that reads the number of seconds after a given key, and checks the
 * microseconds it returns or that it returns nothing.
 */
#include "vexlo/core/seconds_text.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(SecondsText, ReadsTheTokenAfterTheKeyWithinBounds) {
  struct Case {
    std::string line;
    std::optional<std::int64_t> us;
  };
  // 9007199254 seconds is accepted and half a second more is refused, so the upper limit lies
  // between them. The whole token must be a finite number: "1.5s" is refused rather than read as
  // 1.5. When the key occurs twice, the first occurrence counts.
  const Case cases[] = {
      {"[silencedetect @ 0x1] silence_start: 12.5 | silence_duration: 2", 12'500'000},
      {"silence_start: 0", 0},
      {"silence_start:3", 3'000'000},
      {"silence_start: 0.0000005", 1},  // half a microsecond rounds away from zero
      {"silence_start: 0.0000004", 0},
      {"silence_start: 9007199254", 9'007'199'254'000'000},
      {"silence_start: 9007199254.5", std::nullopt},
      {"silence_start: -0.5", std::nullopt},
      {"silence_start: inf", std::nullopt},
      {"silence_start: nan", std::nullopt},
      {"silence_start: 1.5s", std::nullopt},
      {"silence_start: abc", std::nullopt},
      {"silence_start: ", std::nullopt},
      {"silence_end: 4", std::nullopt},  // another key
      {"silence_start: 1 silence_start: 2", 1'000'000},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_seconds_after_key(c.line, "silence_start:"), c.us) << c.line;
  EXPECT_EQ(parse_seconds_after_key("[silencedetect @ 0x1] silence_end: 12.5 | silence_duration: 2", "silence_end:"),
            12'500'000);
}

}  // namespace
}  // namespace vexlo
