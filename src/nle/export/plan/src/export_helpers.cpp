/*
 * Supplies the parts of an FFmpeg export that surround the main graph: the background picture, the
 * rounded-corner mask, the closing colour conversion and the GIF palette command. The two
 * conversions append to the graph text and move its label on, so whatever is appended next reads
 * from the new label. FFmpeg's error output is condensed in two ways, to a summary of several
 * lines or to one reason, and both rely on the same test for a line that names a cause.
 */
#include "vexlo/nle/export/plan/export_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "vexlo/core/decimal_text.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/export/plan/background_effect.h"
#include "vexlo/nle/export/plan/export_inputs.h"

namespace vexlo::nle::export_plan {
namespace {

constexpr std::string_view kPresetPrefix = "preset-image:";

Error export_error(std::string text) { return make_error("NLE_EXPORT", std::move(text)); }

// stat() follows symbolic links, so a link to a regular file passes, while a directory or a path
// that cannot be examined does not.
bool regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The preset number when the value is the prefix, an optional "+" and
// unsigned decimal digits that fit in 64 bits.
std::optional<std::uint64_t> preset_number(std::string_view value) {
  if (!value.starts_with(kPresetPrefix)) return std::nullopt;
  std::string_view rest = value.substr(kPresetPrefix.size());
  // std::from_chars takes no leading plus sign, so one is removed here; "preset-image:+3" reads as
  // 3.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // The number must use up the whole rest, so "3x" is no preset, and neither is a number too large
  // for 64 bits.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

std::string trim(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n\f\v");
  return std::string(t.substr(first, last - first + 1));
}

// Touches only A to Z, which leaves the bytes of UTF-8 characters as they are and does not depend
// on the locale.
std::string ascii_lower(std::string t) {
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// Expects lower-case text. A line counts when it holds a marker and none of the generic phrases
// that merely report the aftermath: "no such file or directory" counts, "conversion failed!" does
// not, although it contains "failed". The space in "too " keeps words such as "tool" from
// matching.
bool is_error_line(const std::string& lowered) {
  static constexpr std::string_view kMarkers[] = {"error",  "invalid", "cannot",    "failed", "could not",
                                                  "unable", "no such", "not found", "too "};
  static constexpr std::string_view kGeneric[] = {
      "could not open encoder before eof", "task finished with error code", "terminating thread with return code",
      "nothing was written into output file", "conversion failed", "error reinitializing filters",
      "failed to configure input pad", "error while filtering"};
  bool marked = false;
  for (auto m : kMarkers) marked = marked || lowered.find(m) != std::string::npos;
  if (!marked) return false;
  for (auto g : kGeneric)
    if (lowered.find(g) != std::string::npos) return false;
  return true;
}

}  // namespace

std::optional<std::string> preset_background_file_name(std::uint64_t number) {
  if (number >= kPresetBackgroundCount) return std::nullopt;
  char name[32];
  // Preset numbers start at 0 and file names at 1, so preset 0 is image-01.webp.
  std::snprintf(name, sizeof name, "image-%02u.webp", static_cast<unsigned>(number + 1));
  return std::string(name);
}

// Success without a value means that the sequence has no image background; an image background
// whose file cannot be found is an error, so the two cases stay apart for the caller.
Result<std::optional<std::string>> resolve_presentation_background_image(
    const std::optional<std::filesystem::path>& backgrounds_dir, const json::Value& document,
    std::string_view sequence_id) {
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  if (sequence == nullptr) return export_error("Export sequence is invalid");
  const auto background = read_presentation_background(document, *sequence);
  if (!background || background->backgroundType != "image") return std::optional<std::string>();
  const std::string& value = background->backgroundValue;
  if (auto number = preset_number(value)) {
    auto file = preset_background_file_name(*number);
    if (!file) return export_error("Image background preset " + std::to_string(*number) + " does not exist");
    if (backgrounds_dir) {
      const std::string candidate = (*backgrounds_dir / *file).string();
      if (regular_file(candidate)) return std::optional<std::string>(candidate);
    }
    // Also reached when no backgrounds directory was given. A valid preset number never falls
    // through to the custom path below.
    return export_error("Bundled image background is missing: " + *file);
  }
  // A malformed preset such as "preset-image:abc" arrives here as well and is tried as a plain
  // path.
  if (!value.empty() && regular_file(value)) return std::optional<std::string>(value);
  return export_error("Custom image background is offline");
}

std::optional<std::string> rounded_rect_mask_expression(double radius, std::string_view w, std::string_view h) {
  // Written as a negation so that a NaN radius gives no mask either.
  if (!(radius > 0)) return std::nullopt;
  // w and h are expression texts, so they are bracketed wherever they are used to keep their own
  // operators together. The radius is capped at half the shorter side: 80 on a 300 by 100 box
  // becomes 50.
  const std::string r = "min(" + fixed_decimal(radius, 6) + ",min((" + std::string(w) + "),(" + std::string(h) + "))/2)";
  // For each axis, how far the pixel centre reaches into the corner zone as a fraction of r,
  // raised to 4.5. max(0,...) makes this zero along the straight sides, so only corners are
  // rounded; the sum is 1 exactly on the outline.
  const std::string d = "pow(max(0,abs(X+0.5-W/2)-((" + std::string(w) + ")/2-(" + r + ")))/(" + r +
                        "),4.5)+pow(max(0,abs(Y+0.5-H/2)-((" + std::string(h) + ")/2-(" + r + ")))/(" + r + "),4.5)";
  // The sum grows by about 4.5/r per pixel at the outline, so dividing that out turns 1 - d into a
  // rough distance in pixels. Adding 0.5 gives the outline half coverage and an edge about one
  // pixel soft.
  return "clip((1-(" + d + "))*(" + r + ")/4.5+0.5,0,1)";
}

namespace {

// The graph lays its layers on an RGB canvas (planar, as the overlays blend
// it) and leaves it only here, converted once, from full-resolution colour,
// to the BT.709 YUV the file is tagged with (players read an HD picture so,
// and the compositor writes it so). A YUV canvas would take each layer in
// by FFmpeg's default BT.601 conversion, to be corrected afterwards on
// 4:2:0 samples, which gives each pixel's luma its 2x2 block's colour along
// saturated edges; from RGB each pixel's luma is its own. The scale's
// input matrix is moot for RGB; its output matrix and range are the point.
// 4:2:0 colour is taken as H.264 sites it and as the compositor's own
// converter writes it: each sample on its even column, a [1 2 1] filter
// across the columns (a bilinear halving sited at column 0), the mean of
// its two rows down (an area halving). Centred 2x2 means instead shift
// every colour edge half a pixel against the compositor's file.
constexpr const char* kTagsBt709 = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
// The two scales are kept apart by yuv422p because each direction needs its own filter: columns
// are halved first, rows second.
constexpr const char* kLeftSitedHalving =
    "scale=flags=bilinear+accurate_rnd:out_h_chr_pos=0,format=yuv422p,scale=flags=area+accurate_rnd,format=yuv420p";

}  // namespace

// g.label must name an output of the graph that nothing has read yet. Without four_two_zero the
// picture stays yuv444p. The output label is fixed, so one graph can take this step only once.
void append_master_color_normalization(GraphUnderConstruction& g, bool four_two_zero) {
  g.graph += ";[" + g.label +
             "]scale=in_color_matrix=bt709:out_color_matrix=bt709:out_range=tv:flags=lanczos+accurate_rnd+full_chroma_int,"
             "format=yuv444p," + (four_two_zero ? std::string(kLeftSitedHalving) + "," : std::string()) + kTagsBt709 +
             "[master-vout]";
  g.label = "master-vout";
}

void append_bt709_conversion(GraphUnderConstruction& g) {
  g.graph += ";[" + g.label + "]scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuv444p," +
             kLeftSitedHalving + "," + kTagsBt709 + "[bt709-vout]";
  g.label = "bt709-vout";
}

std::string summarize_ffmpeg_stderr(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // A final line without a newline is kept, but text that ends in a newline adds no empty line
      // after it.
      if (start < text.size()) lines.emplace_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  const std::size_t tail_from = lines.size() > 8 ? lines.size() - 8 : 0;
  std::vector<std::string> parts;
  for (const std::string& line : lines) {
    const std::string trimmed = trim(line);
    if (!is_error_line(ascii_lower(trimmed))) continue;
    bool in_tail = false;
    // Compares by text and not by position, so a message that is repeated in the tail is not shown
    // twice.
    for (std::size_t i = tail_from; i < lines.size(); ++i) in_tail = in_tail || trim(lines[i]) == trimmed;
    if (!in_tail) parts.push_back(trimmed);
    break;
  }
  for (std::size_t i = tail_from; i < lines.size(); ++i) parts.push_back(lines[i]);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " | ";
    out += parts[i];
  }
  return out;
}

namespace {

// Consulted only for lines that is_error_line() turned down, to find a fallback better than the
// last line.
bool is_generic_error_line(const std::string& lowered) {
  static constexpr std::string_view kGeneric[] = {"conversion failed", "task finished with error code",
                                                  "terminating thread with return code", "error while filtering",
                                                  "nothing was written into output file"};
  for (auto g : kGeneric)
    if (lowered.find(g) != std::string::npos) return true;
  return false;
}

// The limit counts bytes. Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves
// back to where that character starts and never splits it. The ellipsis comes on top of the limit.
std::string cut_on_character(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "…";
}

}  // namespace

// Returns the first line that names a cause, else the first generic failure line, else the last
// line that is not blank; blank input gives an empty text.
std::string ffmpeg_failure_reason(std::string_view text) {
  std::string generic;
  std::string last;
  std::size_t start = 0;
  while (start < text.size()) {
    // std::min turns "no newline found" into the end of the text, and start then moves past it and
    // ends the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    const std::string lowered = ascii_lower(line);
    if (is_error_line(lowered)) return cut_on_character(line, kFailureReasonLimit);
    if (generic.empty() && is_generic_error_line(lowered)) generic = line;
    last = line;
  }
  return cut_on_character(generic.empty() ? last : generic, kFailureReasonLimit);
}

// The stream is split because palettegen has to see all frames before paletteuse can draw the
// first one. The dither text may bring its own option along: "bayer:bayer_scale=3" becomes
// dither=bayer:bayer_scale=3.
std::string gif_palette_graph(std::string_view fps, std::string_view stats, std::string_view dither,
                              const std::optional<std::string>& diff_mode, std::uint32_t max_colors) {
  std::string g = "[0:v]fps=" + std::string(fps) + ":eof_action=pass,split[gif0][gif1];[gif0]palettegen=max_colors=" +
                  std::to_string(max_colors) + ":stats_mode=" + std::string(stats) +
                  "[palette];[gif1][palette]paletteuse=dither=" + std::string(dither);
  if (diff_mode) g += ":diff_mode=" + *diff_mode;
  return g + "[gifout]";
}

Status append_gif_palette_args(std::vector<std::string>& args, std::string_view input, std::string_view fps,
                               std::string_view quality, std::string_view output) {
  // An unknown quality returns here, before anything has been added to args.
  VX_ASSIGN_OR_RETURN(GifPaletteOptions o, gif_palette_options(quality));
  const std::string graph = gif_palette_graph(fps, o.stats_mode, o.dither, o.diff_mode, o.max_colors);
  // FFmpeg applies options to the file named after them, so the order matters and the output comes
  // last. Progress goes to stderr (pipe:2), mixed with the messages, and -loop 0 repeats the GIF
  // forever.
  for (std::string_view a : {std::string_view("-y"), std::string_view("-progress"), std::string_view("pipe:2"),
                             std::string_view("-nostats"), std::string_view("-i"), input,
                             std::string_view("-filter_complex"), std::string_view(graph), std::string_view("-map"),
                             std::string_view("[gifout]"), std::string_view("-loop"), std::string_view("0"), output})
    args.emplace_back(a);
  return ok_status();
}

}  // namespace vexlo::nle::export_plan
