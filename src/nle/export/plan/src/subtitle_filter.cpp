#include <string>

#include "vexlo/nle/export/plan/export_plan.h"

namespace vexlo::nle::export_plan {
namespace {

// FFmpeg reads a filter's arguments twice: the graph parser takes the text
// up to an unescaped "[", "]", ",", ";", then the filter splits it into
// options at unescaped ":". Both levels honour backslash escapes and quotes
// and trim unescaped white space, so a path is escaped for the option first
// and the result again for the graph.
std::string escape(std::string_view text, std::string_view specials) {
  std::string out;
  for (char c : text) {
    if (specials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

constexpr std::string_view kWhite = " \t\n\r";

std::string option_value(std::string_view value) { return escape(value, std::string("\\':") + std::string(kWhite)); }

std::string graph_text(std::string_view text) { return escape(text, std::string("\\'[],;") + std::string(kWhite)); }

}  // namespace

std::string subtitle_filter(std::string_view ass_path, const std::optional<std::string>& fonts_dir) {
  std::string options = "filename=" + option_value(ass_path);
  if (fonts_dir) options += ":fontsdir=" + option_value(*fonts_dir);
  return "ass=" + graph_text(options);
}

}  // namespace vexlo::nle::export_plan
