// Whole numbers other programs write as text: digits with one optional "+",
// nothing else, within the width asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/decimal_text.h"

namespace vexlo {
namespace {

TEST(DecimalText, PlainDigitsWithinTheWidth) {
  struct Row {
    std::string text;
    std::optional<std::uint64_t> wide;
    std::optional<std::uint32_t> narrow;
  };
  const Row rows[] = {
      {"0", 0, 0},
      {"+42", 42, 42},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 4294967296u, std::nullopt},
      {"18446744073709551615", UINT64_MAX, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"4 2", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_plus_decimal(row.text), row.wide) << row.text;
    EXPECT_EQ(parse_plus_decimal_u32(row.text), row.narrow) << row.text;
  }
}

TEST(DecimalText, FloatTextIsTheWholeText) {
  EXPECT_EQ(parse_float_text("1.5"), 1.5);
  EXPECT_EQ(parse_float_text("+2"), 2.0);
  EXPECT_EQ(parse_float_text("-3e2"), -300.0);
  EXPECT_EQ(parse_float_text("270"), 270.0);
  for (const char* bad : {"", "+", "1.5x", " 2", "2 ", "++1", "16:15"}) EXPECT_FALSE(parse_float_text(bad)) << bad;
}

}  // namespace
}  // namespace vexlo
