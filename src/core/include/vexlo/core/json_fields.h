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
// writing.

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::json {

// What a member's absence means to the reader; the writer writes them all.
//  Default:  the record's default stays, in either form;
//  Fails:    "missing field", or an array too short to reach it;
//  Optional: an std::optional member is empty when absent from an object, but
//            an array must still hold its place (null for none).
enum class Absent { Default, Fails, Optional };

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

template <class>
inline constexpr bool kUnwritable = false;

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
Status read_record(std::string name, const Node& n, R& record, Table&& table) {
  RecordReader reader(std::move(name));
  table(record, [&reader](std::string_view key, auto& value, Absent absent = Absent::Default) {
    if (absent == Absent::Fails) {
      reader.required(key, value);
    } else if constexpr (record_fields_detail::IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
      if (absent == Absent::Optional) reader.optional(key, value);
      else reader.defaulted(key, value);
    } else {
      reader.defaulted(key, value);
    }
  });
  return reader.read(n);
}

// Writes `record` as an object of every member of its field table, in the
// table's order.
template <class R, class Table>
void write_record(const R& record, Writer& w, Table&& table) {
  w.begin_object();
  table(record, [&w](std::string_view key, const auto& value, Absent = Absent::Default) {
    w.key(key);
    write_value(w, value);
  });
  w.end_object();
}

// The value form of `record`: an object of every member of its field table.
template <class R, class Table>
Value record_value(const R& record, Table&& table) {
  Value out = Value::object();
  table(record, [&out](std::string_view key, const auto& value, Absent = Absent::Default) {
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
