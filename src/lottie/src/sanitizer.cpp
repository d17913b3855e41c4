// The order of the sanitiser's checks: cheap bounds first (the byte size
// before any parsing), then the structure, then the rewriting walk.
#include <cmath>

#include "sanitizer_internal.h"
#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

// 128 nested arrays and objects are refused: the reader and every walk here
// recurse once per level.
constexpr std::size_t kMaxNesting = 127;

Result<std::uint32_t> composition_size(const json::Node& root, const char* key, std::uint32_t limit,
                                             const char* what) {
  auto value = tree::finite_number(tree::member(root, key));
  if (!value) return LottieError::invalid_document(std::string("missing composition size `") + key + "`");
  if (*value < 1) {
    return LottieError::invalid_document(std::string("composition size `") + key + "` = " +
                                         tree::plain_number(*value) + " must be >= 1");
  }
  const std::uint64_t up = tree::saturate_u64(std::ceil(*value));
  if (up > limit) return LottieError::limit_exceeded(what, limit, up);
  return static_cast<std::uint32_t>(std::min(std::round(*value), 4294967295.0));
}

struct Timeline {
  double frame_rate, in_point, out_point;
};

Result<Timeline> timeline(const json::Node& root, const LottieLimits& limits) {
  auto fr = tree::finite_number(tree::member(root, "fr"));
  if (!fr) return LottieError::invalid_document("missing frame rate `fr`");
  if (*fr <= 0) return LottieError::invalid_document("frame rate " + tree::plain_number(*fr) + " must be positive");
  if (*fr > static_cast<double>(limits.max_frame_rate)) {
    return LottieError::limit_exceeded("frame rate", tree::saturate_u64(limits.max_frame_rate),
                                       tree::saturate_u64(std::ceil(*fr)));
  }
  const double ip = tree::finite_number(tree::member(root, "ip")).value_or(0);
  auto op = tree::finite_number(tree::member(root, "op"));
  if (!op) return LottieError::invalid_document("missing out point `op`");
  if (*op - ip <= 0) {
    return LottieError::invalid_document("out point " + tree::plain_number(*op) + " must be after in point " +
                                         tree::plain_number(ip));
  }
  const std::uint64_t frames = tree::saturate_u64(std::ceil(*op - ip));
  if (frames > limits.max_frames) return LottieError::limit_exceeded("frame count", limits.max_frames, frames);
  return Timeline{*fr, ip, *op};
}

Status check_arrays(const json::Node& root, const LottieLimits& limits) {
  const json::Node* assets = tree::member(root, "assets");
  if (assets && assets->kind != json::Kind::Null) {
    if (assets->kind != json::Kind::Array) return LottieError::invalid_document("`assets` must be an array");
    if (assets->items.size() > limits.max_assets) {
      return LottieError::limit_exceeded("asset count", limits.max_assets, assets->items.size());
    }
  }
  const json::Node* layers = tree::member(root, "layers");
  if (!layers || layers->kind != json::Kind::Array) return LottieError::invalid_document("`layers` must be an array");
  return {};
}

// Edits hold pointers into the tree, and an edit may move the members of the
// object it changes. Applied last-recorded first, every edit lands before any
// edit of an object that encloses it, so no pointer is used after a move.
// Edits of one object touch different keys, so their order does not matter.
void apply_edits(std::vector<SanitizerEdit>& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    SanitizerEdit& edit = *it;
    if (edit.value) tree::set_member(*edit.object, edit.key, std::move(*edit.value));
    else tree::remove_members(*edit.object, edit.key);
  }
}

const json::Node* array_or_null(const json::Node* n) { return n && n->kind == json::Kind::Array ? n : nullptr; }

}  // namespace

Result<SanitizedLottie> sanitize_lottie_document(std::string_view json_text, const LottieAssetResolver& resolver,
                                                       const LottieLimits& limits) {
  if (json_text.size() > limits.max_json_bytes) {
    return LottieError::limit_exceeded("JSON size", limits.max_json_bytes, json_text.size());
  }
  json::ParseOptions options;
  options.max_depth = kMaxNesting;
  auto parsed = json::parse_document(json_text, options);
  if (!parsed) return LottieError::invalid_json(parsed.error().message);
  json::Node root = std::move(parsed).value();
  VX_TRY(tree::refuse_duplicate_keys(root));
  if (root.kind != json::Kind::Object) return LottieError::invalid_document("top level must be an object");

  SanitizedLottie out;
  VX_ASSIGN_OR_RETURN(out.width, composition_size(root, "w", limits.max_width, "composition width"));
  VX_ASSIGN_OR_RETURN(out.height, composition_size(root, "h", limits.max_height, "composition height"));
  VX_ASSIGN_OR_RETURN(Timeline time, timeline(root, limits));
  out.frame_rate = static_cast<float>(time.frame_rate);
  out.in_point = time.in_point;
  out.out_point = time.out_point;
  VX_TRY(check_arrays(root, limits));
  VX_TRY(check_expanded_layers(root, limits));
  DocumentSlots slots = collect_slots(root);
  out.text_slots = std::move(slots.text);
  out.colour_slots = std::move(slots.colour);

  WalkContext context{resolver, limits, {}, 0, {}};
  VX_TRY(walk_lottie_node(root, 1, context));
  // Fonts are found on the tree as read; the edits touch only images and
  // font paths, never a font list entry's name or family.
  const json::Node* fonts = tree::member(root, "fonts");
  out.required_fonts = required_lottie_fonts({context.used_fonts.begin(), context.used_fonts.end()},
                                             array_or_null(tree::member(root, "chars")),
                                             fonts ? array_or_null(tree::member(*fonts, "list")) : nullptr);
  apply_edits(context.edits);
  out.json = tree::write_compact(root);
  return out;
}

}  // namespace vexlo::lottie
