// One field table drives a record's reader and writer: the three meanings of
// an absent member, read from objects and from the positional array form, and
// the writer's members in the table's order.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/json_fields.h"

namespace vexlo::json {
namespace {

// Shaped like a cache record: a required id, a path that must hold its place
// in an array (null for none), a note that may be left off the end.
struct Entry {
  std::string id;
  std::optional<std::string> path;
  std::uint32_t version = 2;
  std::optional<std::string> note;
  bool operator==(const Entry&) const = default;
};

constexpr auto kEntryFields = [](auto& r, auto&& field) {
  field("id", r.id, Absent::Fails);
  field("path", r.path, Absent::Optional);
  field("version", r.version, Absent::Fails);
  field("note", r.note);
};

Status read_json(const Node& n, Entry& e) { return read_record("Entry", n, e, kEntryFields); }
void write_json(const Entry& e, Writer& w) { write_record(e, w, kEntryFields); }

std::string value_error(const std::string& text) {
  auto value = parse_value(text);
  EXPECT_TRUE(value.ok()) << text;
  if (!value.ok()) return value.error().message;
  auto r = read_value<Entry>(*value);
  return r.ok() ? "OK" : r.error().message;
}

TEST(JsonFields, AbsentMembersByTheirMeaning) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  const Case cases[] = {
      {R"({"id":"a","version":2})", "OK"},
      {R"({"id":"a","path":null,"version":2,"note":null})", "OK"},
      {R"({"path":"p","version":2})", "missing field `id`"},
      {R"({"id":"a","path":"p"})", "missing field `version`"},
      {R"({"id":"a","path":5,"version":2})", "invalid type: integer `5`, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct Entry with 4 elements"},
      {R"(["a",null])", "invalid length 2, expected struct Entry with 4 elements"},
      {R"(["a",null,2])", "OK"},
      {R"(["a","p",2,"n"])", "OK"},
      {R"(["a","p",2,"n",0])", "invalid length 5, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error(c.text), c.outcome) << c.text;
}

TEST(JsonFields, AbsentOptionalReadsAsNoneOverAnEarlierValue) {
  Entry entry;
  entry.path = "left over";
  ASSERT_TRUE(read_json(node_from_value(*parse_value(R"({"id":"a","version":3})")), entry).ok());
  EXPECT_EQ(entry.path, std::nullopt);
  EXPECT_EQ(entry.version, 3u);
}

TEST(JsonFields, WritesEveryMemberInTableOrderAndReadsBack) {
  struct Case {
    Entry entry;
    const char* text;
  };
  const Case cases[] = {
      {Entry{"a", std::nullopt, 2, std::nullopt}, R"({"id":"a","path":null,"version":2,"note":null})"},
      {Entry{"b", "p/q", 7, "n"}, R"({"id":"b","path":"p/q","version":7,"note":"n"})"},
  };
  for (const Case& c : cases) {
    Writer w;
    write_json(c.entry, w);
    EXPECT_EQ(w.text(), c.text);
    auto back = read_text<Entry>(w.text());
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, c.entry);
  }
}

}  // namespace
}  // namespace vexlo::json
