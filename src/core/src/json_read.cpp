// Reading typed records from JSON: the built-in field kinds, the object and
// array forms of a record, and the failure texts every reader shares.
#include <cmath>
#include <limits>

#include "json_internal.h"
#include "vexlo/core/json.h"
#include "vexlo/core/text.h"

namespace vexlo::json {
namespace {

// Shared by the failure builders below, so their texts all end alike. The position is the one the
// parser stored in the node, and a node without a known position gets the bare message.
Error with_position(std::string message, const Node& at) {
  if (at.pos.known())
    message += " at line " + std::to_string(at.pos.line) + " column " + std::to_string(at.pos.column);
  return make_error(kJsonErrorCode, std::move(message));
}

// The parser stores a non-negative literal as Unsigned and a negative one as Integer, so an
// Integer node has the right type but is out of range for every T here. For example, 300 read as
// u8 fails with "invalid value: integer `300`, expected u8", while 1.0 is an invalid type.
template <class T>
Status read_unsigned(const Node& n, T& out, const char* name) {
  switch (n.kind) {
    case Kind::Unsigned:
      if (n.unsigned_value > std::numeric_limits<T>::max()) return invalid_value(n, name);
      out = static_cast<T>(n.unsigned_value);
      return {};
    case Kind::Integer:
      return invalid_value(n, name);
    default:
      return invalid_type(n, name);
  }
}

template <class T>
Status read_signed(const Node& n, T& out, const char* name) {
  switch (n.kind) {
    case Kind::Unsigned:
      // The maximum is never negative, so the cast to 64 unsigned bits keeps its value and the
      // comparison stays unsigned. With i8 the limit is 127, so 200 is refused before the
      // narrowing cast could turn it into -56.
      if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(n, name);
      out = static_cast<T>(n.unsigned_value);
      return {};
    case Kind::Integer:
      // Testing the lower bound is enough because the parser makes Integer nodes for negative
      // numbers only.
      if (n.integer_value < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return invalid_value(n, name);
      out = static_cast<T>(n.integer_value);
      return {};
    default:
      return invalid_type(n, name);
  }
}

}  // namespace

// The words name JSON kinds as the error texts do: an array is a "sequence" and an object a "map".
// A float goes through describe_float, so 1.0 shows as "1.0" and cannot be mistaken for an
// integer.
std::string describe_found(const Node& n) {
  switch (n.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(n.unsigned_value) + "`";
    case Kind::Integer: return "integer `" + std::to_string(n.integer_value) + "`";
    case Kind::Float: return "floating point `" + describe_float(n.float_value) + "`";
    case Kind::String: return "string " + debug_quoted(n.string_value);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

// For a node of the wrong kind; invalid_value is for one of an acceptable kind whose value does
// not fit the target.
Error invalid_type(const Node& found, std::string_view expected) {
  return with_position("invalid type: " + describe_found(found) + ", expected " + std::string(expected), found);
}

Error invalid_value(const Node& found, std::string_view expected) {
  return with_position("invalid value: " + describe_found(found) + ", expected " + std::string(expected), found);
}

Error invalid_length(std::size_t length, std::string_view expected, const Node& at) {
  return with_position("invalid length " + std::to_string(length) + ", expected " + std::string(expected), at);
}

Error missing_field(std::string_view key, const Node& at) {
  return with_position("missing field `" + std::string(key) + "`", at);
}

Error duplicate_field(std::string_view key, const Node& at) {
  return with_position("duplicate field `" + std::string(key) + "`", at);
}

// Names are listed in the order given, which for RecordReader is the order of registration:
// "unknown field `x`, expected one of `a`, `b`".
Error unknown_field(std::string_view key, const std::vector<std::string_view>& expected, const Node& at) {
  std::string message = "unknown field `" + std::string(key) + "`, ";
  if (expected.empty()) {
    message += "there are no fields";
  } else if (expected.size() == 1) {
    message += "expected `" + std::string(expected[0]) + "`";
  } else {
    message += "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i) message += ", ";
      message += "`" + std::string(expected[i]) + "`";
    }
  }
  return with_position(std::move(message), at);
}

Error custom_error(std::string message, const Node& at) { return with_position(std::move(message), at); }

// The scalar readers assign `out` only after every check has passed, so a failed read leaves the
// earlier value in place.
Status read_field(const Node& n, bool& out) {
  if (n.kind != Kind::Bool) return invalid_type(n, "a boolean");
  out = n.boolean;
  return {};
}

Status read_field(const Node& n, std::string& out) {
  if (n.kind != Kind::String) return invalid_type(n, "a string");
  out = n.string_value;
  return {};
}

Status read_field(const Node& n, std::uint8_t& out) { return read_unsigned(n, out, "u8"); }
Status read_field(const Node& n, std::uint16_t& out) { return read_unsigned(n, out, "u16"); }
Status read_field(const Node& n, std::uint32_t& out) { return read_unsigned(n, out, "u32"); }
Status read_field(const Node& n, std::uint64_t& out) { return read_unsigned(n, out, "u64"); }
Status read_field(const Node& n, std::int8_t& out) { return read_signed(n, out, "i8"); }
Status read_field(const Node& n, std::int16_t& out) { return read_signed(n, out, "i16"); }
Status read_field(const Node& n, std::int32_t& out) { return read_signed(n, out, "i32"); }
Status read_field(const Node& n, std::int64_t& out) { return read_signed(n, out, "i64"); }

Status read_field(const Node& n, float& out) {
  if (!n.is_number()) return invalid_type(n, "f32");
  // Past the float range the value would become infinity, which has no JSON
  // form: the record could not be written back as it was read.
  const float value = static_cast<float>(n.as_double());
  // 1e39 is a finite double but becomes infinity as a float, so it is refused here.
  if (std::isinf(value)) return invalid_value(n, "f32");
  out = value;
  return {};
}

Status read_field(const Node& n, double& out) {
  if (!n.is_number()) return invalid_type(n, "f64");
  out = n.as_double();
  return {};
}

// Accepts every kind of node, null included, and leaves any checking to the caller.
Status read_field(const Node& n, Value& out) {
  out = value_from_node(n);
  return {};
}

Status read_field(const Node& n, Node& out) {
  out = n;
  return {};
}

// Registration order matters: the array form matches elements to fields by position, and error
// texts list names in this order. An Optional field must come with a callable on_absent, because
// read() invokes it without testing for an empty function.
RecordReader& RecordReader::field(std::string_view key, Presence presence, FieldFn read,
                                  std::function<void()> on_absent) {
  fields_.push_back(Field{std::string(key), presence, std::move(read), std::move(on_absent)});
  return *this;
}

// Accepts a record as an object matched by key or as an array matched by position. Fields are
// filled as they are met, so after an error the earlier ones already hold new values.
Status RecordReader::read(const Node& node) const {
  if (node.kind == Kind::Object) {
    std::vector<bool> filled(fields_.size(), false);
    for (const auto& [key, child] : node.members) {
      std::size_t index = fields_.size();
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].key == key) {
          index = i;
          break;
        }
      }
      // An index equal to the field count means that no key matched. Unless unknown keys are
      // denied, such a member is skipped without being read, even if it repeats.
      if (index == fields_.size()) {
        if (deny_unknown_) {
          std::vector<std::string_view> names;
          names.reserve(fields_.size());
          for (const Field& f : fields_) names.emplace_back(f.key);
          return unknown_field(key, names, child);
        }
        continue;
      }
      // Checked before the reader runs, so a repeated key never overwrites the first value. The
      // error carries the position of the second occurrence.
      if (filled[index]) return duplicate_field(key, child);
      filled[index] = true;
      VX_TRY(fields_[index].read(child));
    }
    // Runs after all members, since keys may come in any order. A key present with null counts as
    // filled: its reader decides what null means. An absent Defaulted field keeps what its target
    // already held.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (filled[i]) continue;
      const Field& f = fields_[i];
      if (f.presence == Presence::Required) return missing_field(f.key, node);
      if (f.presence == Presence::Optional) f.on_absent();
    }
    return {};
  }
  if (node.kind == Kind::Array) {
    const std::size_t count = node.items.size();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      if (i < count) {
        VX_TRY(f.read(node.items[i]));
        continue;
      }
      // Only Defaulted fields may be left off the end of an array; Optional ones fail just like
      // Required ones. The length reported is the index of the field that could not be filled: for
      // three Required fields and [1, 2] it is 2.
      if (f.presence == Presence::Defaulted) continue;
      return invalid_length(i, "struct " + name_ + " with " + std::to_string(fields_.size()) + " elements", node);
    }
    // Tested after the elements have been read, so a bad element is reported ahead of a surplus
    // one.
    if (count > fields_.size()) return invalid_length(count, "fewer elements in array", node);
    return {};
  }
  return invalid_type(node, "struct " + name_);
}

}  // namespace vexlo::json
