/*
 * Turns a validated request and a Lottie template into a render plan: the animation with its slots
 * filled, the timing, the anchor, the output size and a hash. The animation file is chosen by the
 * requested size and prepared first, then each binding writes its parameter or default into the
 * plan's document. The hash is taken over a JSON recipe of the inputs, not over the filled
 * document, so anything that changes the result has to appear in that recipe.
 */
#include "vexlo/nle/motion/lottie_plan.h"

#include "vexlo/core/digest.h"
#include "vexlo/core/text.h"
#include "vexlo/lottie/engine.h"
#include "vexlo/lottie/sanitizer.h"
#include "vexlo/nle/motion/motion_encoder.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "json_values.h"

namespace vexlo::nle::motion {
namespace {

// The first size with the request's width and height gives a label, and the file listed under that
// label is used. When no listed file carries the label, spec.file serves instead.
std::string chosen_animation_file(const MotionTemplateSummary& summary, const LottieTemplateSpec& spec,
                                  const ValidatedMotionRequest& request) {
  std::string size_id;
  for (const MotionTemplateSize& size : summary.sizes)
    if (size.width == request.width && size.height == request.height) {
      size_id = size.label;
      break;
    }
  for (const auto& [id, file] : spec.files)
    if (id == size_id) return file;
  return spec.file;
}

// When a key is declared twice, the first declaration counts. The result points into the manifest,
// so it must not outlive it.
const json::Value* first_declaration(const json::Value& manifest, const std::string& key) {
  const json::Value* params = member(manifest, "params");
  if (params == nullptr || !params->is_array()) return nullptr;
  for (const json::Value& declaration : *params)
    if (const json::Value* k = member(declaration, "key"); k != nullptr && *k == key) return &declaration;
  return nullptr;
}

// A string default as it is; a localised one by the locale, then English,
// then its first member.
std::optional<std::string> default_text(const json::Value* declaration, const std::string& locale) {
  const json::Value* def = declaration ? member(*declaration, "default") : nullptr;
  if (def == nullptr) return std::nullopt;
  if (def->is_string()) return def->get<std::string>();
  if (!def->is_object() || def->empty()) return std::nullopt;
  // Only an absent member moves the search on. With locale "de", {"de": 5, "en": "Hi"} gives no
  // default, because the member found is not a string.
  const json::Value* chosen = member(*def, locale.c_str());
  if (chosen == nullptr) chosen = member(*def, "en");
  // The object is known to be non-empty here, so begin() has a member to give.
  if (chosen == nullptr) chosen = &def->begin().value();
  if (!chosen->is_string()) return std::nullopt;
  return chosen->get<std::string>();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads "#" and six hex digits, and ignores what follows them: "#FF800080" gives 255, 128, 0. A
// short form such as "#fff" has fewer than 7 characters and gives none.
std::optional<lottie::Rgb8> read_colour(const std::string& text) {
  if (text.size() < 7 || text[0] != '#') return std::nullopt;
  std::uint8_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(text[1 + 2 * i]), low = hex_digit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return lottie::Rgb8{channels[0], channels[1], channels[2]};
}

// Writes one parameter into its slot. A parameter that is missing or not a string counts as not
// given and yields to the declared default; with no default either, the slot keeps what the
// animation file holds and the call still succeeds.
Status fill_slot(lottie::LottieDocument& document, const json::Value& manifest, const json::Value& params,
                 const std::string& locale, const LottieBinding& binding) {
  const json::Value* declaration = first_declaration(manifest, binding.param);
  std::optional<std::string> value;
  if (const json::Value* given = member(params, binding.param.c_str()); given != nullptr && given->is_string())
    value = given->get<std::string>();
  Status written;
  if (binding.kind == LottieBindingKind::Color) {
    const std::optional<std::string> text = value ? value : default_text(declaration, locale);
    if (!text) return ok_status();
    // A given colour that cannot be read does not fall back to the default: the slot is left as it
    // is.
    const std::optional<lottie::Rgb8> colour = read_colour(*text);
    if (!colour) return ok_status();
    written = lottie::set_lottie_colour(document, binding.slot, colour->red, colour->green, colour->blue);
  } else {
    // Blank text is a real choice for an optional parameter and is written as given. Only when the
    // declaration says required: true is it dropped, so that the default takes its place.
    if (value && declaration != nullptr && is_blank(*value)) {
      const json::Value* constraints = member(*declaration, "constraints");
      const json::Value* required = constraints ? member(*constraints, "required") : nullptr;
      if (required != nullptr && *required == true) value.reset();
    }
    const std::optional<std::string> text = value ? value : default_text(declaration, locale);
    if (!text) return ok_status();
    written = lottie::set_lottie_text(document, binding.slot, *text);
  }
  // The error names the parameter, which the requester knows, rather than the slot inside the
  // animation.
  if (!written.ok()) return motion_params_error(binding.param + ": " + written.error().message);
  return ok_status();
}

}  // namespace

// Gives the anchor as fractions of width and height, with 0, 0 at the top left. "top-left" gives
// 0, 0 and "bottom" gives 0.5, 1; words that are not recognised leave their axis centred.
std::pair<float, float> motion_anchor_point(std::string_view anchor) {
  bool left = false, right = false, top = false, bottom = false;
  for (std::size_t i = 0; i <= anchor.size();) {
    // find returns npos after the last "-", and the min turns that into the end of the text. The
    // next i then lies past the size, which ends the loop, also for an empty anchor.
    const std::size_t end = std::min(anchor.find('-', i), anchor.size());
    const std::string_view part = anchor.substr(i, end - i);
    left = left || part == "left";
    right = right || part == "right";
    top = top || part == "top";
    bottom = bottom || part == "bottom";
    i = end + 1;
  }
  // Should an anchor name both sides of an axis, left wins over right and top over bottom.
  return {left ? 0.0f : right ? 1.0f : 0.5f, top ? 0.0f : bottom ? 1.0f : 0.5f};
}

// Builds the text whose SHA-256 becomes the render hash. It carries versions of the engine,
// sanitizer and encode profile beside the template and request, so a change in any of them gives a
// new hash even when the request stays the same.
std::string lottie_render_recipe(const MotionTemplateSummary& summary, const json::Value& manifest,
                                 std::string_view animation_file, const PreparedLottieAnimation& prepared,
                                 const ValidatedMotionRequest& request) {
  json::Value fonts = json::Value::array();
  // The fonts arrive sorted by name from the preparation, so their order in the animation's own
  // list does not affect the hash.
  for (const auto& [name, sha] : prepared.fonts) fonts.push_back(json::Value::array({name, sha}));
  const json::Value* lottie_block = member(manifest, "lottie");
  const json::Value* params = member(manifest, "params");
  // A manifest without a lottie or params block still writes the key, with null as its value. The
  // request's params go in as their JSON text, so two spellings of the same object hash
  // differently.
  const json::Value recipe = {
      {"animation", {{"file", std::string(animation_file)}, {"sha256", prepared.animation_sha256}}},
      {"anchor", summary.anchor},
      {"encodeProfile", kMotionEncodeProfile},
      {"engine", "lottie"},
      {"fonts", std::move(fonts)},
      {"fps", json::Value::array({request.fps_numerator, request.fps_denominator})},
      {"frames", request.frame_count},
      {"height", request.height},
      {"lottie", lottie_block ? *lottie_block : json::Value()},
      {"manifestParams", params ? *params : json::Value()},
      {"params", request.params_json},
      {"pipeline", "lottie-v1;thorvg-sw;straight-rgba;contain-anchor;motion-encoder"},
      {"renderFormat", "vexlo-motion-render/1"},
      {"sanitizer", lottie::kLottieSanitizerVersion},
      {"template", summary.id},
      {"thorvg", lottie::lottie_engine_version()},
      {"version", summary.version},
      {"vexloLottie", "0.1.0"},
      {"width", request.width},
  };
  return json::to_compact(recipe);
}

Result<LottieRenderPlan> build_lottie_render_plan(const std::filesystem::path& templates_root,
                                                  const std::filesystem::path& template_folder,
                                                  const json::Value& manifest, const MotionTemplateSummary& summary,
                                                  const LottieTemplateSpec& spec, const ValidatedMotionRequest& request) {
  // The same file name must go to the preparation and to the recipe, or the hash would describe
  // another animation than the one drawn.
  const std::string file = chosen_animation_file(summary, spec, request);
  auto prepared = prepare_lottie_animation(templates_root, template_folder, spec, file);
  if (!prepared.ok()) {
    const json::Value* id = member(manifest, "id");
    return motion_template_error((id && id->is_string() ? id->get<std::string>() : summary.id) + ": " +
                                 prepared.error().message);
  }
  auto params = json::parse_value(request.params_json);
  if (!params.ok()) return motion_params_error(params.error().message);
  if (!params->is_object()) return motion_params_error("params must be an object");
  const json::Value* locale_value = member(*params, "locale");
  // This locale only chooses among localised defaults. It is part of params and so already counts
  // in the hash.
  const std::string locale = locale_value && locale_value->is_string() ? locale_value->get<std::string>() : "en";
  LottieRenderPlan plan;
  plan.document = prepared->document;
  // The first slot that refuses its value ends the build, and no partly filled plan is returned.
  for (const LottieBinding& binding : spec.bindings)
    VX_TRY(fill_slot(plan.document, manifest, *params, locale, binding));
  plan.render_hash = sha256_hex(lottie_render_recipe(summary, manifest, file, *prepared, request));
  // The animation's own rate and length stand beside the output's, since the two may differ;
  // lottie_frame_for_output_frame converts between them.
  plan.timing = {plan.document.frame_rate, plan.document.frame_count, request.fps_numerator, request.fps_denominator,
                 request.frame_count, spec.segments, spec.hold};
  std::tie(plan.anchor_x, plan.anchor_y) = motion_anchor_point(summary.anchor);
  plan.width = request.width;
  plan.height = request.height;
  plan.fps_numerator = request.fps_numerator;
  plan.fps_denominator = request.fps_denominator;
  plan.frame_count = request.frame_count;
  return plan;
}

}  // namespace vexlo::nle::motion
