// Checks one image asset of a document and records the edits that embed it.
#include <algorithm>

#include "image_asset.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/text.h"

namespace vexlo::lottie {
namespace {

constexpr std::size_t kLabelBytes = 80;

// Names the asset in error messages: a string or numeric `id` wins, and with no `id`, or one of
// another kind, the joined `u` and `p` serve instead.
std::string asset_label(const json::Node& asset) {
  if (const json::Node* id = tree::member(asset, "id")) {
    if (id->kind == json::Kind::String) return id->string_value;
    if (id->kind == json::Kind::Unsigned) return std::to_string(id->unsigned_value);
    if (id->kind == json::Kind::Integer) return std::to_string(id->integer_value);
    if (id->kind == json::Kind::Float) return json::format_f64(id->float_value);
  }
  std::string label = std::string(tree::string_member(asset, "u").value_or("")) +
                      std::string(tree::string_member(asset, "p").value_or(""));
  if (label.size() <= kLabelBytes) return label;
  // Moves the cut back to the start of a UTF-8 character. If a three-byte character occupies bytes
  // 79 to 81, byte 80 is a continuation byte, so the cut becomes 79 and the character is dropped
  // whole.
  std::size_t cut = kLabelBytes;
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
  return label.substr(0, cut) + "...";
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Takes the URI from its "data:" on. The header before the first comma must end in ";base64" in
// any letter case; the media type it declares is not checked, as check_image goes by the bytes.
Result<std::string> inline_bytes(std::string_view uri, std::uint64_t max_bytes) {
  const std::size_t comma = uri.find(',');
  if (comma == std::string_view::npos) return asset_refusal("malformed data: URI (no ',')");
  if (!ascii_lower(uri.substr(0, comma)).ends_with(";base64")) {
    return asset_refusal("only base64 data: URIs are supported");
  }
  std::string payload;
  payload.reserve(uri.size() - comma);
  for (char c : uri.substr(comma + 1)) {
    if (!is_ascii_space(c)) payload += c;
  }
  const std::string too_large = "inline asset is larger than " + std::to_string(max_bytes) + " bytes";
  // Refuses clearly oversized payloads before decoding. The slack of 3 covers padding and
  // rounding: with a limit of 10, 20 characters give 15 > 13 and stop here, while 16 give 12,
  // pass, and meet the exact check after decoding.
  if (payload.size() / 4 * 3 > max_bytes + 3) return asset_refusal(too_large);
  auto decoded = decode_base64_payload(payload);
  if (!decoded) return asset_refusal("invalid base64: " + decoded.error().message);
  if (decoded->size() > max_bytes) return asset_refusal(too_large);
  return std::move(decoded).value();
}

// Requires `p` to be a string, since the optional is dereferenced unchecked. The joined path is
// validated before the resolver sees its components.
Result<std::string> external_bytes(const json::Node& asset, const WalkContext& context) {
  const std::string path = std::string(tree::string_member(asset, "u").value_or("")) +
                           std::string(*tree::string_member(asset, "p"));
  VX_ASSIGN_OR_RETURN(auto components, validate_lottie_asset_path(path));
  VX_ASSIGN_OR_RETURN(auto bytes, context.resolver.resolve(components));
  if (bytes.size() > context.limits.max_asset_bytes) {
    return asset_refusal("resolved asset is " + std::to_string(bytes.size()) + " bytes, limit is " +
                        std::to_string(context.limits.max_asset_bytes));
  }
  return bytes;
}

// Chooses between embedded and external data. Leading whitespace and letter case are ignored when
// looking for "data:", but an external path keeps its `p` untrimmed. `p` must be a string member
// here too.
Result<std::string> asset_bytes(const json::Node& asset, const WalkContext& context) {
  std::string_view p = *tree::string_member(asset, "p");
  const auto first = std::find_if_not(p.begin(), p.end(), [](char c) { return is_ascii_space(c); });
  const std::string_view trimmed = p.substr(static_cast<std::size_t>(first - p.begin()));
  if (trimmed.size() >= 5 && ascii_lower(trimmed.substr(0, 5)) == "data:") {
    return inline_bytes(trimmed, context.limits.max_asset_bytes);
  }
  return external_bytes(asset, context);
}

// The kind comes from the content, never from a file name or declared type. Both sides must be
// between 1 and max_dimension inclusive.
Result<ImageInfo> check_image(std::string_view bytes, std::uint32_t max_dimension) {
  auto info = sniff_image(bytes);
  if (!info) return asset_refusal("only PNG and JPEG images are supported");
  if (info->width == 0 || info->height == 0 || info->width > max_dimension || info->height > max_dimension) {
    const std::string m = std::to_string(max_dimension);
    return asset_refusal("image is " + std::to_string(info->width) + "x" + std::to_string(info->height) +
                        ", limit is " + m + "x" + m);
  }
  return *info;
}

}  // namespace

// Leaves the tree untouched and queues edits that point at `asset`, so the node must stay at its
// address until they are applied.
Status inline_image_asset(json::Node& asset, WalkContext& context) {
  auto bytes = asset_bytes(asset, context);
  if (!bytes) return LottieError::asset_rejected(asset_label(asset), bytes.error().message);
  auto info = check_image(*bytes, context.limits.max_image_dimension);
  if (!info) return LottieError::asset_rejected(asset_label(asset), info.error().message);
  const std::uint64_t size = bytes->size();
  // Saturates rather than wraps, because a wrapped total would look small and pass the limit check
  // below.
  context.total_asset_bytes =
      size > UINT64_MAX - context.total_asset_bytes ? UINT64_MAX : context.total_asset_bytes + size;
  if (context.total_asset_bytes > context.limits.max_total_asset_bytes) {
    return LottieError::limit_exceeded("total asset bytes", context.limits.max_total_asset_bytes,
                                       context.total_asset_bytes);
  }
  // The media type is the one sniffed from the bytes, so a wrong type in the original URI is not
  // carried over.
  std::string uri = std::string("data:image/") + info->media + ";base64," + encode_base64(*bytes);
  context.edits.push_back({&asset, "p", tree::string_node(uri)});
  context.edits.push_back({&asset, "u", tree::string_node("")});
  // In the Lottie format, `e` set to 1 marks the image as embedded in `p`.
  context.edits.push_back({&asset, "e", tree::unsigned_node(1)});
  return {};
}

}  // namespace vexlo::lottie
