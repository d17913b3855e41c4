// One field table drives a record's reader and writer: the absence rules of
// each member on both sides and in the positional array form, refused unknown
// members, members with steps of their own, and the members written into an
// object a reply opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json_fields.h"

namespace vexlo::json {
namespace {

// A path-like member kept as its text backwards, so that a step of its own is
// visible in both directions.
struct Reversed {
  std::string text;
  bool operator==(const Reversed&) const = default;
};

Status read_reversed(const Node& n, Reversed& out) {
  if (n.kind != Kind::String) return invalid_type(n, "a reversed string");
  out.text.assign(n.string_value.rbegin(), n.string_value.rend());
  return {};
}

void write_reversed(const Reversed& r, Writer& w) { w.string(std::string(r.text.rbegin(), r.text.rend())); }

struct Entry {
  std::uint32_t id = 0;
  std::optional<std::string> note;   // null when empty
  std::optional<std::string> hash;   // left out when empty
  std::optional<std::uint32_t> floor;  // must be named, may be null
  Reversed root;
  std::vector<std::string> tags;
  bool operator==(const Entry&) const = default;
};

constexpr auto kEntryFields = [](auto& s, auto&& field) {
  field("id", s.id, Absent::Fails);
  field("note", s.note);
  field("hash", s.hash, Absent::Omitted);
  field("floor", s.floor, Absent::Null);
  field("root", custom(s.root, read_reversed, write_reversed), Absent::Fails);
  field("tags", s.tags);
};

Status read_json(const Node& n, Entry& e) { return read_record("Entry", n, e, kEntryFields, Unknown::Fails); }

std::string written(const Entry& e) {
  Writer w;
  write_record(e, w, kEntryFields);
  return w.take();
}

TEST(JsonFields, WritesEachAbsenceRuleAsTheRecordStoresIt) {
  struct Case {
    Entry entry;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Entry{7, std::nullopt, std::nullopt, std::nullopt, {"cba"}, {}},
       R"({"id":7,"note":null,"floor":null,"root":"abc","tags":[]})"},
      {Entry{7, "n", "h", 3u, {"x/y"}, {"a", "b"}},
       R"({"id":7,"note":"n","hash":"h","floor":3,"root":"y/x","tags":["a","b"]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.entry), c.text);
    auto back = read_text<Entry>(c.text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, c.entry);
    EXPECT_EQ(written(*back), c.text);
  }
}

TEST(JsonFields, ReadsEachAbsenceRuleWithTheReadersTexts) {
  struct Case {
    std::string text;
    std::string refusal;  // empty when the text reads
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"root":""})", ""},
      {R"({"root":""})", "missing field `id` at line 1 column 11"},
      {R"({"id":1})", "missing field `root` at line 1 column 8"},
      {R"({"id":1,"root":"","extra":1})", "unknown field `extra`, expected one of `id`, `note`, `hash`, `floor`, "
                                         "`root`, `tags` at line 1 column 27"},
      {R"({"id":1,"root":5})", "invalid type: integer `5`, expected a reversed string at line 1 column 16"},
      {R"({"id":1,"root":"","id":2})", "duplicate field `id` at line 1 column 24"},
      // The positional form: a defaulted or omitted member may end the list,
      // a null-able one must still be there.
      {R"([1,null,null,null,"r"])", ""},
      {R"([1,null,null])", "invalid length 3, expected struct Entry with 6 elements at line 1 column 13"},
  };
  for (const Case& c : cases) {
    auto read = read_text<Entry>(c.text);
    if (c.refusal.empty()) {
      EXPECT_TRUE(read.ok()) << c.text << ": " << read.error().message;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error().message, c.refusal) << c.text;
      EXPECT_EQ(read.error().code, "JSON_INVALID");
    }
  }
}

TEST(JsonFields, MembersGoIntoAnObjectTheCallerOpened) {
  Writer w;
  w.begin_object();
  write_members(Entry{2, std::nullopt, "h", std::nullopt, {"r"}, {}}, w, kEntryFields);
  w.member("extra", true).end_object();
  EXPECT_EQ(w.take(), R"({"id":2,"note":null,"hash":"h","floor":null,"root":"r","tags":[],"extra":true})");
}

TEST(JsonFields, ValueFormLeavesOutWhatTheWriterLeavesOut) {
  struct Plain {
    std::uint32_t id = 0;
    std::optional<std::string> hash;
  };
  constexpr auto fields = [](auto& s, auto&& field) {
    field("id", s.id);
    field("hash", s.hash, Absent::Omitted);
  };
  EXPECT_EQ(to_compact(record_value(Plain{4, std::nullopt}, fields)), R"({"id":4})");
  EXPECT_EQ(to_compact(record_value(Plain{4, "x"}, fields)), R"({"hash":"x","id":4})");
}

TEST(JsonFields, NumberTextStandsAsTheWriterFindsIt) {
  // A time in nanoseconds past 64 bits, as a member and as list items.
  Writer w(true);
  w.begin_object().key("modified").number_text("1267650600228229401496703205379").key("list").begin_array();
  w.number_text("0").number_text("18446744073709551616").end_array().end_object();
  EXPECT_EQ(w.take(),
            "{\n  \"modified\": 1267650600228229401496703205379,\n  \"list\": [\n    0,\n    18446744073709551616\n  ]\n}");
}

// The positional form of an optional member that must hold its place.
namespace positional {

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
  field("path", r.path, Absent::Null);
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

}  // namespace positional

}  // namespace
}  // namespace vexlo::json
