#pragma once
// The files an FFmpeg filter made for the editor's preview reads: a file
// of its own (a subtitle file, a filter script) and the one folder of fonts
// its subtitle filter draws with. Each is gone again once its holder goes.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/burned_subtitles/library_fonts.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"

namespace vexlo::nle::export_render {

using vexlo::nle::burned_subtitles::LibraryFont;
using vexlo::nle::burned_subtitles::LibraryFontFamilies;

class ScratchFile {
 public:
  // `kind` and `extension` name the file ("text", ".ass").
  ScratchFile(std::string_view kind, std::string_view extension);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The text written whole over the file.
  Status write(std::string_view text) const;

 private:
  std::filesystem::path path_;
};

// The built-in fonts and those of the application's library the document's
// text names, linked into one folder as the export links them.
class PreviewFonts {
 public:
  explicit PreviewFonts(const json::Value& document);
  ~PreviewFonts();
  PreviewFonts(const PreviewFonts&) = delete;
  PreviewFonts& operator=(const PreviewFonts&) = delete;
  const LibraryFontFamilies& families() const { return families_; }
  const std::vector<LibraryFont>& library() const { return library_; }
  // Always a folder of font files alone: the subtitle renderer reads every
  // entry of its folder as a font file, and the built-in folder keeps the
  // fonts' licences in a folder of its own (read as a file of the largest
  // size there is, an allocation the renderer cannot make).
  Result<std::string> link();

 private:
  std::vector<LibraryFont> library_;
  LibraryFontFamilies families_;
  std::vector<std::filesystem::path> made_;
};

}  // namespace vexlo::nle::export_render
