#pragma once
// The strict JSON layer every reader and writer of the program uses.
//
// Two shapes of parsed JSON:
//  * `Value` (nlohmann::json): the generic value that commands receive and
//    documents are held as. Objects keep their members in ascending byte
//    order of the keys; a key repeated in the text keeps its last value;
//    numbers keep their class (non-negative integer, negative integer, float).
//  * `Node`: the document-order tree that strict text readers work on. Members
//    stay in the order of the text, repeated keys included, and every node
//    knows where it ended in the text, so errors can say " at line L column C".
//
// Records are read from either shape through `RecordReader`, which gives the
// object form and the positional array form of a record and the exact error
// texts ("missing field `x`", "invalid type: null, expected a string",
// "invalid value: integer `256`, expected u8", "invalid length 4, expected
// struct Document with 7 elements", "duplicate field `x`", ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"

// nlohmann's parser and writer are templates, instantiated (tens of
// kilobytes of code) in every unit that parses or writes a Value: one to
// three seconds of such a unit's compile. The parser of each input the
// program parses from (a string, a C string, a stream) and the writer are
// instantiated once, in json_instances.cpp; every other unit calls those.
#define VEXLO_JSON_PARSER_INSTANCES(KEYWORD, INPUT)                                                   \
  KEYWORD template class nlohmann::detail::lexer<nlohmann::json, INPUT>;                            \
  KEYWORD template class nlohmann::detail::parser<nlohmann::json, INPUT>;                           \
  KEYWORD template bool nlohmann::detail::parser<nlohmann::json, INPUT>::sax_parse_internal<        \
      nlohmann::detail::json_sax_dom_parser<nlohmann::json>>(                                        \
      nlohmann::detail::json_sax_dom_parser<nlohmann::json>*);                                       \
  KEYWORD template bool nlohmann::detail::parser<nlohmann::json, INPUT>::sax_parse_internal<        \
      nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>>(                               \
      nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>*);
#define VEXLO_JSON_INSTANCES(KEYWORD)                                                                  \
  VEXLO_JSON_PARSER_INSTANCES(KEYWORD, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>) \
  VEXLO_JSON_PARSER_INSTANCES(KEYWORD, nlohmann::detail::iterator_input_adapter<const char*>)        \
  VEXLO_JSON_PARSER_INSTANCES(KEYWORD, nlohmann::detail::input_stream_adapter)                       \
  KEYWORD template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;                      \
  KEYWORD template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;             \
  KEYWORD template class nlohmann::detail::serializer<nlohmann::json>;
VEXLO_JSON_INSTANCES(extern)

namespace vexlo::json {

using Value = nlohmann::json;

// Error code of every JSON parse or record-reading failure; the message is the
// reader's text, which callers usually pass on unchanged.
inline constexpr const char* kJsonErrorCode = "JSON_INVALID";

struct ParseOptions {
  // Deepest nesting of arrays and objects accepted (the outermost counts 1).
  std::size_t max_depth = 128;
  // A UTF-8 byte-order mark before the text is refused unless allowed.
  bool allow_bom = false;
};

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Integer, Float, String, Array, Object };

struct Position {
  std::uint32_t line = 0;    // 1-based; 0 means the node did not come from text
  std::uint32_t column = 0;  // 1-based, in bytes
  bool known() const { return line != 0; }
};

struct Node {
  // Defined where Node is complete: the members vector holds pairs of Node,
  // which some standard libraries check for completeness when the implicit
  // members are instantiated inside this class.
  Node();
  Node(const Node&);
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;  // Kind::Unsigned
  std::int64_t integer_value = 0;    // Kind::Integer (always negative)
  double float_value = 0;            // Kind::Float
  std::string string_value;          // Kind::String
  std::vector<Node> items;           // Kind::Array
  std::vector<std::pair<std::string, Node>> members;  // Kind::Object, visiting order
  Position pos;                      // where the value ends in its text

  bool is_number() const { return kind == Kind::Unsigned || kind == Kind::Integer || kind == Kind::Float; }
  double as_double() const;
  const Node* find(std::string_view key) const;  // last member with that key
};

// Parses exactly one JSON text (whitespace around it allowed, nothing after).
Result<Value> parse_value(std::string_view text, const ParseOptions& options = {});
Result<Node> parse_document(std::string_view text, const ParseOptions& options = {});

// Members of the node come out in ascending key order, without positions.
Node node_from_value(const Value& value);
// Repeated keys keep their last value.
Value value_from_node(const Node& node);

