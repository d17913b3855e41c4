/*
 * Refuses a bad render request before any rendering starts, and works out the render hash only for
 * a request that passes. Size and rate come first because they need no input files, then the
 * parameter text, and only then are the assets collected and hashed. Output paths are checked
 * separately and take no part in the hash.
 */
#include "render_request.h"

#include "vexlo/core/text.h"

namespace vexlo::nle::motion {
namespace {

constexpr std::uint32_t kMaxRenderSide = 4096;
constexpr double kMinRenderRate = 1, kMaxRenderRate = 240;

Error invalid(std::string message) { return motion_error(MotionErrorKind::InvalidRequest, std::move(message)); }

// The last dot decides, so a.b.MOV passes for mov. A bare file name is refused for having no
// parent; otherwise a missing folder is created, so this check can change the disk.
Result<bool> check_output_extension(const std::filesystem::path& path, std::string_view extension) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || !equals_ascii_case_insensitive(std::string_view(name).substr(dot + 1), extension))
    return invalid(path.string() + " must have a ." + std::string(extension) + " extension");
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return invalid(path.string() + " has no parent folder");
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return motion_error(MotionErrorKind::Io, "create output folder " + parent.string() + ": " + ec.message());
  return true;
}

}  // namespace

Result<bool> check_render_size_and_rate(std::uint32_t width, std::uint32_t height, std::uint32_t fps_numerator,
                                        std::uint32_t fps_denominator) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width < 1 || width > kMaxRenderSide || height < 1 || height > kMaxRenderSide)
    return invalid("size " + size + " out of range");
  if (width % 2 != 0 || height % 2 != 0) return invalid("size " + size + " must be even (4:2:0 preview)");
  // A zero denominator is given rate 0 instead of being divided by. 30000/1001 is about 29.97 and
  // passes; 1/2 is 0.5 and does not.
  const double rate = fps_denominator == 0 ? 0 : static_cast<double>(fps_numerator) / fps_denominator;
  if (fps_numerator == 0 || fps_denominator == 0 || rate < kMinRenderRate || rate > kMaxRenderRate)
    return invalid("fps " + std::to_string(fps_numerator) + "/" + std::to_string(fps_denominator) + " out of range");
  return true;
}

Result<bool> check_output_paths(const std::filesystem::path& master, const std::filesystem::path& preview) {
  // The master goes first, so its folder may already have been made when the preview is refused.
  if (auto checked = check_output_extension(master, "mov"); !checked.ok()) return checked;
  return check_output_extension(preview, "webm");
}

Result<bool> check_render_request(const MotionRenderSpec& spec) {
  if (auto checked = check_render_size_and_rate(spec.width, spec.height, spec.fps_numerator, spec.fps_denominator);
      !checked.ok())
    return checked;
  // Only whether the text can be put in canonical form matters here; the result is dropped.
  VX_TRY(canonical_params_json(spec.sources.params_json));
  return true;
}

Result<MotionRenderAssets> collect_request_assets(const MotionRenderSpec& spec) {
  VX_TRY(check_render_request(spec));
  return collect_render_assets(spec.sources);
}

Result<std::string> compute_request_render_hash(const MotionRenderSpec& spec,
                                                std::optional<std::uint32_t> frame_count) {
  VX_ASSIGN_OR_RETURN(auto assets, collect_request_assets(spec));
  return compute_render_hash(assets, spec.width, spec.height, spec.fps_numerator, spec.fps_denominator, frame_count);
}

}  // namespace vexlo::nle::motion
