/*
 * Turns the font ids named by a document's text overlays into files and family names that a
 * subtitle renderer can use. library_fonts_of walks the document, finds a file for each id and
 * reads its family with FreeType; an id that fails at either of the last two steps is dropped
 * without an error. Its list is the input both of library_font_families, which gives the
 * id-to-family map the overlay lines look fonts up in, and of link_export_fonts, which fills a
 * folder with links to the files.
 */
#include "vexlo/nle/burned_subtitles/library_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

namespace vexlo::nle::burned_subtitles {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kFontFileLimit = 10'000'000;
constexpr std::array<const char*, 4> kFormats{"ttf", "otf", "woff", "woff2"};

// The size is 5 for "font:" plus exactly 64 lower-case hex digits; upper-case digits are refused.
// As object_file builds a file name from these digits, the check also keeps slashes and dots from
// the document out of the path.
bool is_font_id(const std::string& text) {
  if (text.size() != 69 || text.compare(0, 5, "font:") != 0) return false;
  return std::all_of(text.begin() + 5, text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void collect_ids(const json::Value& clip, std::set<std::string>& ids) {
  const auto effects = clip.find("effects");
  if (effects == clip.end() || !effects->is_array()) return;
  for (const json::Value& effect : *effects) {
    const auto parameters = effect.find("parameters");
    if (!effect.is_object() || parameters == effect.end() || !parameters->is_object()) continue;
    const auto role = parameters->find("role");
    const auto family = parameters->find("fontFamily");
    if (role == parameters->end() || *role != "textOverlay" || family == parameters->end() || !family->is_string())
      continue;
    if (is_font_id(family->get<std::string>())) ids.insert(family->get<std::string>());
  }
}

// Gathers from every track of the document, whatever sequence it belongs to and whether or not the
// effect is switched on. Parts of an unexpected shape are passed over, and the set keeps an id
// used by several clips once.
std::set<std::string> named_font_ids(const json::Value& document) {
  std::set<std::string> ids;
  const auto tracks = document.find("tracks");
  if (!document.is_object() || tracks == document.end() || !tracks->is_object()) return ids;
  for (const auto& [id, track] : tracks->items()) {
    const auto clips = track.find("clips");
    if (!track.is_object() || clips == track.end() || !clips->is_array()) continue;
    for (const json::Value& clip : *clips)
      if (clip.is_object()) collect_ids(clip, ids);
  }
  return ids;
}

std::optional<fs::path> object_file(const fs::path& objects, const std::string& font_id) {
  for (const char* format : kFormats) {
    const fs::path file = objects / (font_id.substr(5) + "." + format);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // A missing, empty or oversized file only moves the search to the next format, so a usable otf
    // is found behind an empty ttf. A file of exactly 10,000,000 bytes still passes.
    if (!ec && size > 0 && size <= kFontFileLimit) return file;
  }
  return std::nullopt;
}

// The family name an override must give for the renderer to pick the
// file; a name with the override's own marks in it cannot be written.
std::optional<std::string> family_of(const fs::path& file) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  FT_Face face = nullptr;
  std::optional<std::string> family;
  if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
    // The name belongs to the face, so it is copied into the string before FT_Done_Face releases
    // it; the face in turn goes before its library.
    if (face->family_name != nullptr) family = face->family_name;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  if (!family || family->empty() ||
      family->find_first_of("\\{}\n\r") != std::string::npos)
    return std::nullopt;
  return family;
}

}  // namespace

std::vector<LibraryFont> library_fonts_of(const json::Value& document, const fs::path& objects) {
  std::vector<LibraryFont> out;
  for (const std::string& id : named_font_ids(document)) {
    std::optional<fs::path> file = object_file(objects, id);
    if (!file) continue;
    if (std::optional<std::string> family = family_of(*file)) out.push_back({id, *file, *family});
  }
  return out;
}

LibraryFontFamilies library_font_families(const std::vector<LibraryFont>& fonts) {
  LibraryFontFamilies out;
  // Keyed by the full id with its "font:" prefix, as the fontFamily parameter holds it. emplace
  // keeps the first entry if an id comes twice.
  for (const LibraryFont& f : fonts) out.emplace(f.font_id, f.family);
  return out;
}

Status link_export_fonts(const fs::path& folder, const std::optional<fs::path>& builtin,
                         const std::vector<LibraryFont>& fonts, std::vector<fs::path>& made) {
  std::error_code ec;
  fs::create_directory(folder, ec);
  if (ec) return make_error("EXPORT_FONTS", "Create the export's font folder: " + ec.message());
  std::vector<fs::path> links;
  const auto link = [&](const fs::path& target, const fs::path& name) -> Status {
    const fs::path at = folder / name;
    // A relative target would be resolved from the link's own folder, not from the working
    // directory.
    fs::create_symlink(target, at, ec);
    if (ec) return make_error("EXPORT_FONTS", "Link a font into the export's font folder: " + ec.message());
    links.push_back(at);
    return {};
  };
  Status status;
  if (builtin)
    for (const fs::directory_entry& entry : fs::directory_iterator(*builtin, ec))
      if (status.ok() && entry.is_regular_file()) status = link(entry.path(), entry.path().filename());
  for (const LibraryFont& f : fonts)
    if (status.ok()) status = link(f.file, "library-" + f.file.filename().string());
  // Reported after a failed link too, so the caller learns what was already created. The links
  // come before their folder, so removing the paths in this order empties the folder first.
  made.insert(made.end(), links.begin(), links.end());
  made.push_back(folder);
  return status;
}

}  // namespace vexlo::nle::burned_subtitles