// ---- Writing --------------------------------------------------------------

// Shortest text that reads back to the same value, an integral value keeping
// ".0" (2 → "2.0"), the exponent form outside the plain range ("1e16",
// "1.5e-7"). Not-finite values have no JSON form: callers write null.
std::string format_f64(double value);
std::string format_f32(float value);
// JSON string literal with the quotes: \" \\ \b \f \n \r \t escaped, other
// controls as \u00xx (lower-case hex), everything else raw UTF-8. Invalid
// UTF-8 sequences are replaced by U+FFFD so the output is always valid.
std::string quote(std::string_view text);

// Generic values: keys come out in the value's (byte-sorted) order.
std::string to_compact(const Value& value);
// Two-space indent, ": " after keys, "{}"/"[]" for empty, no final newline.
std::string to_pretty(const Value& value);

// Streaming writer for records written in their declared member order.
class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool v);
  Writer& integer(std::int64_t v);
  Writer& unsigned_integer(std::uint64_t v);
  Writer& f64(double v);  // null when not finite
  Writer& f32(float v);   // null when not finite
  Writer& string(std::string_view v);
  // A number already in its JSON form: an unsigned integer past 64 bits, as
  // its decimal digits.
  Writer& number_text(std::string_view digits);
  Writer& value(const Value& v);  // nested generic value in this writer's form

  // Shorthands: key + value.
  template <class T>
  Writer& member(std::string_view name, const T& v) {
    key(name);
    return write(v);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  Writer& write(bool v) { return boolean(v); }
  Writer& write(const std::string& v) { return string(v); }
  Writer& write(std::string_view v) { return string(v); }
  Writer& write(const char* v) { return string(v); }
  Writer& write(float v) { return f32(v); }
  Writer& write(double v) { return f64(v); }
  Writer& write(const Value& v) { return value(v); }
  template <class T>
    requires std::is_integral_v<T>
  Writer& write(T v) {
    if constexpr (std::is_signed_v<T>) return integer(v);
    else return unsigned_integer(v);
  }
  void before_value();
  void newline_indent();

  struct Frame {
    bool is_object;
    bool empty;
  };
  bool pretty_;
  bool after_key_ = false;
  std::vector<Frame> stack_;
  std::string out_;
};

// ---- Reading records ------------------------------------------------------

// Descriptions used in error texts.
std::string describe_found(const Node& node);  // "null", "integer `5`", "map", ...
Error invalid_type(const Node& found, std::string_view expected);
Error invalid_value(const Node& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected, const Node& at);
Error missing_field(std::string_view key, const Node& at);
Error duplicate_field(std::string_view key, const Node& at);
Error unknown_field(std::string_view key, const std::vector<std::string_view>& expected, const Node& at);
// Any other reading failure; positions are added the same way.
Error custom_error(std::string message, const Node& at);

// Built-in field kinds.
Status read_field(const Node& n, bool& out);
Status read_field(const Node& n, std::string& out);
Status read_field(const Node& n, std::uint8_t& out);
Status read_field(const Node& n, std::uint16_t& out);
Status read_field(const Node& n, std::uint32_t& out);
Status read_field(const Node& n, std::uint64_t& out);
Status read_field(const Node& n, std::int8_t& out);
Status read_field(const Node& n, std::int16_t& out);
Status read_field(const Node& n, std::int32_t& out);
Status read_field(const Node& n, std::int64_t& out);
Status read_field(const Node& n, float& out);
Status read_field(const Node& n, double& out);
Status read_field(const Node& n, Value& out);  // free JSON value: anything, unchanged
Status read_field(const Node& n, Node& out);   // free JSON value, document order kept

// Records: a type R is readable when `Status read_json(const Node&, R&)` is
// found by argument-dependent lookup; that function usually builds a
// RecordReader over the fields of R.
template <class R>
  requires requires(const Node& n, R& r) { { read_json(n, r) } -> std::same_as<Status>; }
Status read_field(const Node& n, R& out) {
  return read_json(n, out);
}

template <class T>
Status read_field(const Node& n, std::optional<T>& out);
template <class T>
Status read_field(const Node& n, std::vector<T>& out);
template <class T>
Status read_field(const Node& n, std::map<std::string, T>& out);
template <class T, std::size_t N>
Status read_field(const Node& n, std::array<T, N>& out);

