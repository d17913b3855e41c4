#pragma once
// Project packages as the user picks them: a folder whose name ends in
// ".vexlo" (any letter case) with a readable, valid project.json. A picked
// package is approved for media access for this run and recorded as a
// project of the grant store.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/media/package_approvals.h"

namespace vexlo::nle::workspace {

inline constexpr LocalizedText kChooseProjectTitle{"Выберите проект Vexlo", "Виберіть проєкт Vexlo",
                                                   "Choose a Vexlo project"};
inline constexpr LocalizedText kNotAProjectText{"Выбранная папка не является проектом Vexlo (.vexlo).",
                                                "Вибрана папка не є проєктом Vexlo (.vexlo).",
                                                "The selected folder is not a Vexlo project (.vexlo)."};
inline constexpr LocalizedText kDamagedProjectText{
    "Проект Vexlo повреждён или имеет неподдерживаемый формат.",
    "Проєкт Vexlo пошкоджено або він має непідтримуваний формат.",
    "The Vexlo project is damaged or uses an unsupported format."};

enum class NlePackageCheck { Package, NotPackage, Damaged };

// NotPackage: no folder there, or not a ".vexlo" name; Damaged: its
// project.json is missing, over 64 MiB, not JSON or not a valid document.
NlePackageCheck open_nle_package_document(const std::filesystem::path& folder);

// Approves the package for this run (MEDIA_PACKAGE_UNAVAILABLE,
// MEDIA_PACKAGE_TYPE_DENIED, MEDIA_PROTECTED_ROOT_DENIED), then records it
// as a grant-store project (the store's codes). A failure of the store
// leaves the approval in place.
Status check_package_media_approval(media::PackageMediaApprovals& approvals, const std::filesystem::path& package);

// Shows a folder picker with the title; none when the user cancels.
using NleFolderPicker = std::function<std::optional<std::string>(const std::string& title)>;

// A picker that stands in for the desktop's folder dialog (a run that shows
// no dialogs, a test), as a managed state.
class NleProjectFolderChooser {
 public:
  virtual ~NleProjectFolderChooser() = default;
  // None when the user cancels.
  virtual std::optional<std::string> choose(const std::string& title) = 0;
};

// The picked package's path, none on cancel, or the refusal: the not-a-
// project or damaged text in `language`, or the approval's code.
Result<std::optional<std::string>> choose_nle_project_path(media::PackageMediaApprovals& approvals,
                                                           Language language, const NleFolderPicker& pick);

}  // namespace vexlo::nle::workspace
