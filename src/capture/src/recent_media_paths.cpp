// The checks every path coming back from the recent list passes before the
// program touches the file: it must exist, be an image or a video, and lie
// (as its final, link-free form) inside one of the two output folders.
#include <sys/stat.h>

#include <system_error>

#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/core/localized.h"

namespace vexlo::capture {
namespace {

namespace stdfs = std::filesystem;

constexpr LocalizedText kNoLongerExists{"Файл больше не существует", "Файл більше не існує", "The file no longer exists"};
constexpr LocalizedText kTypeNotOpenable{"Этот формат нельзя открыть из недавних",
                                         "Цей формат не можна відкрити з нещодавніх",
                                         "This file type cannot be opened from Recent"};
constexpr LocalizedText kOutsideFolders{"Файл находится вне выбранных папок Vexlo",
                                        "Файл розташований поза вибраними папками Vexlo",
                                        "The file is outside the selected Vexlo folders"};
constexpr LocalizedText kImagesOnly{"Действие доступно только для изображений", "Дія доступна лише для зображень",
                                    "This action is available only for images"};

Error refusal(const LocalizedText& text, Language language) {
  return make_error("RECENT_MEDIA_REFUSED", std::string(text.in(language)));
}

// Component by component, so /shots2/a.png is not inside /shots.
bool inside(const stdfs::path& file, const stdfs::path& folder) {
  auto f = file.begin();
  for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
    if (f == file.end() || *f != *it) return false;
  }
  return f != file.end();
}

}  // namespace

Result<stdfs::path> resolve_recent_media_path(const settings::Settings& settings, std::string_view text) {
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  // The folders are asked first, on the path's link-free form as far as it
  // exists: a path outside them answers the one refusal whether or not it
  // exists or what it is, so a page cannot learn anything about files it
  // was never shown.
  std::error_code ec;
  const stdfs::path named = text.empty() ? stdfs::path() : stdfs::weakly_canonical(stdfs::path(std::string(text)), ec);
  VX_ASSIGN_OR_RETURN(std::vector<stdfs::path> folders, resolve_recent_folders(settings));
  bool admitted = false;
  for (const stdfs::path& folder : folders) {
    const stdfs::path root = stdfs::canonical(folder, ec);
    if (ec) continue;
    if (!named.empty() && named.is_absolute() && inside(named, root)) admitted = true;
  }
  if (!admitted) return refusal(kOutsideFolders, language);
  const stdfs::path canonical = stdfs::canonical(named, ec);
  if (ec) return refusal(kNoLongerExists, language);
  struct stat st{};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !recent_media_kind(canonical))
    return refusal(kTypeNotOpenable, language);
  for (const stdfs::path& folder : folders) {
    const stdfs::path root = stdfs::canonical(folder, ec);
    if (!ec && inside(canonical, root)) return canonical;
  }
  return refusal(kOutsideFolders, language);
}

Result<stdfs::path> resolve_recent_image_path(const settings::Settings& settings, std::string_view text) {
  VX_ASSIGN_OR_RETURN(stdfs::path canonical, resolve_recent_media_path(settings, text));
  if (recent_media_kind(canonical) != RecentMediaKind::Image)
    return refusal(kImagesOnly, resolve_interface_language(settings.interfaceLanguage));
  return canonical;
}

}  // namespace vexlo::capture
