/*
 * Checks a render request against a template's manifest and turns it into the values a render
 * needs. Each param is looked up among the manifest's declarations and passed to the check for its
 * declared type. An accepted image is replaced, in a copy of the params, by a name under _media/,
 * and its path is listed as an asset. Size, frame rate, duration and frame count follow in that
 * order, and the first failure ends the request.
 */
#include "vexlo/nle/motion/parameters.h"

#include <cmath>
#include <limits>
#include <optional>

#include "vexlo/core/text.h"
#include "vexlo/nle/motion/image_check.h"
#include "vexlo/nle/motion/manifest.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "json_values.h"

namespace vexlo::nle::motion {
namespace {

// A ceiling for every text param: a manifest's maxLength can lower it but not raise it. Lengths
// are in UTF-16 units, so a character outside the Basic Multilingual Plane counts as two.
constexpr std::uint64_t kMaxTextLength = 2000;

// An absent constraints member behaves like an empty object; one that is
// not an object gives no constraint at all.
const json::Value& constraints_of(const json::Value& declaration) {
  // Static because the function returns a reference to it.
  static const json::Value empty = json::Value::object();
  const json::Value* constraints = member(declaration, "constraints");
  return constraints != nullptr && constraints->is_object() ? *constraints : empty;
}

std::optional<std::uint64_t> unsigned_member(const json::Value& object, const char* key) {
  return non_negative_integer(member(object, key));
}

Error refuse(const std::string& key, std::string_view what) { return motion_params_error(key + " " + std::string(what)); }

Status check_text(const std::string& key, const json::Value& value, const json::Value& constraints, bool multiline) {
  if (!value.is_string()) return refuse(key, "must be a string");
  const std::string& text = value.get_ref<const std::string&>();
  std::uint64_t limit = kMaxTextLength;
  if (auto max_length = unsigned_member(constraints, "maxLength")) limit = std::min(*max_length, kMaxTextLength);
  if (utf16_length(text) > limit) return refuse(key, "exceeds " + std::to_string(limit) + " characters");
  // Only a JSON true makes the text required; the string "true" does not.
  if (const json::Value* required = member(constraints, "required"); required != nullptr && *required == true &&
                                                                      is_blank(text))
    return refuse(key, "is required");
  // Single-line text returns in this branch, so maxLines and maxLineLength bear on multiline text
  // alone.
  if (!multiline) {
    if (text.find_first_of("\r\n") != std::string::npos) return refuse(key, "must be a single line");
    return ok_status();
  }
  std::vector<std::string_view> lines;
  // Gives one line more than there are LFs: "a\nb\n" is three lines, the last one empty, and an
  // empty text is one. A CR before the LF stays in its line and counts towards its length.
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    lines.push_back(std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  if (auto max_lines = unsigned_member(constraints, "maxLines"); max_lines && lines.size() > *max_lines)
    return refuse(key, "has too many lines");
  if (auto max_line = unsigned_member(constraints, "maxLineLength"))
    for (std::string_view line : lines)
      if (utf16_length(line) > *max_line)
        return refuse(key, "has a line longer than " + std::to_string(*max_line) + " characters");
  return ok_status();
}

// With no options array nothing can match, so every value is refused. Options whose value is not a
// string are passed over.
Status check_enum(const std::string& key, const json::Value& value, const json::Value& constraints) {
  const json::Value* options = member(constraints, "options");
  if (value.is_string() && options != nullptr && options->is_array())
    for (const json::Value& option : *options)
      if (const json::Value* v = member(option, "value"); v != nullptr && v->is_string() && *v == value) return ok_status();
  return refuse(key, "is not one of the template options");
}

Status check_color(const std::string& key, const json::Value& value) {
  bool valid = value.is_string();
  if (valid) {
    const std::string& text = value.get_ref<const std::string&>();
    valid = (text.size() == 7 || text.size() == 9) && text[0] == '#';
    // The cast keeps bytes above 0x7F from reaching isxdigit as negative numbers, which would be
    // undefined behaviour.
    for (std::size_t i = 1; valid && i < text.size(); ++i) valid = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
  }
  if (!valid) return refuse(key, "must be #RRGGBB or #RRGGBBAA");
  return ok_status();
}

// Both bounds are inclusive, and one that is missing or not a number is not applied. With min 0
// and max 10, 10 passes and 10.5 is refused.
Status check_number(const std::string& key, const json::Value& value, const json::Value& constraints) {
  if (!value.is_number() || !std::isfinite(value.get<double>())) return refuse(key, "must be a number");
  const double number = value.get<double>();
  const json::Value* min = member(constraints, "min");
  const json::Value* max = member(constraints, "max");
  if ((min != nullptr && min->is_number() && number < min->get<double>()) ||
      (max != nullptr && max->is_number() && number > max->get<double>()))
    return refuse(key, "is out of range");
  return ok_status();
}

// Holds an asset when the param's value must be replaced by a media name; without one the value
// stays as given.
struct ImageRewrite {
  std::optional<MotionImageAsset> asset;
};

Result<ImageRewrite> check_image(const std::string& key, const json::Value& value, const json::Value& declaration,
                                 const MotionImageCheck& may_read) {
  if (!value.is_string()) return refuse(key, "must be a string");
  if (!is_valid_image_declaration(declaration))
    return motion_template_error("param " + key + " has an invalid image spec");
  // Asked before the file check gets the path, so a refusal stops there. An empty string skips the
  // question, as does an unset callback.
  if (may_read && !value.get_ref<const std::string&>().empty()) VX_TRY(may_read(value.get_ref<const std::string&>()));
  VX_ASSIGN_OR_RETURN(auto checked,
                      check_motion_image_file(key, value.get_ref<const std::string&>(), constraints_of(declaration)));
  if (!checked.has_value()) return ImageRewrite{};
  // Key "logo" with kind "png" gives "_media/logo.png".
  return ImageRewrite{MotionImageAsset{"_media/" + key + "." + (checked)->kind, (checked)->path}};
}

// The first declaration with the key wins; a later duplicate is not reached.
const json::Value* declaration_of(const json::Value& manifest, const std::string& key) {
  const json::Value* params = member(manifest, "params");
  if (params == nullptr || !params->is_array()) return nullptr;
  for (const json::Value& declaration : *params)
    if (const json::Value* k = member(declaration, "key"); k != nullptr && k->is_string() && *k == key) return &declaration;
  return nullptr;
}

Status check_member(const json::Value& manifest, const std::string& key, const json::Value& value, json::Value& copy,
                    std::vector<MotionImageAsset>& assets, const MotionImageCheck& may_read) {
  // Accepted without a declaration; a param declared under this key in the manifest is not
  // consulted.
  if (key == "locale") {
    if (value != "ru" && value != "uk" && value != "en") return motion_params_error("locale must be ru, uk or en");
    return ok_status();
  }
  const json::Value* declaration = declaration_of(manifest, key);
  if (declaration == nullptr) return motion_params_error("unknown param " + debug_quoted(key));
  const json::Value* type_value = member(*declaration, "type");
  const std::string type = type_value != nullptr && type_value->is_string() ? type_value->get<std::string>() : "";
  const json::Value& constraints = constraints_of(*declaration);
  if (type == "text" || type == "multiline") return check_text(key, value, constraints, type == "multiline");
  if (type == "enum") return check_enum(key, value, constraints);
  if (type == "color") return check_color(key, value);
  if (type == "number") return check_number(key, value, constraints);
  if (type == "boolean") return value.is_boolean() ? ok_status() : Status(refuse(key, "must be a boolean"));
  if (type == "image") {
    VX_ASSIGN_OR_RETURN(auto image, check_image(key, value, *declaration, may_read));
    if (image.asset) {
      copy[key] = image.asset->media_name;
      assets.push_back(std::move(*image.asset));
    }
    return ok_status();
  }
  // Also reached when the type is missing or is not a string. The manifest is at fault here, hence
  // the template error.
  return motion_template_error("param " + key + " has unsupported type " + debug_quoted(type));
}

// Width and height must both match within one entry, and an entry lacking either matches nothing.
bool size_offered(const json::Value& manifest, std::uint32_t width, std::uint32_t height) {
  const json::Value* sizes = member(manifest, "sizes");
  if (sizes == nullptr || !sizes->is_array()) return false;
  for (const json::Value& size : *sizes)
    if (unsigned_member(size, "width") == width && unsigned_member(size, "height") == height) return true;
  return false;
}

// A missing bound counts as 0. For maxDurationMs that leaves only a zero duration, which later
// fails for having no frames.
std::uint64_t duration_bound_us(const json::Value& manifest, const char* key) {
  const std::uint64_t ms = unsigned_member(manifest, key).value_or(0);
  // Saturates where the product would wrap; a wrapped upper bound would refuse durations that the
  // manifest allows.
  if (ms > std::numeric_limits<std::uint64_t>::max() / 1000) return std::numeric_limits<std::uint64_t>::max();
  return ms * 1000;
}

}  // namespace

// Rounds duration times rate to the nearest frame, halves upwards, by adding half a divisor before
// the integer division. At 25/1 fps, 20000 us is half a frame: (1000000 + 1000000) / 2000000 gives
// 1, while 19999 us gives 0.
unsigned __int128 motion_frame_count(std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                     std::uint64_t duration_us) {
  using u128 = unsigned __int128;
  // The first product can come close to 2^97, so it is widened before multiplying.
  const u128 numerator = 2 * static_cast<u128>(fps_numerator) * duration_us + static_cast<u128>(fps_denominator) * 1000000;
  const u128 denominator = 2 * static_cast<u128>(fps_denominator) * 1000000;
  return denominator == 0 ? 0 : numerator / denominator;
}

Result<ValidatedMotionRequest> validate_motion_request(const json::Value& manifest, const json::Value& params,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                                       std::uint64_t duration_us, const MotionImageCheck& may_read) {
  if (!params.is_object()) return motion_params_error("params must be an object");
  if (params.size() > kMaxTemplateParams)
    return motion_params_error("at most " + std::to_string(kMaxTemplateParams) + " params are allowed");
  // Image values are rewritten here while the loop walks params itself, so its iterators are not
  // disturbed.
  json::Value copy = params;
  ValidatedMotionRequest out;
  // The value model visits members in ascending byte order of their keys.
  for (auto it = params.begin(); it != params.end(); ++it)
    VX_TRY(check_member(manifest, it.key(), *it, copy, out.image_assets, may_read));
  if (!size_offered(manifest, width, height))
    return motion_params_error("size " + std::to_string(width) + "x" + std::to_string(height) +
                               " is not offered by the template");
  const double rate = fps_denominator == 0 ? 0 : static_cast<double>(fps_numerator) / fps_denominator;
  // The fraction is not reduced first: 30000/1001 passes, but the equal 60000/2002 is refused for
  // its denominator.
  if (fps_numerator < 1 || fps_denominator < 1 || fps_denominator > 1001 || rate < 1.0 || rate > 120.0)
    return motion_params_error("fps " + std::to_string(fps_numerator) + "/" + std::to_string(fps_denominator) +
                               " is out of range");
  const std::uint64_t lower = duration_bound_us(manifest, "minDurationMs");
  const std::uint64_t upper = duration_bound_us(manifest, "maxDurationMs");
  if (duration_us < lower || duration_us > upper)
    return motion_params_error("duration must be " + std::to_string(lower) + "..=" + std::to_string(upper) + " us");
  // A duration within the bounds can still round to no frame, such as 10000 us at 25 fps. The
  // narrowing to 32 bits below relies on the upper limit tested here.
  const unsigned __int128 frames = motion_frame_count(fps_numerator, fps_denominator, duration_us);
  if (frames < 1 || frames > kMaxMotionFrames) return motion_params_error("duration is out of range");
  // Written from the copy, so image params carry their media names and the rest their given
  // values.
  out.params_json = json::to_compact(copy);
  out.fps_numerator = fps_numerator;
  out.fps_denominator = fps_denominator;
  out.width = width;
  out.height = height;
  out.frame_count = static_cast<std::uint32_t>(frames);
  return out;
}

}  // namespace vexlo::nle::motion
