// The engine part of a manifest: HTML, or Lottie with its block.
#include <algorithm>
#include <limits>

#include "vexlo/core/text.h"
#include "vexlo/nle/motion/manifest.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "json_values.h"
#include "vexlo/nle/motion/template_files.h"

namespace vexlo::nle::motion {
namespace {

// The fragment lands between fixed words, so callers pass just the name of the faulty part: id
// "intro" with what "fit" reads "intro: manifest lottie fit is invalid".
Error lottie_invalid(std::string_view id, std::string_view what) {
  return motion_template_error(std::string(id) + ": manifest lottie " + std::string(what) + " is invalid");
}

// The upper bound is what lets parse_motion_engine narrow the frame numbers without loss:
// 4294967295 passes, 4294967296 does not.
bool is_u32(const json::Value* value) {
  const std::optional<std::uint64_t> n = non_negative_integer(value);
  return n && *n <= std::numeric_limits<std::uint32_t>::max();
}

// Scans the params in manifest order, so with duplicate keys the earliest declaration decides. The
// result points into the manifest and lasts no longer than it does; nullptr means no params array
// or no such key.
const json::Value* first_declaration(const json::Value& manifest, std::string_view key) {
  const json::Value* params = member(manifest, "params");
  if (params == nullptr || !params->is_array()) return nullptr;
  for (const json::Value& declaration : *params) {
    const json::Value* k = member(declaration, "key");
    if (k != nullptr && k->is_string() && k->get_ref<const std::string&>() == key) return &declaration;
  }
  return nullptr;
}

// The declared maxLength as the message shows it: capped at 2000, and 2000
// when there is none.
std::string shown_max_length(const json::Value* declaration) {
  // The declaration is dereferenced untested. The caller in read_bindings has already found a type
  // inside it, so it can't be null there.
  const json::Value* constraints = member(*declaration, "constraints");
  const json::Value* max_length = constraints ? member(*constraints, "maxLength") : nullptr;
  if (max_length == nullptr || !max_length->is_number_integer()) return "2000";
  // A declared 5000 is shown as 2000, while 1200 is shown as it stands.
  if (auto n = non_negative_integer(max_length)) return std::to_string(std::min<std::uint64_t>(*n, 2000));
  return std::to_string(max_length->get<std::int64_t>());
}

// A text param has to state its limit to be bound: a missing constraints member, a missing
// maxLength or one that is not an integer all count as not fitting. Like shown_max_length, it
// needs a non-null declaration.
bool text_length_fits(const json::Value* declaration) {
  const json::Value* constraints = member(*declaration, "constraints");
  const json::Value* max_length = constraints ? member(*constraints, "maxLength") : nullptr;
  if (max_length == nullptr || !max_length->is_number_integer()) return false;
  if (auto n = non_negative_integer(max_length)) return *n <= kMaxLottieTextLength;
  return true;  // a negative limit is below every length
}

// Bindings come out in manifest order and the first faulty one ends the reading. An empty array
// passes here; every_param_bound decides later whether that is enough.
Result<std::vector<LottieBinding>> read_bindings(std::string_view id, const json::Value& manifest,
                                                 const json::Value& block) {
  const json::Value* bindings = member(block, "bindings");
  if (bindings == nullptr || !bindings->is_array()) return lottie_invalid(id, "bindings");
  std::vector<LottieBinding> out;
  for (const json::Value& binding : *bindings) {
    const json::Value* param = member(binding, "param");
    const json::Value* slot = member(binding, "slot");
    if (param == nullptr || slot == nullptr || !param->is_string() || !slot->is_string())
      return lottie_invalid(id, "binding");
    const std::string& param_key = param->get_ref<const std::string&>();
    const std::string& slot_id = slot->get_ref<const std::string&>();
    const json::Value* kind = member(binding, "kind");
    // Once this test has passed, the kind is one of two words, which is why the choice of
    // LottieBindingKind below can treat everything but "text" as a colour.
    if (kind == nullptr || !kind->is_string() || (*kind != "text" && *kind != "color"))
      return lottie_invalid(id, "binding " + debug_quoted(param_key) + " kind");
    const std::string& kind_text = kind->get_ref<const std::string&>();
    const json::Value* declaration = first_declaration(manifest, param_key);
    const json::Value* type = declaration ? member(*declaration, "type") : nullptr;
    // A slot takes one binding, but a param may feed several slots. Bindings title -> a and title
    // -> b are both kept; title -> a followed by subtitle -> a is refused at the second.
    const bool slot_taken =
        std::any_of(out.begin(), out.end(), [&](const LottieBinding& b) { return b.slot == slot_id; });
    // The null test on type covers two cases, a param that is not declared and one declared
    // without a type. The type must equal the kind word for word, so a "multiline" param can't be
    // bound as "text".
    if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != kind_text || slot_taken)
      return lottie_invalid(id, "binding " + debug_quoted(param_key) + " -> " + debug_quoted(slot_id));
    const LottieBindingKind bound = kind_text == "text" ? LottieBindingKind::Text : LottieBindingKind::Color;
    if (bound == LottieBindingKind::Text && !text_length_fits(declaration))
      return lottie_invalid(id, "binding " + debug_quoted(param_key) + ": maxLength " + shown_max_length(declaration) +
                                    " exceeds the Lottie text limit");
    out.push_back({param_key, slot_id, bound});
  }
  return out;
}

// The opposite direction of read_bindings: that one proves each binding has a param, this one that
// each param has a binding. Declarations without a string key are passed over, because
// check_params in the loader has refused them before this runs.
Status every_param_bound(std::string_view id, const json::Value& manifest, const std::vector<LottieBinding>& bindings) {
  const json::Value* params = member(manifest, "params");
  if (params == nullptr || !params->is_array()) return ok_status();
  for (const json::Value& declaration : *params) {
    const json::Value* key = member(declaration, "key");
    if (key == nullptr || !key->is_string()) continue;
    const std::string& name = key->get_ref<const std::string&>();
    if (std::none_of(bindings.begin(), bindings.end(), [&](const LottieBinding& b) { return b.param == name; }))
      return lottie_invalid(id, "param " + debug_quoted(name) + " has no binding");
  }
  return ok_status();
}

// Reads the optional map from a size id to its own animation file. No map gives an empty list,
// which is not an error.
Result<std::vector<std::pair<std::string, std::string>>> read_files(std::string_view id, const json::Value& manifest,
                                                                    const json::Value& block) {
  std::vector<std::pair<std::string, std::string>> out;
  const json::Value* files = member(block, "files");
  if (files == nullptr) return out;
  if (!files->is_object()) return lottie_invalid(id, "files");
  std::vector<std::string> size_ids;
  // Only sizes with a string id can be named in the map; a size without one adds nothing to the
  // list.
  if (const json::Value* sizes = member(manifest, "sizes"); sizes != nullptr && sizes->is_array())
    for (const json::Value& size : *sizes)
      if (const json::Value* sid = member(size, "id"); sid != nullptr && sid->is_string())
        size_ids.push_back(sid->get<std::string>());
  // The value model keeps members in ascending byte order of their keys.
  for (auto it = files->begin(); it != files->end(); ++it) {
    // With sizes "wide" and "tall" declared, a "square" entry is refused here. A manifest with no
    // size ids at all therefore refuses the first entry of a non-empty map.
    if (std::find(size_ids.begin(), size_ids.end(), it.key()) == size_ids.end())
      return lottie_invalid(id, "files size " + debug_quoted(it.key()));
    if (!it->is_string() || !is_safe_template_file_name(it->get_ref<const std::string&>(), {".json"}))
      return lottie_invalid(id, "files");
    out.emplace_back(it.key(), it->get<std::string>());
  }
  return out;
}

}  // namespace

