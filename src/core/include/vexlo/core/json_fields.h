#pragma once
// Each record lists its members once, in one field table:
//
//   template <class R, class Field>
//   void video_fields(R& s, Field&& field) {
//     field("fps", s.fps);
//     field("shortcut", s.shortcut, Absent::Fails);
//   }
//
// read_record walks the table with a RecordReader and write_record with a
// Writer, so the reader's keys and texts and the writer's members cannot
// drift apart. R is the record when reading and the const record when
// writing. A member with a reading or writing step of its own (a path, a
// number past 64 bits, a tagged alternative) is given as
// `custom(s.member, read_step, write_step)`.

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::json {

// What a member's absence means to the reader, and what the writer does with
// an empty optional member:
//  Default:  the reader keeps the default; the writer writes the member (an
//            empty optional as null)
//  Fails:    the reader refuses with "missing field `k`"; written always
//  Null:     an optional member: absent from an object it reads as empty, but
//            the positional form must still hold it; written as null
//  Omitted:  an optional member: absent it reads as empty, and the writer
//            leaves an empty one out
enum class Absent { Default, Fails, Null, Omitted };

// Whether the reader refuses members its table does not list ("unknown field
// `k`, expected one of ...") or passes over them.
enum class Unknown { Skipped, Fails };

// A member read by `read(node, member)` and written by `write(member, writer)`,
// the same shapes as a record's read_json and write_json.
template <class T, class Read, class Write>
struct Custom {
  T* member;
  Read read;
  Write write;
};

template <class T, class Read, class Write>
Custom<T, Read, Write> custom(T& member, Read read, Write write) {
  return Custom<T, Read, Write>{&member, std::move(read), std::move(write)};
}

namespace record_fields_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <class T>
struct IsCustom : std::false_type {};
template <class T, class Read, class Write>
struct IsCustom<Custom<T, Read, Write>> : std::true_type {};

template <class>
inline constexpr bool kUnwritable = false;

template <class T>
bool left_out(const T& value, Absent absent) {
  if constexpr (IsOptional<T>::value) return absent == Absent::Omitted && !value;
  else return false;
}

template <class T>
void add_field(RecordReader& reader, std::string_view key, T& value, Absent absent) {
  if constexpr (IsCustom<T>::value) {
    const Presence presence = absent == Absent::Fails ? Presence::Required : Presence::Defaulted;
    reader.field(key, presence, [step = value](const Node& n) { return step.read(n, *step.member); });
  } else if constexpr (IsOptional<T>::value) {
    if (absent == Absent::Fails) reader.required(key, value);
    else if (absent == Absent::Null) reader.optional(key, value);
    else reader.defaulted(key, value);
  } else {
    static_assert(!std::is_const_v<T>, "a record is read into a mutable record");
    if (absent == Absent::Fails) reader.required(key, value);
    else reader.defaulted(key, value);
  }
}

}  // namespace record_fields_detail

// One member value: a free JSON value in the writer's form, a record by its
// write_json overload, null for an empty optional, a list as an array, a
// keyed collection as an object, scalars by the writer's own rules.
template <class T>
void write_value(Writer& w, const T& v) {
  namespace d = record_fields_detail;
  if constexpr (std::is_same_v<T, Value>) {
    w.value(v);
  } else if constexpr (requires { write_json(v, w); }) {
    write_json(v, w);
  } else if constexpr (d::IsOptional<T>::value) {
    if (v) write_value(w, *v);
    else w.null();
  } else if constexpr (d::IsVector<T>::value) {
    w.begin_array();
    for (const auto& item : v) write_value(w, item);
    w.end_array();
  } else if constexpr (d::IsStringMap<T>::value) {
    w.begin_object();
    for (const auto& [key, item] : v) {
      w.key(key);
      write_value(w, item);
    }
    w.end_object();
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(v);
  } else {
    static_assert(record_fields_detail::kUnwritable<T>, "no writer for this member type");
  }
}

// The value form of one member: the same shapes as write_value, with a 32-bit
// float widened exactly to a 64-bit number (a generic value keeps its object
// members in key order, so a document written from it lists them sorted).
template <class T>
Value to_value(const T& v) {
  namespace d = record_fields_detail;
  if constexpr (requires { to_json_value(v); }) {
    return to_json_value(v);
  } else if constexpr (d::IsOptional<T>::value) {
    return v ? to_value(*v) : Value(nullptr);
  } else if constexpr (d::IsVector<T>::value) {
    Value out = Value::array();
    for (const auto& item : v) out.push_back(to_value(item));
    return out;
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    return std::isfinite(v) ? Value(static_cast<double>(v)) : Value(nullptr);
  } else {
    return Value(v);
  }
}

// Reads `record` (already holding its defaults) through its field table.
// `name` is the record's name as the reader's texts show it.
template <class R, class Table>
Status read_record(std::string name, const Node& n, R& record, Table&& table, Unknown unknown = Unknown::Skipped) {
  RecordReader reader(std::move(name));
  table(record, [&reader](std::string_view key, auto&& value, Absent absent = Absent::Default) {
    record_fields_detail::add_field(reader, key, value, absent);
  });
  if (unknown == Unknown::Fails) reader.deny_unknown_fields();
  return reader.read(n);
}

// Writes the members of `record`'s field table, in the table's order, into an
// object the caller has opened (for a reply that adds members of its own).
template <class R, class Table>
void write_members(const R& record, Writer& w, Table&& table) {
  table(record, [&w](std::string_view key, const auto& value, Absent absent = Absent::Default) {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (record_fields_detail::IsCustom<T>::value) {
      w.key(key);
      value.write(*value.member, w);
    } else {
      if (record_fields_detail::left_out(value, absent)) return;
      w.key(key);
      write_value(w, value);
    }
  });
}

// Writes `record` as an object of the members of its field table, in the
// table's order.
template <class R, class Table>
void write_record(const R& record, Writer& w, Table&& table) {
  w.begin_object();
  write_members(record, w, table);
  w.end_object();
}

// The value form of `record`: an object of the members of its field table.
template <class R, class Table>
Value record_value(const R& record, Table&& table) {
  Value out = Value::object();
  table(record, [&out](std::string_view key, const auto& value, Absent absent = Absent::Default) {
    if (record_fields_detail::left_out(value, absent)) return;
    out[std::string(key)] = to_value(value);
  });
  return out;
}

// The position of `key` in a record's field table (byte-for-byte match).
template <class R, class Table>
std::optional<std::size_t> field_position(Table&& table, std::string_view key) {
  std::optional<std::size_t> found;
  std::size_t index = 0;
  const R probe{};
  table(probe, [&](std::string_view name, const auto&, Absent = Absent::Default) {
    if (!found && name == key) found = index;
    ++index;
  });
  return found;
}

}  // namespace vexlo::json
