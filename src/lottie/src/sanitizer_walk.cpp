// The rewriting walk. Repeaters multiply what they repeat, so the copy counts
// of nested repeaters are bounded as a product.
#include <algorithm>
#include <cmath>

#include "sanitizer_internal.h"

namespace vexlo::lottie {
namespace {

// Searches every number below the node and ignores signs, so -7 counts as 7. NaN is skipped,
// because it would make the comparisons meaningless.
double largest_magnitude(const json::Node& n) {
  double m = 0;
  if (n.is_number()) {
    const double v = std::fabs(n.as_double());
    if (!std::isnan(v)) m = v;
  }
  for (const json::Node& item : n.items) m = std::max(m, largest_magnitude(item));
  for (const auto& [k, v] : n.members) m = std::max(m, largest_magnitude(v));
  return m;
}

// Keyframe times count too: a keyframed copy count is bounded by the
// largest number anywhere in it.
std::uint64_t copy_factor(const json::Node& element) {
  if (tree::string_member(element, "ty") != "rp") return 1;
  const json::Node* c = tree::member(element, "c");
  const json::Node* k = c && c->kind == json::Kind::Object ? tree::member(*c, "k") : nullptr;
  if (!k) return 1;
  // Rounds up, so 2.2 copies count as 3. The floor of 1 keeps a repeater with a count of 0 from
  // turning the product into 0 and hiding the repeaters nested below it.
  return std::max<std::uint64_t>(1, tree::saturate_u64(std::ceil(largest_magnitude(*k))));
}

// Saturates, since a wrapped product could fall below the limit. The test for zero guards the
// division.
std::uint64_t multiply(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

Status walk_array(json::Node& array, std::uint64_t factor, WalkContext& context) {
  std::uint64_t largest = 1;
  for (const json::Node& item : array.items) largest = std::max(largest, copy_factor(item));
  // The product travels down with the items: a repeater of 10 at factor 1 gives 10, and one of 20
  // in an array nested below it gives 200. The limit is tested before anything deeper is walked.
  const std::uint64_t product = multiply(factor, largest);
  if (product > context.limits.max_repeater_copies) {
    return LottieError::limit_exceeded("repeater copies", context.limits.max_repeater_copies, product);
  }
  for (json::Node& item : array.items) VX_TRY(walk_lottie_node(item, product, context));
  return {};
}

Status walk_object(json::Node& object, std::uint64_t factor, WalkContext& context) {
  // The removal is only recorded, as doing it here could move members that are still to be walked.
  // Recording it before the children are visited gives the parent-first order that apply_edits
  // relies on when it runs backwards.
  if (tree::member(object, "fPath")) context.edits.push_back({&object, "fPath", std::nullopt});
  if (tree::string_member(object, "p")) VX_TRY(inline_image_asset(object, context));
  auto f = tree::string_member(object, "f");
  if (f && tree::string_member(object, "t")) context.used_fonts.insert(std::string(*f));
  // Sorted keys make the visiting order, and so the first error reported, independent of how the
  // members were written.
  for (auto& [key, child] : tree::sorted_members(object)) {
    if (*key == "fPath") continue;
    VX_TRY(walk_lottie_node(*child, factor, context));
  }
  return {};
}

}  // namespace

Status walk_lottie_node(json::Node& value, std::uint64_t factor, WalkContext& context) {
  if (value.kind == json::Kind::Array) return walk_array(value, factor, context);
  if (value.kind == json::Kind::Object) return walk_object(value, factor, context);
  return {};
}

}  // namespace vexlo::lottie
