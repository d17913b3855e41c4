#pragma once
// A template's manifest.json and the records it is read into. The loader
// is the one reader of manifests; every user of a template goes through it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::motion {

inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxTemplateParams = 64;
// A Lottie text slot holds at most 4096 bytes; 1365 characters of three
// bytes each always fit.
inline constexpr std::int64_t kMaxLottieTextLength = 1365;

struct MotionTemplateSize {
  std::string label;  // the size's `id`, empty when it has none
  std::uint32_t width = 0, height = 0;
};

struct MotionTemplateSummary {
  std::string id;
  std::string version;
  std::string engine;  // "html" or "lottie"
  json::Value name, description;
  std::string category;
  std::uint64_t default_duration_ms = 0, min_duration_ms = 0, max_duration_ms = 0;
  std::uint64_t fps = 0;
  std::vector<MotionTemplateSize> sizes;
  std::string anchor;
  json::Value params;
  std::optional<json::Value> timing;
};

struct LoadedMotionTemplate {
  std::filesystem::path folder;
  json::Value manifest;
  MotionTemplateSummary summary;
};

enum class LottieBindingKind { Text, Color };
enum class LottieHold { Freeze, Loop };

struct LottieBinding {
  std::string param, slot;
  LottieBindingKind kind = LottieBindingKind::Text;
};

struct LottieTemplateSpec {
  std::string file;
  std::vector<std::pair<std::string, std::string>> files;  // size id -> file, ascending ids
  std::vector<LottieBinding> bindings;                     // manifest order
  std::vector<std::pair<std::string, std::string>> fonts;  // font name -> file, ascending names
  std::optional<std::pair<std::uint32_t, std::uint32_t>> segments;  // intro end, outro start
  LottieHold hold = LottieHold::Freeze;
};

// The HTML engine has no data of its own.
struct MotionEngine {
  std::optional<LottieTemplateSpec> lottie;
  bool is_lottie() const { return lottie.has_value(); }
};

// "MOTION_TEMPLATE: invalid template id \"…\"" unless the id is 1 to 64
// bytes of lower-case ASCII letters, digits and "-", not beginning with "-".
Status validate_motion_template_id(std::string_view id);

// The image declaration rule shared by the loader and request checks.
bool is_valid_image_declaration(const json::Value& declaration);

Result<MotionEngine> parse_motion_engine(std::string_view template_id, const json::Value& manifest);

// Reads and checks `<templates_folder>/<template_id>/manifest.json`; a
// Lottie template's animations are prepared and checked too. Writes nothing.
Result<LoadedMotionTemplate> load_motion_template(const std::filesystem::path& templates_folder,
                                                  std::string_view template_id);

// The template list's entry for a summary, members in the list's order.
void write_motion_template_summary(json::Writer& writer, const MotionTemplateSummary& summary);

}  // namespace vexlo::nle::motion