// Nullable: null reads as absent, anything else by T's rules.
template <class T>
Status read_field(const Node& n, std::optional<T>& out) {
  if (n.kind == Kind::Null) {
    out.reset();
    return {};
  }
  T value{};
  VX_TRY(read_field(n, value));
  out = std::move(value);
  return {};
}

// List: an array, each element by T's rules; the first bad element fails the
// whole list with its own failure.
template <class T>
Status read_field(const Node& n, std::vector<T>& out) {
  if (n.kind != Kind::Array) return invalid_type(n, "a sequence");
  std::vector<T> items;
  items.reserve(n.items.size());
  for (const Node& item : n.items) {
    T value{};
    VX_TRY(read_field(item, value));
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return {};
}

// Keyed collection: an object; each value by T's rules under its key. A key
// repeated in text keeps its last value.
template <class T>
Status read_field(const Node& n, std::map<std::string, T>& out) {
  if (n.kind != Kind::Object) return invalid_type(n, "a map");
  std::map<std::string, T> items;
  for (const auto& [key, child] : n.members) {
    T value{};
    VX_TRY(read_field(child, value));
    items.insert_or_assign(key, std::move(value));
  }
  out = std::move(items);
  return {};
}

// Fixed array of exactly N items.
template <class T, std::size_t N>
Status read_field(const Node& n, std::array<T, N>& out) {
  if (n.kind != Kind::Array) return invalid_type(n, "an array of length " + std::to_string(N));
  if (n.items.size() < N) return invalid_length(n.items.size(), "an array of length " + std::to_string(N), n);
  if (n.items.size() > N) return invalid_length(n.items.size(), "fewer elements in array", n);
  std::array<T, N> items{};
  for (std::size_t i = 0; i < N; ++i) VX_TRY(read_field(n.items[i], items[i]));
  out = std::move(items);
  return {};
}

// What a field's absence means. Object form: key absent / value null; array
// form: position past the end of the array.
//  Required:  missing field / read by kind (fails unless the kind takes null) / invalid length
//  Optional:  absent / absent / invalid length (use with std::optional<T>)
//  Defaulted: default / read by kind / default
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

class RecordReader {
 public:
  using FieldFn = std::function<Status(const Node&)>;

  // `name` is the record's own name as the texts show it: "Settings" gives
  // "struct Settings" and "struct Settings with 27 elements".
  explicit RecordReader(std::string name) : name_(std::move(name)) {}

  template <class T>
  RecordReader& required(std::string_view key, T& out) {
    return field(key, Presence::Required, [&out](const Node& n) { return read_field(n, out); });
  }
  // `out` already holds the default; it is replaced only by a present member.
  template <class T>
  RecordReader& defaulted(std::string_view key, T& out) {
    return field(key, Presence::Defaulted, [&out](const Node& n) { return read_field(n, out); });
  }
  template <class T>
  RecordReader& defaulted(std::string_view key, T& out, T default_value) {
    out = std::move(default_value);
    return defaulted(key, out);
  }
  template <class T>
  RecordReader& optional(std::string_view key, std::optional<T>& out) {
    out.reset();
    return field(key, Presence::Optional, [&out](const Node& n) { return read_field(n, out); },
                 [&out]() { out.reset(); });
  }
  // Any reading step for one member; `on_absent` runs for an absent optional
  // (by default an absent optional leaves its member as it is).
  RecordReader& field(std::string_view key, Presence presence, FieldFn read,
                      std::function<void()> on_absent = [] {});

  // Unknown members fail with "unknown field `k`, expected one of `a`, `b`"
  // instead of being skipped.
  RecordReader& deny_unknown_fields() {
    deny_unknown_ = true;
    return *this;
  }

  Status read(const Node& node) const;

  const std::string& name() const { return name_; }

 private:
  struct Field {
    std::string key;
    Presence presence;
    FieldFn read;
    std::function<void()> on_absent;
  };
  std::string name_;
  std::vector<Field> fields_;
  bool deny_unknown_ = false;
};

// Reads a record from a generic value (members in key order).
template <class R>
Result<R> read_value(const Value& value) {
  R record{};
  VX_TRY(read_field(node_from_value(value), record));
  return record;
}

// Reads a record straight from text: members in document order, a repeated
// key is a "duplicate field", and every failure ends with " at line L column C".
template <class R>
Result<R> read_text(std::string_view text, const ParseOptions& options = {}) {
  VX_ASSIGN_OR_RETURN(Node node, parse_document(text, options));
  R record{};
  VX_TRY(read_field(node, record));
  return record;
}

}  // namespace vexlo::json
