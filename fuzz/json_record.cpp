// The record reader over a record with every built-in field kind, in its
// object form: whatever it accepts writes back, compact and indented, to text
// that reads the same record again.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "vexlo/core/json.h"

namespace sample {

using namespace vexlo;

// Takes a record from text to struct and back: read_json fills it through RecordReader, write
// spells it out field by field, and the fuzz entry compares the results. Text that the reader
// refuses ends the run quietly. The names in read_json and write have to match, because Record's
// reader denies unknown fields and an absent defaulted field would come back with its default
// instead of its value.
struct Inner {
  std::string name;
  std::uint8_t level = 0;
  bool operator==(const Inner&) const = default;
};

struct Record {
  bool flag = false;
  std::string text;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::optional<std::string> maybe;
  std::vector<Inner> list;
  std::map<std::string, std::int32_t> keyed;
  std::array<std::uint16_t, 2> pair{};
  json::Value free = nullptr;
  // Compares every member, so a field added to Record is checked at once, but it must also be
  // added to read_json and write.
  bool operator==(const Record&) const = default;
};

// Only the name is required: {"name":"a"} gives level 0. Unlike Record's reader, this one does not
// ask for unknown fields to be denied.
Status read_json(const json::Node& n, Inner& out) {
  return json::RecordReader("Inner").required("name", out.name).defaulted("level", out.level).read(n);
}

// The flag is the only required field, so {"flag":true} is enough for a record and leaves the rest
// at their defaults.
Status read_json(const json::Node& n, Record& out) {
  return json::RecordReader("Record")
      .required("flag", out.flag)
      .defaulted("text", out.text)
      .defaulted("u8", out.u8)
      .defaulted("u16", out.u16)
      .defaulted("u32", out.u32)
      .defaulted("u64", out.u64)
      .defaulted("i8", out.i8)
      .defaulted("i16", out.i16)
      .defaulted("i32", out.i32)
      .defaulted("i64", out.i64)
      .defaulted("f32", out.f32)
      .defaulted("f64", out.f64)
      .optional("maybe", out.maybe)
      .defaulted("list", out.list)
      .defaulted("keyed", out.keyed)
      .defaulted("pair", out.pair)
      .defaulted("free", out.free)
      .deny_unknown_fields()
      .read(n);
}

// Integers have to go out with all their digits: a u64 of 9007199254740993 passed through a double
// would become 9007199254740992 and fail the comparison.
void write(const Record& r, json::Writer& w) {
  w.begin_object()
      .member("flag", r.flag)
      .member("text", r.text)
      .member("u8", r.u8)
      .member("u16", r.u16)
      .member("u32", r.u32)
      .member("u64", r.u64)
      .member("i8", r.i8)
      .member("i16", r.i16)
      .member("i32", r.i32)
      .member("i64", r.i64)
      .member("f32", r.f32)
      .member("f64", r.f64);
  // An empty optional is written as null rather than left out, so the reader must turn null back
  // into an empty optional.
  w.key("maybe");
  if (r.maybe) w.string(*r.maybe);
  else w.null();
  w.key("list").begin_array();
  for (const Inner& item : r.list) w.begin_object().member("name", item.name).member("level", item.level).end_object();
  w.end_array();
  w.key("keyed").begin_object();
  // The map walks its keys in sorted order, so {"b":1,"a":2} is written with a first. Equal
  // records therefore give equal text, whatever order the input had.
  for (const auto& [key, value] : r.keyed) w.member(key, value);
  w.end_object();
  w.key("pair").begin_array().unsigned_integer(r.pair[0]).unsigned_integer(r.pair[1]).end_array();
  w.member("free", r.free).end_object();
}

}  // namespace sample

using vexlo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexlo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = json::read_text<sample::Record>(text);
  if (!record.ok()) return 0;
  // Not-finite floats have no JSON form and come back as null, which the
  // float fields refuse; the reader never makes one from a finite text.
  check(std::isfinite(record->f32) && std::isfinite(record->f64), "accepted floats are finite", text);

  for (bool pretty : {false, true}) {
    json::Writer writer(pretty);
    sample::write(*record, writer);
    const std::string& written = writer.text();
    auto again = json::read_text<sample::Record>(written);
    // The detail text is built even when the check holds, so error() is asked for only when there
    // is an error.
    check(again.ok(), pretty ? "the indented record reads back" : "the compact record reads back",
          written + "\n" + (again.ok() ? std::string() : again.error().message));
    // Dereferencing is allowed here because a failed check above aborts the process.
    check(*again == *record, pretty ? "the indented record reads the same" : "the compact record reads the same",
          written);
    // Comparing text catches what the record comparison cannot: 0.0 and -0.0 compare equal, so a
    // lost sign would show only in the writing.
    json::Writer rewriter(pretty);
    sample::write(*again, rewriter);
    check(rewriter.text() == written, "writing a record is stable", written);
    // The generic value reader takes the same record.
    auto by_value = json::parse_value(written);
    check(by_value.ok(), "the written record is JSON", written);
    // The same text now takes the longer way, through a generic value, and must end in the same
    // record as the direct reading.
    auto from_value = json::read_value<sample::Record>(*by_value);
    check(from_value.ok() && *from_value == *record, "the value form reads the same record", written);
  }
  return 0;
}
