#include "preview_scratch.h"

#include <atomic>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "vexlo/core/app_paths.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle {

namespace {

Error scratch_error(std::string message) { return make_error("NLE_PREVIEW_TEXT", std::move(message)); }

std::filesystem::path scratch_path(std::string_view kind, std::string_view extension) {
  static std::atomic<std::uint64_t> made{0};
  return std::filesystem::temp_directory_path() / ("vexlo-preview-" + std::string(kind) + "-" +
                                                   std::to_string(::getpid()) + "-" + std::to_string(++made) +
                                                   std::string(extension));
}

}  // namespace

ScratchFile::ScratchFile(std::string_view kind, std::string_view extension) : path_(scratch_path(kind, extension)) {}

ScratchFile::~ScratchFile() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

Status ScratchFile::write(std::string_view text) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) return scratch_error("the preview's file " + path_.filename().string() + " could not be written");
  return {};
}

PreviewFonts::PreviewFonts(const json::Value& document) {
  if (Result<std::filesystem::path> base = roaming_app_data_dir(); base.ok())
    library_ = library_fonts_of(document, *base / "fonts" / "objects");
  families_ = library_font_families(library_);
}

PreviewFonts::~PreviewFonts() {
  std::error_code ec;
  for (const std::filesystem::path& p : made_) std::filesystem::remove(p, ec);
}

Result<std::string> PreviewFonts::link() {
  const std::filesystem::path folder = scratch_path("fonts", "");
  if (Status linked = link_export_fonts(folder, builtin_fonts_dir(), library_, made_); !linked.ok())
    return scratch_error("the preview's fonts: " + linked.error().message);
  return folder.string();
}

}  // namespace vexlo::nle
