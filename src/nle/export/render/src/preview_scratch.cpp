#include "preview_scratch.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include "vexlo/core/app_paths.h"
#include "vexlo/media/process_folders.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle::export_render {

using vexlo::nle::burned_subtitles::library_font_families;
using vexlo::nle::burned_subtitles::library_fonts_of;
using vexlo::nle::burned_subtitles::link_export_fonts;
using vexlo::nle::resources::builtin_fonts_dir;

namespace {

Error scratch_error(std::string message) { return make_error("NLE_PREVIEW_TEXT", std::move(message)); }

// One folder of this program's for all of the preview's scratch files, made
// by the system under a name nobody can guess and open to this user alone:
// a name of its own in the shared temporary folder could be taken first by
// another user, with a link to a file of the person's that the write would
// then overwrite. A program gone leaves it for the next one to remove.
Result<std::filesystem::path> scratch_folder() {
  static std::mutex mutex;
  static std::optional<std::filesystem::path> folder;
  std::lock_guard lock(mutex);
  if (!folder) {
    auto made = media::make_process_folder("vexlo-preview-");
    if (!made.ok()) return scratch_error("the preview's scratch folder: " + made.error().message);
    folder = std::move(made).value();
  }
  return *folder;
}

std::filesystem::path scratch_path(std::string_view kind, std::string_view extension) {
  static std::atomic<std::uint64_t> made{0};
  auto folder = scratch_folder();
  // Without a folder the path is empty, and writing to it fails.
  if (!folder.ok()) return {};
  return *folder / (std::string(kind) + "-" + std::to_string(++made) + std::string(extension));
}

}  // namespace

ScratchFile::ScratchFile(std::string_view kind, std::string_view extension) : path_(scratch_path(kind, extension)) {}

ScratchFile::~ScratchFile() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

Status ScratchFile::write(std::string_view text) const {
  if (path_.empty()) return scratch_folder().error();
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
  if (folder.empty()) return scratch_folder().error();
  if (Status linked = link_export_fonts(folder, builtin_fonts_dir(), library_, made_); !linked.ok())
    return scratch_error("the preview's fonts: " + linked.error().message);
  return folder.string();
}

}  // namespace vexlo::nle::export_render
