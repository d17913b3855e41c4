// load_motion_template: the checks of a manifest, in their fixed order, so a
// manifest with several faults always reports the earliest.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/motion/lottie_template.h"
#include "vexlo/nle/motion/manifest.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "json_values.h"

namespace vexlo::nle::motion {
namespace {

constexpr std::string_view kParamTypes[] = {"text", "multiline", "enum", "color", "number", "boolean", "image"};
// Compared exactly, so "PNG" or ".png" in an accept list is refused.
constexpr std::string_view kImageKinds[] = {"png", "jpg", "jpeg", "webp"};
// 25 * 1024 * 1024 bytes, and a maxBytes of exactly this value still passes.
constexpr std::uint64_t kMaxImageBytes = 26214400;

Error fail(std::string_view id, std::string_view message) {
  return motion_template_error(std::string(id) + ": " + std::string(message));
}

// Unlike fail, this message carries no template id. The name may be a plain key or a pointer, as
// in "manifest fps is invalid" and "manifest /layout/anchor is invalid".
Error member_invalid(std::string_view name) {
  return motion_template_error("manifest " + std::string(name) + " is invalid");
}

// Folds a missing member, a value that is not a string and an empty string into one result, so
// callers that require text need just one empty() test.
std::string string_or_empty(const json::Value& object, const char* key) {
  const json::Value* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

Result<std::uint64_t> read_manifest_u64(const json::Value& manifest, const char* key) {
  const std::optional<std::uint64_t> value = non_negative_integer(member(manifest, key));
  if (!value) return member_invalid(key);
  return *value;
}

// Walks a slash-separated path of object members and returns the non-empty string at its end. The
// pointer must begin with a slash, because the walk starts at index 1. For "/layout/anchor" (14
// characters) the first round takes 1 to 7, "layout", and the second 8 to 14, "anchor"; i is then
// 15 and the loop ends.
Result<std::string> read_manifest_string(const json::Value& manifest, std::string_view pointer) {
  const json::Value* at = &manifest;
  for (std::size_t i = 1; i <= pointer.size();) {
    // For the last part find returns npos, which min turns into the end of the pointer.
    const std::size_t end = std::min(pointer.find('/', i), pointer.size());
    at = member(*at, std::string(pointer.substr(i, end - i)).c_str());
    if (at == nullptr) return member_invalid(pointer);
    i = end + 1;
  }
  if (!at->is_string() || at->get_ref<const std::string&>().empty()) return member_invalid(pointer);
  return at->get<std::string>();
}

// All three languages must be present with non-empty text; further languages in the object do not
// matter. A null pointer is an accepted argument and gives false.
bool is_localized(const json::Value* value) {
  if (value == nullptr || !value->is_object()) return false;
  for (const char* language : {"ru", "uk", "en"}) {
    const json::Value* text = member(*value, language);
    if (text == nullptr || !text->is_string() || text->get_ref<const std::string&>().empty()) return false;
  }
  return true;
}

// lstat describes a link itself and not its target, so a link to a folder fails the S_ISDIR test.
// A path that can't be examined also counts as no folder.
bool is_folder_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The size limit applies while reading, before the parser sees any bytes. Every read failure other
// than an oversized file is reported as a missing manifest.
Result<json::Value> read_manifest(const std::filesystem::path& folder, std::string_view id) {
  auto bytes = fs::read_file_bounded(folder / "manifest.json", kMaxManifestBytes);
  if (!bytes.ok()) {
    if (bytes.error().code == fs::kFileTooLarge) return fail(id, "manifest is too large");
    return fail(id, "manifest is missing");
  }
  auto parsed = json::parse_value(*bytes);
  if (!parsed.ok()) return fail(id, "manifest: " + parsed.error().message);
  return std::move(*parsed);
}

Result<std::vector<MotionTemplateSize>> read_sizes(std::string_view id, const json::Value& manifest) {
  const json::Value* sizes = member(manifest, "sizes");
  if (sizes == nullptr || !sizes->is_array() || sizes->empty()) return fail(id, "manifest has no sizes");
  std::vector<MotionTemplateSize> out;
  for (const json::Value& size : *sizes) {
    MotionTemplateSize entry;
    for (const char* side : {"width", "height"}) {
      const std::optional<std::uint64_t> value = non_negative_integer(member(size, side));
      // Both ends of the range are allowed, so 2 and 4096 pass and 1 and 4097 fail. The bound also
      // makes the narrowing to 32 bits lossless. Width is tested first, so it is the one named
      // when both sides are wrong.
      if (!value || *value < 2 || *value > 4096) return fail(id, "manifest size " + std::string(side) + " is invalid");
      (std::string_view(side) == "width" ? entry.width : entry.height) = static_cast<std::uint32_t>(*value);
    }
    // The label is the size's "id", the same value that the Lottie files map refers to. A size
    // without one is kept with an empty label.
    entry.label = string_or_empty(size, "id");
    out.push_back(std::move(entry));
  }
  return out;
}

// The params member is required, though an empty array is fine. Later steps build on this check:
// they count on an array whose declarations each have a non-empty string key.
Status check_params(std::string_view id, const json::Value& manifest) {
  const json::Value* params = member(manifest, "params");
  if (params == nullptr || !params->is_array() || params->size() > kMaxTemplateParams)
    return fail(id, "manifest params are invalid");
  for (const json::Value& declaration : *params) {
    const std::string key = string_or_empty(declaration, "key");
    const std::string type = string_or_empty(declaration, "type");
    bool known = false;
    for (std::string_view t : kParamTypes) known = known || t == type;
    // "locale" is refused as a key whatever its type. A missing type arrives here as an empty
    // string, which matches none of the known types.
    if (key.empty() || key == "locale" || !known) return fail(id, "manifest param " + debug_quoted(key) + " is invalid");
    if (type == "image" && !is_valid_image_declaration(declaration))
      return fail(id, "manifest image param " + debug_quoted(key) + " is invalid");
  }
  return ok_status();
}

// Reads the pointer without a null test, so the caller must first make sure the member exists. An
// empty object passes, since there is no value to fail.
bool is_timing(const json::Value* timing) {
  if (!timing->is_object()) return false;
  for (const json::Value& value : *timing)
    if (!non_negative_integer(&value)) return false;
  return true;
}

// Unlike is_folder_no_follow, this follows links. The error_code overload makes a missing or
// unreadable path give false instead of an exception.
bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Since dots and slashes are refused, an accepted id can be joined to a folder as a single path
// part. "lower-third-2" passes; "-x", "Lower", ".." and "a/b" do not. The empty test comes first
// because front() needs at least one character.
Status validate_motion_template_id(std::string_view id) {
  bool valid = !id.empty() && id.size() <= 64 && id.front() != '-';
  for (char c : id) valid = valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  if (!valid) return motion_template_error("invalid template id " + debug_quoted(id));
  return ok_status();
}

bool is_valid_image_declaration(const json::Value& declaration) {
  const std::string key = string_or_empty(declaration, "key");
  if (key.empty() || key.size() > 64) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  // An image param has no preset picture: its default must be absent or an empty string.
  if (const json::Value* def = member(declaration, "default"); def != nullptr && *def != "") return false;
  const json::Value* constraints = member(declaration, "constraints");
  if (constraints == nullptr) return true;
  // An absent accept list passes, but an empty one is refused, as it would leave no image kind to
  // choose.
  if (const json::Value* accept = member(*constraints, "accept"); accept != nullptr) {
    if (!accept->is_array() || accept->empty()) return false;
    for (const json::Value& kind : *accept) {
      bool known = false;
      for (std::string_view k : kImageKinds) known = known || (kind.is_string() && kind == k);
      if (!known) return false;
    }
  }
  if (const json::Value* max_bytes = member(*constraints, "maxBytes"); max_bytes != nullptr)
    if (auto n = non_negative_integer(max_bytes); !n || *n < 1 || *n > kMaxImageBytes) return false;
  return true;
}

// Returns the first fault it meets, so moving a step changes which message a manifest with several
// faults gives. Nothing is returned until all checks have passed.
Result<LoadedMotionTemplate> load_motion_template(const std::filesystem::path& templates_folder,
                                                  std::string_view template_id) {
  // Must come before the id is joined to the templates folder, as this check is what keeps path
  // separators and ".." out of the path.
  VX_TRY(validate_motion_template_id(template_id));
  const std::string id(template_id);
  const std::filesystem::path folder = templates_folder / id;
  // A link in the templates folder could lead a template anywhere.
  if (!is_folder_no_follow(folder)) return motion_template_error("unknown template " + debug_quoted(id));
  VX_ASSIGN_OR_RETURN(auto manifest, read_manifest(folder, id));
  const json::Value& m = manifest;
  // An empty optional is unequal to 1, so a value that is not a non-negative integer is refused by
  // the same comparison as a wrong version.
  if (const json::Value* schema = member(m, "schemaVersion"); non_negative_integer(schema) != 1u)
    return fail(id, "unsupported manifest schemaVersion");
  // A folder copied from "intro" to "intro-2" with its manifest unchanged is refused here.
  if (const json::Value* own = member(m, "id"); own == nullptr || !own->is_string() || *own != id)
    return fail(id, "manifest id differs from its folder");
  MotionTemplateSummary summary;
  summary.id = id;
  for (auto [key, out] : {std::pair{"minDurationMs", &summary.min_duration_ms},
                          std::pair{"defaultDurationMs", &summary.default_duration_ms},
                          std::pair{"maxDurationMs", &summary.max_duration_ms}}) {
    VX_ASSIGN_OR_RETURN(auto value, read_manifest_u64(m, key));
    *out = value;
  }
  // The rule is 1 <= min <= default <= max. Three equal values pass; 500, 400, 900 fails because
  // the default lies below the minimum.
  if (summary.min_duration_ms < 1 || summary.min_duration_ms > summary.default_duration_ms ||
      summary.default_duration_ms > summary.max_duration_ms)
    return fail(id, "manifest durations are inconsistent");
  VX_ASSIGN_OR_RETURN(auto sizes, read_sizes(id, m));
  summary.sizes = std::move(sizes);
  VX_TRY(check_params(id, m));
  // Runs after check_params on purpose: the engine parser skips a declaration without a string key
  // silently and relies on that fault having been reported.
  VX_ASSIGN_OR_RETURN(auto engine, parse_motion_engine(id, m));
  summary.engine = engine.is_lottie() ? "lottie" : "html";
  if (const json::Value* timing = member(m, "timing"); timing != nullptr) {
    if (!is_timing(timing)) return fail(id, "manifest timing is invalid");
    summary.timing = *timing;
  }
  VX_ASSIGN_OR_RETURN(auto version, read_manifest_string(m, "/version"));
  summary.version = std::move(version);
  for (const char* localized : {"name", "description"})
    if (!is_localized(member(m, localized))) return fail(id, "manifest " + std::string(localized) + " is not localized");
  // at() throws on a missing key; the loop above has proved that both members exist. The same
  // holds for "params" further down, through check_params.
  summary.name = m.at("name");
  summary.description = m.at("description");
  VX_ASSIGN_OR_RETURN(auto category, read_manifest_string(m, "/category"));
  summary.category = std::move(category);
  VX_ASSIGN_OR_RETURN(auto fps, read_manifest_u64(m, "fps"));
  summary.fps = fps;
  VX_ASSIGN_OR_RETURN(auto anchor, read_manifest_string(m, "/layout/anchor"));
  summary.anchor = std::move(anchor);
  summary.params = m.at("params");
  // An HTML template needs its page beside the manifest, and the message for a missing one is the
  // same as for an unknown folder.
  if (!engine.is_lottie()) {
    if (!is_plain_file(folder / "index.html")) return motion_template_error("unknown template " + debug_quoted(id));
  } else
    VX_TRY(check_lottie_template(templates_folder, folder, id, m, *engine.lottie));
  // m refers to manifest, so nothing may read m after this move. The parsed engine is not handed
  // on; the summary keeps just its name.
  return LoadedMotionTemplate{folder, std::move(manifest), std::move(summary)};
}

// Members are written in the order of the calls, and each begin needs its matching end. Timing is
// the one optional member: it is left out, not written as null, when the manifest has none.
void write_motion_template_summary(json::Writer& writer, const MotionTemplateSummary& summary) {
  writer.begin_object()
      .member("id", summary.id)
      .member("version", summary.version)
      .member("engine", summary.engine)
      .member("name", summary.name)
      .member("description", summary.description)
      .member("category", summary.category)
      .member("defaultDurationMs", summary.default_duration_ms)
      .member("minDurationMs", summary.min_duration_ms)
      .member("maxDurationMs", summary.max_duration_ms)
      .member("fps", summary.fps);
  writer.key("sizes").begin_array();
  for (const MotionTemplateSize& size : summary.sizes)
    writer.begin_object().member("width", size.width).member("height", size.height).member("label", size.label).end_object();
  writer.end_array().member("anchor", summary.anchor).member("params", summary.params);
  if (summary.timing) writer.member("timing", *summary.timing);
  writer.end_object();
}

}  // namespace vexlo::nle::motion
