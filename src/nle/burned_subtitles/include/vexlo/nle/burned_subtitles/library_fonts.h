#pragma once
// The application-library fonts an export draws: a text overlay names one
// by its font id ("font:" and the digest of its bytes), and the library
// keeps its file under that digest. The subtitle renderer reads fonts from
// one folder only, so an export that uses any gets a folder of its own
// that links the built-in fonts and those library fonts together.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"

namespace vexlo::nle::burned_subtitles {

struct LibraryFont {
  std::string font_id;
  std::filesystem::path file;
  std::string family;  // as the font's own naming table gives it
};

// The library fonts the document's text overlays name that are installed
// in `objects` (the library's object folder) and can be read.
std::vector<LibraryFont> library_fonts_of(const json::Value& document, const std::filesystem::path& objects);

// The font id → family table the subtitle file writes.
LibraryFontFamilies library_font_families(const std::vector<LibraryFont>& fonts);

// `folder` made and filled with links to every file of `builtin` and to
// each of `fonts`; every link and the folder itself are appended to
// `made`, in the order they are to be removed.
Status link_export_fonts(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& builtin,
                         const std::vector<LibraryFont>& fonts, std::vector<std::filesystem::path>& made);

}  // namespace vexlo::nle::burned_subtitles