// Without an engine member, or with "html", the answer is a default MotionEngine and a lottie
// block is not looked at. For "lottie" the spec is filled step by step, and the first fault
// returns before any of it reaches the caller.
Result<MotionEngine> parse_motion_engine(std::string_view id, const json::Value& manifest) {
  const json::Value* engine = member(manifest, "engine");
  if (engine == nullptr || *engine == "html") return MotionEngine{};
  if (*engine != "lottie") return motion_template_error(std::string(id) + ": manifest engine is invalid");
  const json::Value* block = member(manifest, "lottie");
  if (block == nullptr || !block->is_object()) return lottie_invalid(id, "block");
  LottieTemplateSpec spec;
  const json::Value* file = member(*block, "file");
  if (file == nullptr || !file->is_string() || !is_safe_template_file_name(file->get_ref<const std::string&>(), {".json"}))
    return lottie_invalid(id, "file");
  spec.file = file->get<std::string>();
  VX_ASSIGN_OR_RETURN(auto files, read_files(id, manifest, *block));
  spec.files = std::move(files);
  // "contain" is the one accepted value, so nothing about the fit is stored in the spec.
  if (const json::Value* fit = member(*block, "fit"); fit != nullptr && *fit != "contain") return lottie_invalid(id, "fit");
  // An absent hold and an explicit "freeze" both leave the spec's initial value in place; "loop"
  // is the one word that changes it.
  if (const json::Value* hold = member(*block, "hold"); hold != nullptr) {
    if (*hold == "loop") spec.hold = LottieHold::Loop;
    else if (*hold != "freeze") return lottie_invalid(id, "hold");
  }
  if (const json::Value* segments = member(*block, "segments"); segments != nullptr) {
    const json::Value* intro = member(*segments, "introEndFrame");
    const json::Value* outro = member(*segments, "outroStartFrame");
    // The order of the tests matters: both values must have passed is_u32 before the optionals are
    // dereferenced for the comparison. Equal frames are allowed, so 30 and 30 pass while 31 and 30
    // fail.
    if (!is_u32(intro) || !is_u32(outro) || *non_negative_integer(intro) > *non_negative_integer(outro))
      return lottie_invalid(id, "segments");
    spec.segments = std::pair(static_cast<std::uint32_t>(*non_negative_integer(intro)),
                              static_cast<std::uint32_t>(*non_negative_integer(outro)));
  }
  VX_ASSIGN_OR_RETURN(auto bindings, read_bindings(id, manifest, *block));
  spec.bindings = std::move(bindings);
  // Has to follow the assignment above, since it searches spec.bindings; run earlier, it would
  // report the first param as unbound.
  VX_TRY(every_param_bound(id, manifest, spec.bindings));
  if (const json::Value* fonts = member(*block, "fonts"); fonts != nullptr) {
    if (!fonts->is_object()) return lottie_invalid(id, "fonts");
    // The key is kept beside its file name, and one bad entry refuses the whole block.
    for (auto it = fonts->begin(); it != fonts->end(); ++it) {
      if (!it->is_string() || !is_safe_template_file_name(it->get_ref<const std::string&>(), {".ttf", ".otf"}))
        return lottie_invalid(id, "fonts");
      spec.fonts.emplace_back(it.key(), it->get<std::string>());
    }
  }
  return MotionEngine{std::move(spec)};
}

}  // namespace vexlo::nle::motion
