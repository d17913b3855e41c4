/*
 * Small helpers for choosing an export route: environment lookup, an aspect test for GPU scenes
 * and frame rate parsing.
 */
#include "vexlo/nle/export/run/export_routes.h"
#include "vexlo/nle/export/run/export_states.h"

#include <charconv>

namespace vexlo::nle::export_run {

namespace {

// Accepts one leading plus sign and then digits to the very end: "+30" gives 30, while "30x", "+"
// and a value beyond 64 bits give nothing.
std::optional<std::uint64_t> plus_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

ExportEnvironment export_environment(const commands::App&, ExportStates& export_states) {
  if (auto env = export_states.export_environment) return *env;
  return {};
}

bool gpu_raster_preserves_aspect(const GpuScene& s, std::uint32_t w, std::uint32_t h) {
  if (s.primary_width == 0 || s.primary_height == 0 || w == 0 || h == 0) return false;
  const __int128 ws = s.sequence_width, hs = s.sequence_height;
  __int128 diff = ws * h - hs * w;
  if (diff < 0) diff = -diff;
  // Cross-multiplying avoids division, and the slack allows for rounded sizes. For a 1920x1080
  // sequence, 854x480 differs by 720, within 3000, and passes; 640x480 differs by 230400 and
  // fails.
  return diff <= ws + hs;
}

std::pair<std::uint64_t, std::uint64_t> parse_rate_fraction(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return {30, 1};
  auto n = plus_decimal(text.substr(0, slash));
  auto m = plus_decimal(text.substr(slash + 1));
  if (!n || !m) return {30, 1};
  return {*n, *m};
}

}  // namespace vexlo::nle::export_run
