/*
 * Reads single members out of raw JSON clips, assets and sequences without refusing the whole
 * record when one member is absent or has the wrong type. The scalar helpers at the top turn both
 * cases into an empty optional, so a caller cannot tell them apart. The asset readers build on the
 * lenient_asset functions and then fill in or replace further fields.
 */
#include "vexlo/nle/document/lenient_route_records.h"

#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/lenient_records.h"

namespace vexlo::nle {
namespace {

using detail::member;

// The value may itself be the result of an earlier lookup that found nothing: the transform, crop
// and fingerprint readers pass such a pointer on without testing it.
std::optional<std::string> text_at(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get_ref<const std::string&>();
}

// The unsigned form is tested first because a number of 2^63 or more does not fit the signed read
// below. A signed 5 is accepted and -5 is not; a number stored as floating point, such as 5.0,
// gives no value even though it is whole.
std::optional<std::uint64_t> unsigned_at(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  if (found == nullptr) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return std::nullopt;
}

std::optional<double> number_at(const json::Value* value, std::string_view key) {
  const json::Value* found = member(value, key);
  if (found == nullptr || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

}  // namespace

std::optional<std::string> lenient_written_id(const json::Value& value) { return text_at(&value, "id"); }

// An absent member means on, but a present one has to be the boolean true: the string "true" or
// the number 1 switches the clip off.
bool lenient_clip_switched_on(const json::Value& clip) {
  const json::Value* enabled = member(clip, "enabled");
  return enabled == nullptr || (enabled->is_boolean() && enabled->get<bool>());
}

// Only presence counts; the value is not looked at.
bool has_caption_rasters(const json::Value& document) { return member(document, "_captionRasters") != nullptr; }

std::optional<double> lenient_written_speed(const json::Value& clip) {
  const json::Value* speed = member(clip, "speed");
  if (speed == nullptr || !speed->is_number()) return std::nullopt;
  return speed->get<double>();
}

std::optional<double> lenient_written_opacity(const json::Value& clip) { return number_at(&clip, "opacity"); }

// An explicit null counts as no transition, the same as an absent member.
bool has_written_transition(const json::Value& clip, ClipEnd end) {
  const json::Value* value = member(clip, end == ClipEnd::In ? "transitionIn" : "transitionOut");
  return value != nullptr && !value->is_null();
}

std::optional<std::uint64_t> lenient_written_duration_us(const json::Value& value) {
  return unsigned_at(&value, "durationUs");
}

// The values are given by position, so their order must follow the field order of
// WrittenTransform. Each is empty on its own when it is not a number.
WrittenTransform lenient_written_transform(const json::Value& clip) {
  const json::Value* t = member(clip, "transform");
  return WrittenTransform{number_at(t, "positionX"), number_at(t, "positionY"), number_at(t, "scaleX"),
                          number_at(t, "scaleY"),    number_at(t, "rotation"),  number_at(t, "anchorX"),
                          number_at(t, "anchorY")};
}

WrittenCrop lenient_written_crop(const json::Value& clip) {
  const json::Value* c = member(clip, "crop");
  return WrittenCrop{number_at(c, "top"), number_at(c, "right"), number_at(c, "bottom"), number_at(c, "left")};
}

// Kind, path and codec are overwritten after lenient_asset has run, so the values from the
// separate readers win. An unreadable kind or codec becomes an empty string.
Asset lenient_route_asset(const json::Value& asset) {
  Asset out = lenient_asset(asset);
  AssetMedia media = lenient_asset_media(asset);
  out.kind = lenient_asset_kind(asset).value_or("");
  out.path = std::move(media.path);
  out.codec = media.codec.value_or("");
  return out;
}

LenientAssetFile lenient_asset_file(const json::Value& asset) {
  LenientAssetFile out;
  out.media = lenient_asset_media(asset);
  out.kind = lenient_asset_kind(asset).value_or("");
  out.width = unsigned_at(&asset, "width");
  out.height = unsigned_at(&asset, "height");
  // Byte length and partial hash sit one level down, inside the fingerprint object, unlike width
  // and height.
  const json::Value* fingerprint = member(asset, "fingerprint");
  out.byteLength = unsigned_at(fingerprint, "byteLength");
  out.partialSha256 = text_at(fingerprint, "partialSha256");
  return out;
}

// Keys are copied but the values are pointers into the document, which must outlive the list and
// stay unmodified while it is used.
std::vector<std::pair<std::string, const json::Value*>> lenient_assets_by_key(const json::Value& document) {
  std::vector<std::pair<std::string, const json::Value*>> out;
  const json::Value* assets = member(document, "assets");
  if (assets == nullptr || !assets->is_object()) return out;
  for (auto it = assets->begin(); it != assets->end(); ++it) out.emplace_back(it.key(), &it.value());
  return out;
}

// Both parts must be stored as unsigned numbers, or there is no rate at all. Zero is not refused:
// 30 over 0 comes back as written, so a caller that divides has to test the denominator.
std::optional<WrittenFrameRate> lenient_written_frame_rate(const json::Value& sequence) {
  const json::Value* rate = member(sequence, "frameRate");
  const json::Value* n = member(rate, "numerator");
  const json::Value* d = member(rate, "denominator");
  if (n == nullptr || d == nullptr || !n->is_number_unsigned() || !d->is_number_unsigned()) return std::nullopt;
  return WrittenFrameRate{n->get<std::uint64_t>(), d->get<std::uint64_t>()};
}

}  // namespace vexlo::nle
