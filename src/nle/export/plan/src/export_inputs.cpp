/*
 * Reads and checks what an export takes from the document and the disk: asset paths, decoder
 * choices, quality names, frame rates and colours. Malformed rates and colours simply come back as
 * none, while an unusable asset or an unknown quality is an error carrying the plan's error code.
 * Whether a media file exists is looked up at the moment of the call and not remembered.
 */
#include "vexlo/nle/export/plan/export_inputs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "vexlo/nle/document/lenient_values.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/probed_stream.h"
#include "vexlo/core/decimal_text.h"
#include "vexlo/core/refusal_cause.h"

namespace vexlo::nle::export_plan {
namespace {

std::string with_id(std::string_view id, std::string_view tail) {
  return "Export asset " + std::string(id) + std::string(tail);
}

// The page names the offline asset from the refusal's record, not its text.
Error offline_asset_error(std::string_view asset_id) {
  return make_error(kExportPlanErrorCode, with_id(asset_id, " is offline"), MissingAsset{std::string(asset_id)});
}

bool hex_colour(const std::string& text, bool with_alpha) {
  // The length is tested first, so text[0] is never read from an empty text. "#1a2B3c" passes in
  // both modes, "#1a2B3cFF" only with alpha.
  if (!(text.size() == 7 || (with_alpha && text.size() == 9)) || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::optional<double> decimal(std::string_view text) {
  double out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be a number, so a leading space or a trailing unit gives none. from_chars
  // ignores the locale, and a decimal point stays a point.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<double> ratio_of_rate_text(const std::optional<std::string>& rate) {
  if (!rate) return std::nullopt;
  const std::size_t slash = rate->find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto num = decimal(std::string_view(*rate).substr(0, slash));
  const auto den = decimal(std::string_view(*rate).substr(slash + 1));
  // "30000/1001" gives about 29.97, while "0/0" gives none. The negated comparison also turns away
  // a NaN denominator.
  if (!num || !den || !(*den > 0)) return std::nullopt;
  return *num / *den;
}

}  // namespace

Error plan_error(std::string message) { return make_error(kExportPlanErrorCode, std::move(message)); }

// The checks run from the document to the disk: unknown asset, marked offline, no path, file not
// there. An asset marked offline is refused even if its file exists, and a vanished file gives the
// same offline error.
Result<std::string> resolve_export_asset_path(const json::Value& document, std::string_view asset_id) {
  const json::Value* asset = lenient_asset_value(document, asset_id);
  if (asset == nullptr) return plan_error(with_id(asset_id, " does not exist"));
  const AssetMedia media = lenient_asset_media(*asset);
  if (media.offline) return offline_asset_error(asset_id);
  const std::optional<std::string>& path = media.path;
  if (!path) return plan_error(with_id(asset_id, " has no path"));
  std::error_code ec;
  // With an error code argument the check answers false on a file system failure and does not
  // throw.
  if (path->empty() || !std::filesystem::is_regular_file(*path, ec)) return offline_asset_error(asset_id);
  return *path;
}

// These are input options, so they have to stay in front of the input they belong to. The
// whitelist keeps FFmpeg from opening other protocols through the file, and the "file:" prefix
// stops a name containing a colon from being read as a protocol.
std::vector<std::string> file_input_arguments(std::string_view path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  // If no absolute path can be formed, the path is used as it was given.
  if (ec) absolute = std::filesystem::path(path);
  return {"-protocol_whitelist", "file", "-i", "file:" + absolute.string()};
}

// FFmpeg's own VP9 decoder drops the alpha plane, whereas libvpx-vp9 decodes it. The arguments
// belong before that asset's -i; an empty list leaves the choice of decoder to FFmpeg.
std::vector<std::string> vp9_alpha_decoder_args(const json::Value& document, std::string_view asset_id) {
  const json::Value* asset = lenient_asset_value(document, asset_id);
  if (asset == nullptr) return {};
  const AssetMedia media = lenient_asset_media(*asset);
  std::string codec = media.codec.value_or(std::string());
  for (char& c : codec) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (media.hasAlpha && (codec == "vp9" || codec == "vp09")) return {"-c:v", "libvpx-vp9"};
  return {};
}

// Lower qualities use fewer colours. "quality" sets no diff_mode, and gif_palette_graph() then
// omits that option.
Result<GifPaletteOptions> gif_palette_options(std::string_view quality) {
  if (quality == "quality") return GifPaletteOptions{"full", "sierra2_4a", std::nullopt, 256};
  if (quality == "balanced") return GifPaletteOptions{"diff", "sierra2_4a", "rectangle", 192};
  if (quality == "fast") return GifPaletteOptions{"diff", "bayer:bayer_scale=3", "rectangle", 128};
  return plan_error(kUnknownQualityMessage);
}

std::optional<double> probe_rate_ratio(const json::Value& stream) {
  return ratio_of_rate_text(probed_stream_rates(stream).frameRate);
}

// Meant to be chained: the result of the overload above goes in as `earlier`, and the average rate
// is read only when that is none.
std::optional<double> probe_rate_ratio(std::optional<double> earlier, const json::Value& stream) {
  return earlier ? earlier : ratio_of_rate_text(probed_stream_rates(stream).averageFrameRate);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_rate_ratio_u32(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto num = parse_plus_decimal(text.substr(0, slash));
  const auto den = parse_plus_decimal(text.substr(slash + 1));
  constexpr std::uint64_t kMax = 0xffffffffu;
  // Both parts must lie between 1 and 4294967295, which makes the narrowing casts below lossless
  // and the denominator fit to divide by.
  if (!num || !den || *num == 0 || *den == 0 || *num > kMax || *den > kMax) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(*num), static_cast<std::uint32_t>(*den));
}

// Returns the text as written, with the case of its digits unchanged.
std::optional<std::string> parse_hex_colour(const json::Value* value) {
  const std::string* t = lenient::text(value);
  if (t == nullptr || !hex_colour(*t, false)) return std::nullopt;
  return *t;
}

std::optional<std::string> parse_hex_colour_alpha(const json::Value* value) {
  const std::string* t = lenient::text(value);
  if (t == nullptr || !hex_colour(*t, true)) return std::nullopt;
  return *t;
}

std::string click_sound_stem_error(std::string_view cause) { return "Write click sound stem: " + std::string(cause); }
std::string capture_telemetry_read_error(std::string_view cause) {
  return "Read capture telemetry: " + std::string(cause);
}
std::string capture_telemetry_parse_error(std::string_view cause) {
  return "Parse capture telemetry: " + std::string(cause);
}
std::string mixed_whisper_metadata_error(std::string_view cause) {
  return "Read mixed Whisper metadata: " + std::string(cause);
}
std::string mixed_whisper_metadata_parse_error(std::string_view cause) {
  return "Invalid mixed Whisper metadata: " + std::string(cause);
}

}  // namespace vexlo::nle::export_plan
