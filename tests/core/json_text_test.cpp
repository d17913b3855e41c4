// Parsing limits and the writers' exact output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vexlo/core/json.h"

namespace vexlo::json {
namespace {

// Checks the parser's limits and the exact text the writers produce. parse_error reduces a parse
// to its message or "OK", so the refusal tables can compare plain strings. The remaining tests
// look at what a parsed document keeps, how it changes when turned into a Value, and how floats,
// strings and whole documents are written.
std::string parse_error(const std::string& text, ParseOptions options = {}) {
  auto r = parse_document(text, options);
  return r.ok() ? "OK" : r.error().message;
}

TEST(JsonText, RefusesWhatStrictReadersMustRefuse) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Texts with a NUL are built with an explicit length, because a std::string made from a bare
  // literal would end at the first NUL and the row would test nothing: `1\0` needs its length of
  // 2. A byte order mark is refused by default and accepted only through allow_bom.
  const Case cases[] = {
      {"{}", "OK"},
      {"  [1, 2]\n", "OK"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{}x", "trailing characters at line 1 column 3"},
      // The library's lexer stops at NUL; what follows must still be refused.
      {std::string("1\0", 2), "trailing characters at line 1 column 2"},
      {std::string("{\"a\":1}\0junk", 12), "trailing characters at line 1 column 8"},
      {std::string("[1]\n \0", 6), "trailing characters at line 2 column 2"},
      {std::string("[1,\0 2]", 7), "EOF while parsing a value at line 1 column 4"},
      {std::string("\0", 1), "EOF while parsing a value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":\"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"{\"a\":\"\xFF\"}", "invalid unicode code point at line 1 column 7"},
      {"[01]", "invalid number at line 1 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.expected) << c.text;
  ParseOptions bom_ok;
  bom_ok.allow_bom = true;
  EXPECT_EQ(parse_error("\xEF\xBB\xBF{}", bom_ok), "OK");
}

TEST(JsonText, NestingLimitCountsTheOutermostLevel) {
  // A depth of 3 gives `[[[]]]`, so the bracket that exceeds a limit of 128 stands at column 129.
  auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
  EXPECT_EQ(parse_error(nested(128)), "OK");
  EXPECT_EQ(parse_error(nested(129)), "recursion limit exceeded at line 1 column 129");
  ParseOptions shallow;
  shallow.max_depth = 2;
  EXPECT_EQ(parse_error(R"({"a":[1]})", shallow), "OK");
  // Objects and arrays count alike. The outer object and its array use up both levels, so the
  // inner object, opened at column 7, is refused.
  EXPECT_EQ(parse_error(R"({"a":[{}]})", shallow), "recursion limit exceeded at line 1 column 7");
}

TEST(JsonText, DocumentKeepsOrderRepeatsAndNumberClasses) {
  auto node = parse_document(R"({"b":1,"a":-2,"b":3.5,"c":18446744073709551615})");
  ASSERT_TRUE(node.ok());
  ASSERT_EQ(node->members.size(), 4u);
  EXPECT_EQ(node->members[0].first, "b");
  EXPECT_EQ(node->members[1].second.kind, Kind::Integer);
  EXPECT_EQ(node->members[2].second.kind, Kind::Float);
  EXPECT_EQ(node->members[3].second.unsigned_value, std::numeric_limits<std::uint64_t>::max());
  // The node holds both `b` members and find returns the later one. Conversion to a Value then
  // drops the earlier one and sorts the keys.
  EXPECT_EQ(node->find("b")->float_value, 3.5);
  Value v = value_from_node(*node);
  EXPECT_EQ(to_compact(v), R"({"a":-2,"b":3.5,"c":18446744073709551615})");
  // Byte order, not locale order: upper case sorts first.
  EXPECT_EQ(to_compact(*parse_value(R"({"clicks":1,"captureCanvas":2,"Z":3})")), R"({"Z":3,"captureCanvas":2,"clicks":1})");
}

TEST(JsonText, FloatTexts) {
  struct Case {
    double value;
    const char* f64;
  };
  // Whole values keep a `.0`, which marks them as floating point when read again. 1e15 is still
  // written out while 1e16 uses an exponent; on the small side 1.25e-5 is written out and 1.5e-7
  // is not.
  const Case cases[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},       {2.0, "2.0"},           {1.5, "1.5"},
      {0.1, "0.1"},       {1e16, "1e16"},       {1e15, "1000000000000000.0"}, {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"}, {1.25e-5, "0.0000125"}, {123456.789, "123456.789"}, {-3.25e20, "-3.25e20"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_f64(c.value), c.f64) << c.value;
  // The digits are chosen for float precision, so 0.1f is just 0.1 here, though the same value
  // widened to double needs 0.10000000149011612.
  EXPECT_EQ(format_f32(0.1f), "0.1");
  EXPECT_EQ(format_f32(2.0f), "2.0");
  EXPECT_EQ(format_f32(1.5f), "1.5");
  EXPECT_EQ(format_f32(16777216.0f), "16777216.0");
  EXPECT_EQ(format_f64(std::nan("")), "null");
  EXPECT_EQ(format_f32(std::numeric_limits<float>::infinity()), "null");
  // Every text reads back to the same value.
  for (double d : {0.1, 1.0 / 3.0, 6.02214076e23, 5e-324, 1.7976931348623157e308}) {
    // The values include the smallest subnormal double, 5e-324, and the largest finite one.
    EXPECT_EQ(std::strtod(format_f64(d).c_str(), nullptr), d) << d;
  }
}

TEST(JsonText, StringEscapes) {
  EXPECT_EQ(quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(quote("\b\f\n\r\t\x01\x1f"), R"("\b\f\n\r\t\u0001\u001f")");
  EXPECT_EQ(quote("Привет ✓"), "\"Привет ✓\"");
  // A cut multi-byte sequence cannot reach the output.
  EXPECT_EQ(quote("ab\xD0"), "\"ab\xEF\xBF\xBD\"");
  // These three bytes would encode the surrogate U+D800, which UTF-8 forbids. Each byte becomes
  // its own replacement character.
  EXPECT_EQ(quote("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(JsonText, WritersCompactAndPretty) {
  Value v = *parse_value(R"({"b":[1,{"x":null}],"a":{},"c":[],"d":"t"})");
  EXPECT_EQ(to_compact(v), R"({"a":{},"b":[1,{"x":null}],"c":[],"d":"t"})");
  EXPECT_EQ(to_pretty(v),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"x\": null\n    }\n  ],\n  \"c\": [],\n  \"d\": \"t\"\n}");

  Writer w(true);
  // The Writer keeps the order of the calls, so zeta stays before alpha, whereas the Value above
  // came out sorted by key.
  w.begin_object().member("zeta", 1).member("alpha", 0.1f).key("list").begin_array().f64(2.0).string("s").end_array();
  w.key("empty").begin_object().end_object().member("nested", v["b"]).end_object();
  EXPECT_EQ(w.text(),
            "{\n  \"zeta\": 1,\n  \"alpha\": 0.1,\n  \"list\": [\n    2.0,\n    \"s\"\n  ],\n  \"empty\": {},\n"
            "  \"nested\": [\n    1,\n    {\n      \"x\": null\n    }\n  ]\n}");
  Writer c;
  c.begin_object().member("b", true).member("n", -5).key("v").null().end_object();
  EXPECT_EQ(c.text(), R"({"b":true,"n":-5,"v":null})");
}

}  // namespace
}  // namespace vexlo::json
