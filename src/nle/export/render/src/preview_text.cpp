#include "preview_text.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "json_read.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/nle/export/plan/export_plan.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/resources/builtin_fonts.h"
#include "vexlo/nle/subtitles/library_fonts.h"
#include "vexlo/nle/subtitles/telemetry_ass.h"

namespace vexlo::nle {

using namespace jsonread;

namespace {

Error text_error(std::string message) { return make_error("NLE_PREVIEW_TEXT", std::move(message)); }

bool draws_text_overlay(const json::Value& clip) {
  for (const json::Value& e : array_or_empty(member(clip, "effects")))
    if (is_custom_role_effect(e, "textOverlay")) return true;
  return false;
}

bool laid_normally(const json::Value& clip) {
  const std::string* mode = as_text(member(clip, "blendMode"));
  return mode == nullptr || *mode == "normal";
}

std::filesystem::path scratch_path(std::string_view kind, std::string_view extension) {
  static std::atomic<std::uint64_t> made{0};
  return std::filesystem::temp_directory_path() / ("vexlo-preview-" + std::string(kind) + "-" +
                                                   std::to_string(::getpid()) + "-" + std::to_string(++made) +
                                                   std::string(extension));
}

// The subtitle filter reads its file once, when it is made: the file is
// gone again before the first frame.
class ScratchFile {
 public:
  ScratchFile() : path_(scratch_path("text", ".ass")) {}
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The one folder of fonts the filter reads: the built-in fonts and those of
// the application's library the text names, linked as the export links them.
// Like the subtitle file it is read when the filter is made, and gone again
// after.
class PreviewFonts {
 public:
  explicit PreviewFonts(const json::Value& document) {
    if (Result<std::filesystem::path> base = roaming_app_data_dir(); base.ok())
      library_ = library_fonts_of(document, *base / "fonts" / "objects");
    families_ = library_font_families(library_);
  }
  ~PreviewFonts() {
    std::error_code ec;
    for (const std::filesystem::path& p : made_) std::filesystem::remove(p, ec);
  }
  const LibraryFontFamilies& families() const { return families_; }
  // Always a folder of font files alone: the subtitle renderer reads every
  // entry of its folder as a font file, and the built-in folder keeps the
  // fonts' licences in a folder of its own (read as a file of the largest
  // size there is, an allocation the renderer cannot make).
  Result<std::string> link() {
    const std::filesystem::path folder = scratch_path("fonts", "");
    if (Status linked = link_export_fonts(folder, builtin_fonts_dir(), library_, made_); !linked.ok())
      return text_error("the preview's fonts: " + linked.error().message);
    return folder.string();
  }

 private:
  std::vector<LibraryFont> library_;
  LibraryFontFamilies families_;
  std::vector<std::filesystem::path> made_;
};

}  // namespace

json::Value without_text_overlays(const json::Value& document) {
  json::Value copy = document;
  json::Value* tracks = copy.is_object() && copy.contains("tracks") ? &copy["tracks"] : nullptr;
  if (tracks == nullptr || !tracks->is_object()) return copy;
  for (auto& [key, track] : tracks->items()) {
    if (!track.is_object() || !text_is(member(track, "kind"), "overlay")) continue;
    if (!track.contains("clips") || !track["clips"].is_array()) continue;
    json::Value kept = json::Value::array();
    for (const json::Value& clip : track["clips"])
      if (!draws_text_overlay(clip) || !laid_normally(clip)) kept.push_back(clip);
    track["clips"] = std::move(kept);
  }
  return copy;
}

Result<std::unique_ptr<platform::BgraFrameFilter>> open_preview_text(const json::Value& document,
                                                                     std::string_view sequence_id,
                                                                     std::uint32_t width, std::uint32_t height) {
  PreviewFonts fonts(document);
  auto lines = text_overlay_ass(document, sequence_id, fonts.families());
  if (!lines.ok()) return text_error(lines.error().message);
  if (!lines->has_value()) return std::unique_ptr<platform::BgraFrameFilter>();
  ScratchFile file;
  {
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    out << **lines;
    if (!out.flush()) return text_error("the preview's text overlays could not be written");
  }
  VX_ASSIGN_OR_RETURN(std::string font_dir, fonts.link());
  const std::string chain = subtitle_filter(file.path().string(), font_dir);
  auto filter = platform::BgraFrameFilter::create(chain, width, height);
  if (!filter.ok()) return text_error("the preview's text overlays: " + filter.error().message);
  return std::move(filter).value();
}

}  // namespace vexlo::nle
