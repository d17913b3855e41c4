// Unfolds precomposition references to count the layers a render would meet;
// each precomposition is counted once and reused (memo).
#include <algorithm>

#include "sanitizer_internal.h"

namespace vexlo::lottie {
namespace {

using Precomps = std::map<std::string, const json::Node*, std::less<>>;

// Counts by mutual recursion: count() walks one layer array and reference() steps into the array
// an id names. The stack holds the ids being unfolded at this moment, outermost first, which gives
// both the cycle test and the depth.
struct Counter {
  const Precomps& precomps;
  const LottieLimits& limits;
  std::vector<std::string> stack;
  std::map<std::string, std::uint64_t, std::less<>> memo;

  // Sticks at UINT64_MAX, because a wrapped sum could slip under the limit as a small number.
  static std::uint64_t add(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

  Result<std::uint64_t> reference(const std::string& ref) {
    if (auto m = memo.find(ref); m != memo.end()) return m->second;
    auto p = precomps.find(ref);
    // An id that names no asset with layers adds nothing; count() has already counted the layer
    // that refers to it.
    if (p == precomps.end()) return std::uint64_t{0};
    if (std::find(stack.begin(), stack.end(), ref) != stack.end()) {
      return LottieError::invalid_document("precomposition cycle through " + ref);
    }
    // With a limit of 2 and two ids on the stack, a third reference is refused and reported as
    // depth 3.
    if (stack.size() >= limits.max_precomp_depth) {
      return LottieError::limit_exceeded("precomposition depth", limits.max_precomp_depth, stack.size() + 1);
    }
    stack.push_back(ref);
    auto inner = count(*p->second);
    stack.pop_back();
    if (!inner) return inner;
    memo[ref] = *inner;
    return *inner;
  }

  Result<std::uint64_t> count(const json::Node& layers) {
    std::uint64_t total = 0;
    for (const json::Node& layer : layers.items) {
      // The layer itself counts as well as what it unfolds to: two layers that both refer to a
      // precomposition of 3 layers make 1 + 3 + 1 + 3 = 8.
      total = add(total, 1);
      const json::Node* ty = tree::member(layer, "ty");
      auto ref = tree::string_member(layer, "refId");
      if (ty && tree::is_integer(*ty, 0) && ref) {
        VX_ASSIGN_OR_RETURN(std::uint64_t inner, reference(std::string(*ref)));
        total = add(total, inner);
      }
      if (total > limits.max_expanded_layers) {
        return LottieError::limit_exceeded("expanded layer count", limits.max_expanded_layers, total);
      }
    }
    return total;
  }
};

// Numeric ids become text so that they can match a `refId` string: the id 7 is found by "7".
std::optional<std::string> id_text(const json::Node& asset) {
  const json::Node* id = tree::member(asset, "id");
  if (!id) return std::nullopt;
  if (id->kind == json::Kind::String) return id->string_value;
  if (id->kind == json::Kind::Unsigned) return std::to_string(id->unsigned_value);
  if (id->kind == json::Kind::Integer) return std::to_string(id->integer_value);
  if (id->kind == json::Kind::Float) return json::format_f64(id->float_value);
  return std::nullopt;
}

}  // namespace

Status check_expanded_layers(const json::Node& root, const LottieLimits& limits) {
  Precomps precomps;
  if (const json::Node* assets = tree::member(root, "assets"); assets && assets->kind == json::Kind::Array) {
    for (const json::Node& asset : assets->items) {
      const json::Node* layers = tree::member(asset, "layers");
      auto id = id_text(asset);
      if (id && layers && layers->kind == json::Kind::Array) precomps[*id] = layers;
    }
  }
  Counter counter{precomps, limits, {}, {}};
  // The root's `layers` is dereferenced without a test, so check_arrays must have passed first.
  VX_TRY(counter.count(*tree::member(root, "layers")));
  return {};
}

}  // namespace vexlo::lottie
