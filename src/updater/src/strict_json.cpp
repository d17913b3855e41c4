#include "vexlo/updater/strict_json.h"

namespace vexlo::updater {

bool has_minus_zero(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0') {
      // A fraction or exponent makes it a float, which integer members
      // already refuse; only the bare -0 reads as an integer.
      const char next = i + 2 < text.size() ? text[i + 2] : ' ';
      if (next != '.' && next != 'e' && next != 'E') return true;
    }
  }
  return false;
}

Status read_path(const json::Node& n, std::filesystem::path& out) {
  if (n.kind != json::Kind::String) return json::invalid_type(n, "a path string");
  out = std::filesystem::path(n.string_value);
  return {};
}

void write_path(const std::filesystem::path& path, json::Writer& w) { w.string(path.native()); }

}  // namespace vexlo::updater
