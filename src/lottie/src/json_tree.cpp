/*
 * Looks up, checks, edits and serialises JSON nodes in place, keeping members in document order.
 * Lookups return pointers or views into the tree rather than copies, so they hold only while the
 * node they came from is unchanged. Lookup and set_member act on the first member with a key,
 * which is unambiguous only once refuse_duplicate_keys has accepted the tree. write_compact turns
 * the result back into text, with a special form for the engine.
 */
#include "json_tree.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "vexlo/core/text.h"

namespace vexlo::lottie::tree {

const Node* member(const Node& n, std::string_view key) { return n.kind == Kind::Object ? n.find(key) : nullptr; }

// Returns a pointer into the object's member list; appending or removing members can invalidate
// it.
Node* member(Node& n, std::string_view key) {
  if (n.kind != Kind::Object) return nullptr;
  for (auto& [k, v] : n.members) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<std::string_view> string_member(const Node& n, std::string_view key) {
  const Node* v = member(n, key);
  if (!v || v->kind != Kind::String) return std::nullopt;
  return std::string_view(v->string_value);
}

bool is_integer(const Node& n, std::int64_t value) {
  // The sign test comes before the cast: without it, -1 would turn into the largest 64-bit value
  // and could match an unsigned node.
  if (n.kind == Kind::Unsigned) return value >= 0 && n.unsigned_value == static_cast<std::uint64_t>(value);
  return n.kind == Kind::Integer && n.integer_value == value;
}

// Accepts null, so the result of member() can be passed in directly.
std::optional<double> finite_number(const Node* n) {
  if (!n || !n->is_number()) return std::nullopt;
  const double v = n->as_double();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The pairs point into `n`, so values may be edited through them, but members must not be added or
// removed meanwhile. The stable sort keeps equal keys in document order.
std::vector<std::pair<const std::string*, Node*>> sorted_members(Node& n) {
  std::vector<std::pair<const std::string*, Node*>> out;
  out.reserve(n.members.size());
  for (auto& [k, v] : n.members) out.emplace_back(&k, &v);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  return out;
}

// Goes depth first and stops at the first repeat. The same key in two different objects is
// allowed, since each object gets its own set.
Status refuse_duplicate_keys(const Node& n) {
  if (n.kind == Kind::Array) {
    for (const Node& item : n.items) VX_TRY(refuse_duplicate_keys(item));
  } else if (n.kind == Kind::Object) {
    std::set<std::string_view> seen;
    for (const auto& [k, v] : n.members) {
      if (!seen.insert(k).second) {
        std::string where;
        if (v.pos.known()) where = " at line " + std::to_string(v.pos.line) + " column " + std::to_string(v.pos.column);
        return LottieError::invalid_json("duplicate key " + debug_quoted(k) + where);
      }
      VX_TRY(refuse_duplicate_keys(v));
    }
  }
  return {};
}

namespace {

void write(std::string& out, const Node& n, bool engine) {
  switch (n.kind) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += n.boolean ? "true" : "false"; break;
    case Kind::Unsigned: out += std::to_string(n.unsigned_value); break;
    case Kind::Integer: out += std::to_string(n.integer_value); break;
    case Kind::Float:
      // Below 9.0e15, which is under 2^53, whole doubles are exact and fit the cast. In engine
      // form 30.0 becomes 30, while 2.5 and larger values keep the float format.
      if (engine && std::isfinite(n.float_value) && n.float_value == std::trunc(n.float_value) &&
          std::fabs(n.float_value) < 9.0e15) {
        out += std::to_string(static_cast<std::int64_t>(n.float_value));
      } else {
        // JSON has no literal for NaN or infinity, so these become null.
        out += std::isfinite(n.float_value) ? json::format_f64(n.float_value) : "null";
      }
      break;
    case Kind::String: out += json::quote(n.string_value); break;
    case Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < n.items.size(); ++i) {
        if (i) out += ',';
        write(out, n.items[i], engine);
      }
      out += ']';
      break;
    case Kind::Object: {
      out += '{';
      bool first = true;
      // The engine decides a shape's type by its first member: `ty` leads.
      const auto put = [&](const std::pair<std::string, Node>& m) {
        if (!first) out += ',';
        first = false;
        out += json::quote(m.first);
        out += ':';
        write(out, m.second, engine);
      };
      // Two passes move `ty` to the front and leave the other members in order: {"nm":…,"ty":…} is
      // written with `ty` first. The second pass must skip it, or it would appear twice.
      if (engine) {
        for (const auto& m : n.members) {
          if (m.first == "ty") put(m);
        }
      }
      for (const auto& m : n.members) {
        if (!engine || m.first != "ty") put(m);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string write_compact(const Node& n, bool engine_form) {
  std::string out;
  out.reserve(128);
  write(out, n, engine_form);
  return out;
}

// `object` must already be of kind Object: on another kind the lookup finds nothing and the
// appended member would not be written out.
void set_member(Node& object, std::string_view key, Node value) {
  if (Node* existing = member(object, key)) {
    *existing = std::move(value);
    return;
  }
  object.members.emplace_back(std::string(key), std::move(value));
}

void remove_members(Node& object, std::string_view key) {
  std::erase_if(object.members, [&](const auto& m) { return m.first == key; });
}

Node string_node(std::string_view s) {
  Node n;
  n.kind = Kind::String;
  n.string_value = std::string(s);
  return n;
}

Node unsigned_node(std::uint64_t v) {
  Node n;
  n.kind = Kind::Unsigned;
  n.unsigned_value = v;
  return n;
}

Node float_node(double v) {
  Node n;
  n.kind = Kind::Float;
  n.float_value = v;
  return n;
}

std::uint64_t saturate_u64(double v) {
  // The negated test also catches NaN, which compares false with everything and so gives 0.
  if (!(v > 0)) return 0;
  // The literal rounds to 2^64 as a double, so every value that gets past this line fits the cast,
  // which would otherwise be undefined; 2.9 truncates to 2.
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

std::string plain_number(double v) {
  std::string s = json::format_f64(v);
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

}  // namespace vexlo::lottie::tree
