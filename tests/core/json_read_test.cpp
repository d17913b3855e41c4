// The reader's failure texts and number classes, as tables over small records
// shaped like the program's own (a settings-like document, cursor samples,
// canvases, caption motions).
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::json {
namespace {

// Runs the JSON reader over small records and compares its exact error texts. Each read_json names
// a record, binds keys to members and applies that to a node; the binding order is also the
// element order of the array form. value_error goes through a Value, where keys are sorted and
// repeats collapsed, while text_error reads the text directly, follows document order and reports
// line and column. Later tests call parse_document and read_field themselves to check single
// fields and number ranges.
struct Section {
  bool enabled = false;
  std::uint32_t size = 0;
};
// A missing `size` reads as 7, not as the 0 of the member initializer. Neither field is required,
// so even an empty array is a valid Section, which a row of the Doc table relies on.
Status read_json(const Node& n, Section& s) {
  return RecordReader("Section").defaulted("enabled", s.enabled, false).defaulted("size", s.size, 7u).read(n);
}

struct Doc {
  std::string language;
  std::string shortcut;
  std::uint8_t quality = 0;
  bool sound = false;
  Section section;
};
// The order of these calls fixes the array form: language, shortcut, quality, sound, section.
// Swapping two of them would change what `["en","A",5,true]` means. That row also shows that
// section, bound without an explicit default, may be left off the end.
Status read_json(const Node& n, Doc& d) {
  return RecordReader("Doc")
      .defaulted("language", d.language, std::string("system"))
      .required("shortcut", d.shortcut)
      .defaulted("quality", d.quality, std::uint8_t{92})
      .required("sound", d.sound)
      .defaulted("section", d.section)
      .read(n);
}

struct CursorSample {
  double timeMs = 0;
  double x = 0;
  double y = 0;
  bool visible = false;
};
// Messages carry the name passed here, not the C++ type name, so a sample with three elements is
// refused with `expected struct TelemetryCursorSample with 4 elements`.
Status read_json(const Node& n, CursorSample& s) {
  return RecordReader("TelemetryCursorSample")
      .required("timeMs", s.timeMs)
      .required("x", s.x)
      .required("y", s.y)
      .required("visible", s.visible)
      .read(n);
}

struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Both members are u32: 4294967295 is accepted and 4294967296 is out of range. A literal such as
// 1920.0 is refused by its type, although its value is whole.
Status read_json(const Node& n, Canvas& c) {
  return RecordReader("TelemetryCaptureCanvas").required("width", c.width).required("height", c.height).read(n);
}

struct Motion {
  bool legacy = false;
  std::string entry;
  std::optional<std::string> note;
};
Status read_json(const Node& n, Motion& m) {
  return RecordReader("CaptionMotion")
      .defaulted("legacy", m.legacy, false)
      .required("entry", m.entry)
      .optional("note", m.note)
      .read(n);
}

struct Pair {
  std::array<std::string, 2> clipIds;
  std::vector<CursorSample> samples;
};
// clipIds has a fixed size of 2 and brings length errors of its own, separate from those of the
// record around it.
Status read_json(const Node& n, Pair& p) {
  return RecordReader("Pair").required("clipIds", p.clipIds).defaulted("samples", p.samples).read(n);
}

// Reads in two steps, text to Value and Value to R, so the messages have no line or column. Text
// that does not parse marks the test as failed, and the early return keeps the empty result from
// being dereferenced.
template <class R>
std::string value_error(const std::string& text) {
  auto value = parse_value(text);
  EXPECT_TRUE(value.ok()) << text;
  if (!value.ok()) return value.error().message;
  auto r = read_value<R>(*value);
  return r.ok() ? "OK" : r.error().message;
}

// A parse failure is an ordinary outcome here and is returned as text, unlike in value_error,
// where it fails the test.
template <class R>
std::string text_error(const std::string& text) {
  auto r = read_text<R>(text);
  return r.ok() ? "OK" : r.error().message;
}

TEST(JsonRead, DocumentTextsFromValues) {
  struct Case {
    const char* json;
    const char* expected;
  };
  // Keys are case sensitive and Doc skips unknown ones, so `Shortcut` ends as a missing
  // `shortcut`. In array form the reported length is the index of the first required element that
  // is absent: `["en"]` stops at shortcut, index 1, and `["en","A",5]` at sound, index 3. Surplus
  // elements are noticed only after the known ones are read, so a bad `size` in the fifth element
  // is reported before the extra sixth.
  const Case cases[] = {
      {R"({})", "missing field `shortcut`"},
      {R"({"shortcut":"A","sound":true})", "OK"},
      {R"({"shortcut":"A"})", "missing field `sound`"},
      {R"({"Shortcut":"A","sound":true})", "missing field `shortcut`"},
      {R"({"shortcut":"A","sound":true,"quality":0})", "OK"},
      {R"({"shortcut":"A","sound":true,"quality":255})", "OK"},
      {R"({"shortcut":"A","sound":true,"quality":256})", "invalid value: integer `256`, expected u8"},
      {R"({"shortcut":"A","sound":true,"quality":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"shortcut":"A","sound":true,"quality":92.0})", "invalid type: floating point `92.0`, expected u8"},
      {R"({"shortcut":"A","sound":true,"quality":9.2e1})", "invalid type: floating point `92.0`, expected u8"},
      {R"({"shortcut":"A","sound":true,"language":null})", "invalid type: null, expected a string"},
      {R"({"shortcut":"A","sound":true,"section":null})", "invalid type: null, expected struct Section"},
      {R"({"shortcut":"A","sound":true,"section":"x"})", "invalid type: string \"x\", expected struct Section"},
      {R"({"shortcut":"A","sound":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"shortcut":["A"],"sound":true})", "invalid type: sequence, expected a string"},
      {R"({"shortcut":{},"sound":true})", "invalid type: map, expected a string"},
      {R"({"shortcut":true,"sound":true})", "invalid type: boolean `true`, expected a string"},
      {R"("doc")", "invalid type: string \"doc\", expected struct Doc"},
      {R"(12)", "invalid type: integer `12`, expected struct Doc"},
      // Members of a value are visited in key order: a bad `quality` comes
      // before a bad `sound`, and both before any missing field.
      {R"({"sound":1,"quality":-5})", "invalid value: integer `-5`, expected u8"},
      {R"({"quality":-5})", "invalid value: integer `-5`, expected u8"},
      // Array form.
      {R"(["en","A",5,true])", "OK"},
      {R"(["en"])", "invalid length 1, expected struct Doc with 5 elements"},
      {R"(["en","A",5])", "invalid length 3, expected struct Doc with 5 elements"},
      {R"(["en","A",5,true,{},1])", "invalid length 6, expected fewer elements in array"},
      {R"(["en","A",5,true,{"size":-1},1])", "invalid value: integer `-1`, expected u32"},
      {R"(["en","A",5,true,[]])", "OK"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error<Doc>(c.json), c.expected) << c.json;
}

TEST(JsonRead, RecordTextsFromValues) {
  EXPECT_EQ(value_error<CursorSample>(R"({"timeMs":5,"x":1,"y":2})"), "missing field `visible`");
  EXPECT_EQ(value_error<CursorSample>(R"({"TimeMs":5,"x":1,"y":2,"visible":true})"), "missing field `timeMs`");
  EXPECT_EQ(value_error<CursorSample>(R"([5,1,2])"),
            "invalid length 3, expected struct TelemetryCursorSample with 4 elements");
  EXPECT_EQ(value_error<CursorSample>(R"([5,1,2,true,0])"), "invalid length 5, expected fewer elements in array");
  // Integer literals are accepted for double members, so 5 and -2 read as well as 1.5.
  EXPECT_EQ(value_error<CursorSample>(R"([5,1.5,-2,false])"), "OK");
  EXPECT_EQ(value_error<CursorSample>(R"("x")"), "invalid type: string \"x\", expected struct TelemetryCursorSample");
  EXPECT_EQ(value_error<Canvas>(R"({"width":1920.0,"height":1})"),
            "invalid type: floating point `1920.0`, expected u32");
  EXPECT_EQ(value_error<Canvas>(R"({"width":-1,"height":1})"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(value_error<Canvas>(R"({"width":4294967296,"height":1})"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(value_error<Canvas>(R"({"width":4294967295,"height":1})"), "OK");
  // An empty array reports length 1, not 0: legacy at index 0 takes its default, and entry at
  // index 1 is the first element that cannot be absent.
  EXPECT_EQ(value_error<Motion>(R"([])"), "invalid length 1, expected struct CaptionMotion with 3 elements");
  // An optional member must hold its place in an array, so two elements are too few here, and the
  // same list with a null at the end reads.
  EXPECT_EQ(value_error<Motion>(R"([true,"in"])"), "invalid length 2, expected struct CaptionMotion with 3 elements");
  EXPECT_EQ(value_error<Motion>(R"([true,"in",null])"), "OK");
  EXPECT_EQ(value_error<Motion>(R"({"entry":"in","note":null})"), "OK");
  // Too few elements are described by the expected length, too many by the general text for
  // surplus elements, so the two directions are worded differently.
  EXPECT_EQ(value_error<Pair>(R"({"clipIds":["a"]})"), "invalid length 1, expected an array of length 2");
  EXPECT_EQ(value_error<Pair>(R"({"clipIds":["a","b","c"]})"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(value_error<Pair>(R"({"clipIds":"a"})"), "invalid type: string \"a\", expected an array of length 2");
  // A default covers only a missing key. An explicit null still reaches the sequence reader and is
  // refused.
  EXPECT_EQ(value_error<Pair>(R"({"clipIds":["a","b"],"samples":null})"), "invalid type: null, expected a sequence");
  // Elements of one list may mix the object form and the array form.
  EXPECT_EQ(value_error<Pair>(R"({"clipIds":["a","b"],"samples":[{"timeMs":1,"x":0,"y":0,"visible":true},[2,0,0,false]]})"),
            "OK");
}

TEST(JsonRead, ValuesKeepLastRepeatedKeyButTextRefusesIt) {
  auto value = parse_value(R"({"width":1,"width":2,"height":3})");
  ASSERT_TRUE(value.ok());
  auto canvas = read_value<Canvas>(*value);
  ASSERT_TRUE(canvas.ok());
  // The Value kept the later of the two widths, so the reader never sees the 1.
  EXPECT_EQ(canvas->width, 2u);
  EXPECT_EQ(text_error<Canvas>("{\"width\":1,\n \"width\":2,\"height\":3}"),
            "duplicate field `width` at line 2 column 10");
}

TEST(JsonRead, TextReaderVisitsInDocumentOrderAndAddsPositions) {
  // Document order: `sound` comes first in the text, so its error wins.
  EXPECT_EQ(text_error<Doc>(R"({"sound":1,"quality":-5})"),
            "invalid type: integer `1`, expected a boolean at line 1 column 10");
  // Absence is known only once the object ends, so the position is that of the closing brace.
  EXPECT_EQ(text_error<Doc>("{\n  \"shortcut\": \"A\"\n}"), "missing field `sound` at line 3 column 1");
  // The column is that of the value's last character: 92.0 fills columns 40 to 43.
  EXPECT_EQ(text_error<Doc>(R"({"shortcut":"A","sound":true,"quality":92.0})"),
            "invalid type: floating point `92.0`, expected u8 at line 1 column 43");
  // An unknown member is skipped together with everything nested in it.
  EXPECT_EQ(text_error<Doc>(R"({"shortcut":"A","sound":true,"x":{"deep":[1,2,{}]}})"), "OK");
}

TEST(JsonRead, UnknownFieldsCanBeRefused) {
  struct Strict {
    std::uint64_t version = 0;
    std::string name;
  };
  Strict s;
  // The lambda holds s by reference and builds a new RecordReader on each call, so no state from
  // one read carries over to the next except the contents of s.
  auto reader = [&s](const Node& n) {
    return RecordReader("Strict").required("version", s.version).required("name", s.name).deny_unknown_fields().read(n);
  };
  auto ok = parse_document(R"({"version":1,"name":"a"})");
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(reader(*ok).ok());
  auto extra = parse_document(R"({"version":1,"name":"a","extra":0})");
  ASSERT_TRUE(extra.ok());
  // The known names are listed in the order in which they were bound.
  EXPECT_EQ(reader(*extra).error().message,
            "unknown field `extra`, expected one of `version`, `name` at line 1 column 33");
}

TEST(JsonRead, AnOptionalFieldWithoutAnAbsenceStepKeepsItsMember) {
  std::string note;
  int reads = 0;
  auto reader = [&](const Node& n) {
    // The field is bound with a read step and nothing for absence. When the key is missing no step
    // runs, and the member keeps what it held, so a caller who reuses an object sees the earlier
    // value.
    return RecordReader("Note")
        .field("note", Presence::Optional,
               [&](const Node& v) {
                 ++reads;
                 return read_field(v, note);
               })
        .read(n);
  };
  const struct {
    const char* text;
    const char* note;
    // The count separates a step that was not run from one that ran and left the same text behind.
    int reads;
  } rows[] = {{R"({})", "kept", 0}, {R"({"other":1})", "kept", 0}, {R"({"note":"new"})", "new", 1}};
  for (const auto& row : rows) {
    // The reader writes to both variables by reference, so they are reset to keep each row
    // independent of the ones before it.
    note = "kept";
    reads = 0;
    auto doc = parse_document(row.text);
    ASSERT_TRUE(doc.ok()) << row.text;
    EXPECT_TRUE(reader(*doc).ok()) << row.text;
    EXPECT_EQ(note, row.note) << row.text;
    EXPECT_EQ(reads, row.reads) << row.text;
  }
}

TEST(JsonRead, NumberClassBoundaries) {
  // One literal with its outcome for four integer targets, where "OK" means that the target
  // accepts it.
  struct Case {
    const char* literal;
    const char* u8;
    const char* i32;
    const char* u64;
    const char* i64;
  };
  // An integer outside the target's range is an invalid value, while a literal held as floating
  // point is an invalid type, even if whole: 1e2 is reported as 100.0. The literal -0 counts as
  // floating point too, since an integer cannot keep its sign.
  const Case cases[] = {
      {"0", "OK", "OK", "OK", "OK"},
      {"255", "OK", "OK", "OK", "OK"},
      {"256", "invalid value: integer `256`, expected u8", "OK", "OK", "OK"},
      {"-1", "invalid value: integer `-1`, expected u8", "OK", "invalid value: integer `-1`, expected u64", "OK"},
      {"2147483647", "invalid value: integer `2147483647`, expected u8", "OK", "OK", "OK"},
      {"2147483648", "invalid value: integer `2147483648`, expected u8",
       "invalid value: integer `2147483648`, expected i32", "OK", "OK"},
      {"-2147483648", "invalid value: integer `-2147483648`, expected u8", "OK",
       "invalid value: integer `-2147483648`, expected u64", "OK"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected u8",
       "invalid value: integer `-2147483649`, expected i32", "invalid value: integer `-2147483649`, expected u64", "OK"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u8",
       "invalid value: integer `18446744073709551615`, expected i32", "OK",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"9223372036854775807", "invalid value: integer `9223372036854775807`, expected u8",
       "invalid value: integer `9223372036854775807`, expected i32", "OK", "OK"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u8",
       "invalid value: integer `-9223372036854775808`, expected i32",
       "invalid value: integer `-9223372036854775808`, expected u64", "OK"},
      // Past the 64-bit ranges a literal is a float.
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u8",
       "invalid type: floating point `18446744073709552000.0`, expected i32",
       "invalid type: floating point `18446744073709552000.0`, expected u64",
       "invalid type: floating point `18446744073709552000.0`, expected i64"},
      {"-0", "invalid type: floating point `-0.0`, expected u8", "invalid type: floating point `-0.0`, expected i32",
       "invalid type: floating point `-0.0`, expected u64", "invalid type: floating point `-0.0`, expected i64"},
      {"1.0", "invalid type: floating point `1.0`, expected u8", "invalid type: floating point `1.0`, expected i32",
       "invalid type: floating point `1.0`, expected u64", "invalid type: floating point `1.0`, expected i64"},
      {"1e2", "invalid type: floating point `100.0`, expected u8", "invalid type: floating point `100.0`, expected i32",
       "invalid type: floating point `100.0`, expected u64", "invalid type: floating point `100.0`, expected i64"},
  };
  // The value parameter serves to select the read_field overload for its type. It is a copy, so
  // whatever was read is dropped on return.
  auto check = [](const char* literal, auto value) -> std::string {
    auto node = parse_document(literal);
    EXPECT_TRUE(node.ok()) << literal;
    // Clearing the position leaves the line and column out of the message, so the tables can hold
    // the bare texts.
    node->pos = {};
    Status s = read_field(*node, value);
    return s.ok() ? "OK" : s.error().message;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.literal, std::uint8_t{}), c.u8) << c.literal;
    EXPECT_EQ(check(c.literal, std::int32_t{}), c.i32) << c.literal;
    EXPECT_EQ(check(c.literal, std::uint64_t{}), c.u64) << c.literal;
    EXPECT_EQ(check(c.literal, std::int64_t{}), c.i64) << c.literal;
  }
  // f32: a number past the float range would become infinity, which has no
  // JSON form and could not be written back; it is refused instead.
  const std::pair<const char*, const char*> floats[] = {
      {"0.1", "OK"},
      {"3.4028235e38", "OK"},
      {"-3.4028235e38", "OK"},
      {"1e-50", "OK"},
      {"4.4028235e38", "invalid value: floating point `440282350000000000000000000000000000000.0`, expected f32"},
      {"-1e39", "invalid value: floating point `-1000000000000000000000000000000000000000.0`, expected f32"},
      {"18446744073709551615", "OK"},
  };
  // 3.4028235e38 is the largest finite float and passes with either sign. 1e-50 is too small for
  // any nonzero float but is still accepted, and the largest u64 shows that integer literals are
  // read as floats too.
  for (const auto& [literal, expected] : floats) EXPECT_EQ(check(literal, float{}), expected) << literal;
  float f = 0;
  auto node = parse_document("0.1");
  ASSERT_TRUE(read_field(*node, f).ok());
  // The helper above drops its value, so this read confirms that the result is the float nearest
  // to 0.1, the same as the literal.
  EXPECT_EQ(f, 0.1f);
}

}  // namespace
}  // namespace vexlo::json
