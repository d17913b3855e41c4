// Whole numbers other programs write as text: digits with one optional "+",
// nothing else, within the width asked for. Fractional numbers read and
// written with a point under a locale whose decimal mark is a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/core/decimal_text.h"

namespace vexlo {
namespace {

// Tables of texts go through the number parsers, where nullopt means refused, and a table of
// doubles goes through fixed_decimal. The first two tests keep the locale they find; the last two
// install one with a decimal comma through UnderLocale, whose destructor restores the old one even
// when an ASSERT returns early. Whole-text parsers reject anything after the number, whereas
// leading_decimal takes the number at the front and ignores the rest. In the whole-number rows,
// 4294967296 is one past 32 bits and so fits only the wide parser.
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
  // Exact comparison works here because 1.5 and the whole numbers below have exact binary values.
  EXPECT_EQ(parse_float_text("1.5"), 1.5);
  EXPECT_EQ(parse_float_text("+2"), 2.0);
  EXPECT_EQ(parse_float_text("-3e2"), -300.0);
  EXPECT_EQ(parse_float_text("270"), 270.0);
  for (const char* bad : {"", "+", "1.5x", " 2", "2 ", "++1", "16:15"}) EXPECT_FALSE(parse_float_text(bad)) << bad;
}

// The process's locale for one test, put back after it.
class UnderLocale {
 public:
  // The name is copied before the switch, since a later setlocale call may overwrite the text
  // behind the returned pointer. For a locale that is not installed, setlocale returns null and
  // changes nothing, leaving ok() false.
  explicit UnderLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) { ok_ = std::setlocale(LC_ALL, name); }
  ~UnderLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST(DecimalText, DecimalTextUnderACommaLocale) {
  UnderLocale ru("ru_RU.UTF-8");
  // If the locale were missing, the decimal mark would not become a comma and the rows would pass
  // without testing anything.
  ASSERT_TRUE(ru.ok()) << "ru_RU.UTF-8 is not generated; scripts/setup.sh makes it";
  struct Row {
    std::string text;
    std::optional<double> whole;
    std::optional<double> leading;
  };
  // For "12,345" the leading number is 12: the comma ends it, where strtod in this locale would
  // read on to 12.345. For "0x1p3" it is 0, since hexadecimal is not taken and the digits end at
  // the x. Leading space is refused by both parsers, while trailing space is refused only by the
  // whole-text one.
  const Row rows[] = {
      {"12.345", 12.345, 12.345},
      {"+0.5", 0.5, 0.5},
      {"-3e2", -300.0, -300.0},
      {".25", 0.25, 0.25},
      {"96\n*.x: y", std::nullopt, 96.0},
      {"12,345", std::nullopt, 12.0},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"-inf", std::nullopt, std::nullopt},
      {"0x1p3", std::nullopt, 0.0},
      {" 2", std::nullopt, std::nullopt},
      {"2 ", std::nullopt, 2.0},
      {"+-1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"N/A", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_decimal_text(row.text), row.whole) << row.text;
    EXPECT_EQ(leading_decimal(row.text), row.leading) << row.text;
  }
}

TEST(DecimalText, FixedDecimalUnderACommaLocale) {
  UnderLocale de("de_DE.UTF-8");
  ASSERT_TRUE(de.ok()) << "de_DE.UTF-8 is not generated; scripts/setup.sh makes it";
  struct Row {
    double value;
    int digits;
    std::string text;
  };
  // Exact ties go to the even digit: 2.5 gives 2 and 3.5 gives 4. 1.0005 is no tie, as its stored
  // value lies slightly below, so it rounds down to 1.000. Negative zero keeps its sign.
  const Row rows[] = {
      {640, 3, "640.000"},     {612.5, 3, "612.500"},   {-42.5, 2, "-42.50"},  {0.1 + 0.2, 6, "0.300000"},
      {2.5, 0, "2"},           {3.5, 0, "4"},           {1.0005, 3, "1.000"},  {-0.0, 3, "-0.000"},
      {1e21, 1, "1000000000000000000000.0"},             {3.14159265, 4, "3.1416"},
  };
  for (const Row& row : rows) EXPECT_EQ(fixed_decimal(row.value, row.digits), row.text) << row.value;
  // The largest double has 309 digits before the point; the point and two decimals make 312
  // characters, so the text must not be cut to a short fixed buffer.
  EXPECT_EQ(fixed_decimal(1.7976931348623157e308, 2).size(), 309u + 3u);
}

}  // namespace
}  // namespace vexlo
