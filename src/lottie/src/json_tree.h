#pragma once
// Helpers over the document-order JSON tree that the Lottie code walks and
// rewrites.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/lottie/error.h"

namespace vexlo::lottie::tree {

using json::Kind;
using json::Node;

// The member value, or null when `n` is not an object or lacks the key.
const Node* member(const Node& n, std::string_view key);
Node* member(Node& n, std::string_view key);
std::optional<std::string_view> string_member(const Node& n, std::string_view key);
// True for a JSON integer (not a float) equal to `value`.
bool is_integer(const Node& n, std::int64_t value);
// A number finite as a double.
std::optional<double> finite_number(const Node* n);

// Members of an object in ascending byte order of their keys.
std::vector<std::pair<const std::string*, Node*>> sorted_members(Node& n);

// Documents that repeat a key in one object are refused: a checker and an
// editor could otherwise look at different members.
Status refuse_duplicate_keys(const Node& n);

// Compact JSON text, members in the tree's order. The engine's reader takes
// some integers (sizes, types) only in integer form: `engine_form` writes
// every float with a whole value as an integer.
std::string write_compact(const Node& n, bool engine_form = false);

// Sets the first member with `key`, or appends it.
void set_member(Node& object, std::string_view key, Node value);
void remove_members(Node& object, std::string_view key);

Node string_node(std::string_view s);
Node unsigned_node(std::uint64_t v);
Node float_node(double v);

// Saturating conversions of doubles: below 0 gives 0, beyond the range its end.
std::uint64_t saturate_u64(double v);
// Shortest decimal form without a needless ".0" (0, 0.5, 240.5).
std::string plain_number(double v);

}  // namespace vexlo::lottie::tree
