#include "vexlo/nle/export/plan/visible_window.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace vexlo::nle::export_plan {
namespace {

// Rows and columns kept beyond the visible part: the conversion to 4:2:0
// before the blend filters chroma across a few rows, so the cut edges stay
// well outside what is shown.
constexpr std::uint64_t kMargin = 16;

// A position that names only time and functions evaluates alike in the crop
// and in the overlay.
bool reads_only_time(std::string_view expression) {
  static const std::set<std::string_view> allowed = {
      "t",     "if",    "ifnot", "lt",   "lte",  "gt",  "gte",   "eq",   "not",  "clip", "st",
      "ld",    "max",   "min",   "abs",  "sin",  "cos", "tan",   "floor", "ceil", "trunc", "round",
      "sqrt",  "pow",   "exp",   "log",  "PI",   "E",   "between", "hypot", "atan", "atan2", "sgn"};
  for (std::size_t i = 0; i < expression.size();) {
    const auto c = static_cast<unsigned char>(expression[i]);
    if (std::isalpha(c) || c == '_') {
      std::size_t j = i;
      while (j < expression.size() &&
             (std::isalnum(static_cast<unsigned char>(expression[j])) || expression[j] == '_'))
        ++j;
      if (!allowed.contains(expression.substr(i, j - i))) return false;
      i = j;
    } else if (std::isdigit(c) || c == '.') {
      // A number, with a possible exponent.
      std::size_t j = i;
      while (j < expression.size() &&
             (std::isdigit(static_cast<unsigned char>(expression[j])) || expression[j] == '.'))
        ++j;
      if (j < expression.size() && (expression[j] == 'e' || expression[j] == 'E')) ++j;
      i = j;
    } else {
      ++i;
    }
  }
  return true;
}

struct Axis {
  std::string offset;  // the crop's offset in the canvas
  std::string place;   // the overlay's position term for the cut layer
  std::uint64_t kept;  // the cut size
};

// The canvas's first column on the output is `placed`, an even integer.
// The cut starts `kMargin` before the first visible column, held inside
// the canvas.
Axis axis_at(std::uint64_t canvas, std::uint64_t output, const std::string& placed, const char* main,
             const char* own) {
  const std::uint64_t kept = std::min(canvas, output + 2 * kMargin);
  const std::string offset =
      "clip(-(" + placed + ")-" + std::to_string(kMargin) + ",0," + std::to_string(canvas - kept) + ")";
  return {offset, "(" + placed + ")+(" + offset + ")-(" + main + "-" + own + ")/2", kept};
}

// The overlay puts the canvas at an even integer: the truncated, evened
// centred position.
Axis axis(std::uint64_t canvas, std::uint64_t output, const std::string& position, const char* main, const char* own) {
  return axis_at(canvas, output,
                 "2*floor(trunc((" + std::to_string(output) + "-" + std::to_string(canvas) + ")/2+(" + position +
                     "))/2)",
                 main, own);
}

bool cuttable(std::uint64_t canvas_width, std::uint64_t canvas_height, std::uint64_t output_width,
              std::uint64_t output_height) {
  if (canvas_width <= output_width + 2 * kMargin && canvas_height <= output_height + 2 * kMargin) return false;
  // Even sizes keep every cut on the chroma grid of the blend's 4:2:0.
  return canvas_width % 2 == 0 && canvas_height % 2 == 0 && output_width % 2 == 0 && output_height % 2 == 0;
}

}  // namespace

std::optional<VisibleWindow> visible_window(std::uint64_t canvas_width, std::uint64_t canvas_height,
                                            std::uint64_t output_width, std::uint64_t output_height,
                                            const std::string& x, const std::string& y) {
  if (!cuttable(canvas_width, canvas_height, output_width, output_height)) return std::nullopt;
  if (!reads_only_time(x) || !reads_only_time(y)) return std::nullopt;
  const Axis h = axis(canvas_width, output_width, x, "W", "w");
  const Axis v = axis(canvas_height, output_height, y, "H", "h");
  VisibleWindow out;
  out.crop_filter = ",crop=w=" + std::to_string(h.kept) + ":h=" + std::to_string(v.kept) + ":x='" + h.offset +
                    "':y='" + v.offset + "':exact=1";
  out.x = h.place;
  out.y = v.place;
  return out;
}

std::optional<PlacedCut> placed_cut(std::uint64_t width, std::uint64_t height, std::uint64_t output_width,
                                    std::uint64_t output_height, const std::string& left, const std::string& top) {
  if (!cuttable(width, height, output_width, output_height)) return std::nullopt;
  if (!reads_only_time(left) || !reads_only_time(top)) return std::nullopt;
  const Axis h = axis_at(width, output_width, left, "W", "w");
  const Axis v = axis_at(height, output_height, top, "H", "h");
  PlacedCut out;
  out.crop_filter = "crop=w=" + std::to_string(h.kept) + ":h=" + std::to_string(v.kept) + ":x='" + h.offset +
                    "':y='" + v.offset + "':exact=1";
  out.offset_x = h.offset;
  out.offset_y = v.offset;
  out.x = h.place;
  out.y = v.place;
  out.width = h.kept;
  out.height = v.kept;
  return out;
}

}  // namespace vexlo::nle::export_plan
