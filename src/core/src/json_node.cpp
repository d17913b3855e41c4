// Conversions between the generic value and the document-order tree.
#include "vexlo/core/json.h"

namespace vexlo::json {

Node::Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

// Any kind that is not a number gives 0.0, so a caller who must tell that from a real zero has to
// look at kind first. Integers beyond 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992.
double Node::as_double() const {
  switch (kind) {
    case Kind::Unsigned: return static_cast<double>(unsigned_value);
    case Kind::Integer: return static_cast<double>(integer_value);
    case Kind::Float: return float_value;
    default: return 0.0;
  }
}

// Scans all members without stopping early, so the last of several equal keys wins: {"a":1,"a":2}
// yields 2. The result is null if the key is absent, and otherwise points into members, so it must
// not be used after that vector changes.
const Node* Node::find(std::string_view key) const {
  const Node* found = nullptr;
  for (const auto& [k, v] : members)
    if (k == key) found = &v;
  return found;
}

Node node_from_value(const Value& value) {
  Node n;
  switch (value.type()) {
    // These three leave n as a default Node, so binary content is not carried over.
    case Value::value_t::null:
    case Value::value_t::discarded:
    case Value::value_t::binary:
      break;
    case Value::value_t::boolean:
      n.kind = Kind::Bool;
      n.boolean = value.get<bool>();
      break;
    case Value::value_t::number_unsigned:
      n.kind = Kind::Unsigned;
      n.unsigned_value = value.get<std::uint64_t>();
      break;
    case Value::value_t::number_integer: {
      // Values built in code (Value v = 5) hold signed numbers even when they
      // are not negative; the text reader would have made them unsigned.
      std::int64_t v = value.get<std::int64_t>();
      // 5 becomes Unsigned and -5 Integer, whichever way the Value was made, so equal numbers end
      // up with the same kind.
      if (v >= 0) {
        n.kind = Kind::Unsigned;
        n.unsigned_value = static_cast<std::uint64_t>(v);
      } else {
        n.kind = Kind::Integer;
        n.integer_value = v;
      }
      break;
    }
    case Value::value_t::number_float:
      n.kind = Kind::Float;
      n.float_value = value.get<double>();
      break;
    case Value::value_t::string:
      n.kind = Kind::String;
      n.string_value = value.get_ref<const std::string&>();
      break;
    case Value::value_t::array:
      n.kind = Kind::Array;
      n.items.reserve(value.size());
      for (const Value& item : value) n.items.push_back(node_from_value(item));
      break;
    case Value::value_t::object:
      n.kind = Kind::Object;
      n.members.reserve(value.size());
      // Members take the order in which the Value iterates over them.
      for (auto it = value.begin(); it != value.end(); ++it)
        n.members.emplace_back(it.key(), node_from_value(it.value()));
      break;
  }
  return n;
}

Value value_from_node(const Node& node) {
  switch (node.kind) {
    case Kind::Null: return Value(nullptr);
    case Kind::Bool: return Value(node.boolean);
    case Kind::Unsigned: return Value(node.unsigned_value);
    case Kind::Integer: return Value(node.integer_value);
    case Kind::Float: return Value(node.float_value);
    case Kind::String: return Value(node.string_value);
    case Kind::Array: {
      Value out = Value::array();
      for (const Node& item : node.items) out.push_back(value_from_node(item));
      return out;
    }
    case Kind::Object: {
      Value out = Value::object();
      // Assigning by key lets a later duplicate overwrite an earlier one, which agrees with the
      // member Node::find picks.
      for (const auto& [key, child] : node.members) out[key] = value_from_node(child);
      return out;
    }
  }
  // Reached only if kind holds none of the values handled above.
  return Value(nullptr);
}

}  // namespace vexlo::json
